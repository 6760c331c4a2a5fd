#include "http.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <exception>
#include <memory>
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

struct Server::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
};

Server::~Server() { delete impl_; }

bool Server::listen(const std::string& address, std::uint16_t port, std::string& error) {
  if (!impl_) impl_ = new Impl;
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

// Serves one connection until the peer closes it; end of stream is a normal close.
void serveConnection(tcp::socket socket, const Handler& handler) {
  beast::flat_buffer buffer;
  for (;;) {
    beast::error_code ec;
    bhttp::request_parser<bhttp::string_body> parser;
    parser.body_limit(kBodyLimit);
    bhttp::read(socket, buffer, parser, ec);
    bool tooLarge = false;
    if (ec == bhttp::error::body_limit) {
      tooLarge = true;  // answered below, then the connection is closed: the rest is unread
    } else if (ec) {
      break;
    }
    auto& msg = parser.get();
    const bool keepAlive = !tooLarge && msg.keep_alive();
    Reply reply = handle(handler, toRequest(msg, tooLarge));
    auto res = toResponse(std::move(reply), msg.version(), keepAlive);
    bhttp::write(socket, res, ec);
    if (ec || !keepAlive) break;
  }
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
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
  for (;;) {
    beast::error_code ec;
    tcp::socket socket{impl_->io};
    impl_->acceptor.accept(socket, ec);
    if (ec) {
      if (!impl_->acceptor.is_open()) return;
      continue;
    }
    // Shared, because the work must be copyable and a socket is not.
    auto connection = std::make_shared<tcp::socket>(std::move(socket));
    if (!start_([connection, h = handler_] { serveConnection(std::move(*connection), h); })) {
      beast::error_code ignored;
      connection->close(ignored);  // unserved: the client sees the connection end, the next one may fare better
    }
  }
}

}  // namespace kordel
