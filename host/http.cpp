#include "http.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

namespace kordel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equalsIgnoreCase(k, name)) return v;
  return std::nullopt;
}

std::size_t Request::headerCount(std::string_view name) const {
  std::size_t n = 0;
  for (const auto& h : headers)
    if (equalsIgnoreCase(h.first, name)) ++n;
  return n;
}

Reply errorReply(int status, std::string_view message) {
  Reply r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
  r.body = std::string(message) + "\n";
  return r;
}

Reply noContent() {
  Reply r;
  r.status = 204;
  return r;
}

std::string jsonText(const nlohmann::json& value) {
  const std::string raw = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

Reply jsonLine(std::string json) {
  Reply r;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(json);
  r.body += '\n';
  return r;
}

Reply jsonReply(const nlohmann::json& value) { return jsonLine(jsonText(value)); }

std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    if (percentDecode(pair.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

bool queryFlag(std::string_view query, std::string_view name) { return queryValue(query, name) == "1"; }

// ---- the server ----

using SteadyClock = std::chrono::steady_clock;

// One accepted connection. Its socket lives on an io_context of its own that only the
// connection's thread runs, so another thread closes it by posting the close there.
struct Server::Connection {
  asio::io_context io;
  tcp::socket socket{io};
  // Guarded by the server's connection mutex:
  bool waiting = true;            // for a request or for the client to take a reply; false while a route runs
  SteadyClock::time_point since;  // when that wait began
  bool closed = false;            // the server closed it; whatever it reads from now on is dropped
  // The next wait goes on from the one before: the first read's from the accept (not from when the
  // thread got to it), the next request's from the moment its reply was ready to be taken.
  bool waitGoesOn = true;
};

using Connection = Server::Connection;
using ConnectionPtr = std::shared_ptr<Connection>;

struct Server::Impl {
  explicit Impl(ServerLimits l) : limits(std::move(l)) {}
  const ServerLimits limits;
  asio::io_context io;
  tcp::acceptor acceptor{io};

  std::mutex mutex;  // guards connections and the waiting, since and closed fields of each
  std::condition_variable left;
  std::vector<ConnectionPtr> connections;

  SteadyClock::time_point now() const { return limits.now ? limits.now() : SteadyClock::now(); }

  static void closeLocked(Connection& c) {
    c.closed = true;
    // A raw pointer: the handler runs only inside the connection's own thread, which holds it.
    asio::post(c.io, [conn = &c] {
      beast::error_code ignored;
      conn->socket.close(ignored);
    });
  }

  // Closes the connection that has waited longest; false when every one is running a route.
  bool closeOldestLocked() {
    Connection* oldest = nullptr;
    for (auto& c : connections)
      if (c->waiting && !c->closed && (!oldest || c->since < oldest->since)) oldest = c.get();
    if (!oldest) return false;
    closeLocked(*oldest);
    return true;
  }

  // Takes a new connection in, making room at the limit; false when there is none to make.
  bool admit(const ConnectionPtr& c) {
    std::unique_lock lock(mutex);
    // Closed connections hold their threads until they see the close; a burst of new ones
    // waits a moment for them to go, so that threads never pile up.
    left.wait_for(lock, std::chrono::seconds(2), [this] { return connections.size() < 2 * limits.connections; });
    const auto open = std::count_if(connections.begin(), connections.end(), [](auto& x) { return !x->closed; });
    if (static_cast<std::size_t>(open) >= limits.connections && !closeOldestLocked()) return false;
    c->since = now();
    connections.push_back(c);
    return true;
  }

  void closeOldest() {
    std::lock_guard lock(mutex);
    closeOldestLocked();
  }

  // The connection begins to wait (for a request, or for its reply to be taken); false once closed.
  // goesOn: the wait that follows this one counts from this one's start.
  bool wait(Connection& c, bool goesOn = false) {
    std::lock_guard lock(mutex);
    if (c.closed) return false;
    c.waiting = true;
    if (!c.waitGoesOn) c.since = now();
    c.waitGoesOn = goesOn;
    return true;
  }

  // A request has come in whole and its route is about to run; false once closed.
  bool busy(Connection& c) {
    std::lock_guard lock(mutex);
    if (c.closed) return false;
    c.waiting = false;
    return true;
  }

  void leave(const ConnectionPtr& c) {
    std::lock_guard lock(mutex);
    std::erase(connections, c);
    left.notify_all();
  }

  void closeIdle() {
    std::lock_guard lock(mutex);
    const auto t = now();
    for (auto& c : connections)
      if (c->waiting && !c->closed && t - c->since > limits.idle) closeLocked(*c);
  }

  std::size_t count() {
    std::lock_guard lock(mutex);
    return connections.size();
  }
};

Server::~Server() = default;

std::size_t Server::connectionCount() const { return impl_ ? impl_->count() : 0; }

bool Server::listen(const std::string& address, std::uint16_t port, std::string& error) {
  if (!impl_) impl_ = std::make_shared<Impl>(limits_);
  beast::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) return error = ec.message(), false;
  const tcp::endpoint at(ip, port);
  auto& acc = impl_->acceptor;
  acc.open(at.protocol(), ec);
#ifndef _WIN32
  // On POSIX this only allows a restart while old connections linger in TIME_WAIT; a live
  // listener still holds the port. (On Windows the same option would let a second instance
  // steal the port, so it is left off there.)
  if (!ec) acc.set_option(asio::socket_base::reuse_address(true), ec);
#endif
  if (!ec) acc.bind(at, ec);
  if (!ec) acc.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = ec.message();
    acc.close();
    return false;
  }
  port_ = acc.local_endpoint().port();
  return true;
}

namespace {

Request toRequest(bhttp::request<bhttp::string_body>& in, bool tooLarge) {
  Request r;
  r.method = std::string(in.method_string());
  const std::string_view target(in.target().data(), in.target().size());
  const auto q = target.find('?');
  r.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
  for (const auto& field : in) r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  r.body = std::move(in.body());
  r.bodyTooLarge = tooLarge;
  return r;
}

bhttp::response<bhttp::string_body> toResponse(Reply&& reply, unsigned version, bool keepAlive) {
  bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(reply.status), version};
  for (auto& [k, v] : reply.headers) res.set(k, v);
  res.body() = std::move(reply.body);
  res.keep_alive(keepAlive);
  res.prepare_payload();
  return res;
}

// A route that throws still gets its one reply: 500 with the exception's text, in the error form
// of every route. The connection and the server go on.
Reply handle(const Handler& handler, const Request& request) {
  try {
    return handler(request);
  } catch (const std::exception& e) {
    return errorReply(500, e.what());
  } catch (...) {
    return errorReply(500, "internal error");
  }
}

// Runs the connection's own io_context until the one operation started on it has ended, either
// way: done, failed, or cut short by a close posted from another thread.
void runOnce(Connection& c) {
  c.io.restart();
  c.io.run();
}

// Serves one connection until the peer closes it or the server does; end of stream is a normal close.
void serveConnection(Server::Impl& server, const ConnectionPtr& conn, const Handler& handler) {
  Connection& c = *conn;
  beast::flat_buffer buffer;
  while (server.wait(c)) {
    beast::error_code ec;
    bhttp::request_parser<bhttp::string_body> parser;
    parser.body_limit(kBodyLimit);
    bhttp::async_read(c.socket, buffer, parser, [&ec](beast::error_code e, std::size_t) { ec = e; });
    runOnce(c);
    bool tooLarge = false;
    if (ec == bhttp::error::body_limit) {
      tooLarge = true;  // answered below, then the connection is closed: the rest is unread
    } else if (ec) {
      break;
    }
    if (!server.busy(c)) break;
    auto& msg = parser.get();
    const bool keepAlive = !tooLarge && msg.keep_alive();
    Reply reply = handle(handler, toRequest(msg, tooLarge));
    auto res = toResponse(std::move(reply), msg.version(), keepAlive);
    // A client that does not take its reply holds the connection as an idle one would, and the
    // wait for its next request is counted from the same moment.
    if (!server.wait(c, true)) break;
    bhttp::async_write(c.socket, res, [&ec](beast::error_code e, std::size_t) { ec = e; });
    runOnce(c);
    if (ec || !keepAlive) break;
  }
  beast::error_code ignored;
  c.socket.shutdown(tcp::socket::shutdown_send, ignored);
  server.leave(conn);
}

}  // namespace

bool startThread(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;  // the system has no thread to give, for now
  }
}

void Server::run() {
  std::shared_ptr<Impl> impl = impl_;  // the threads share it: it lives while any of them runs
  startThread([impl] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      impl->closeIdle();
    }
  });
  for (;;) {
    auto conn = std::make_shared<Connection>();
    beast::error_code ec;
    impl->acceptor.accept(conn->socket, ec);
    if (ec) {
      if (!impl->acceptor.is_open()) return;
      // As a rule the process is out of descriptors: the connection idle longest makes room,
      // and a short pause keeps this loop from spinning meanwhile.
      impl->closeOldest();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    beast::error_code ignored;
    if (!impl->admit(conn)) {
      conn->socket.close(ignored);  // every connection is running a route: this one waits its turn
      continue;
    }
    if (!start_([impl, conn, h = handler_] { serveConnection(*impl, conn, h); })) {
      impl->leave(conn);
      conn->socket.close(ignored);  // unserved: the client sees the connection end, the next one may fare better
    }
  }
}

}  // namespace kordel
