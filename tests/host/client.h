// A small synchronous HTTP client and an in-process host for the tests: a server bound to an
// ephemeral loopback port, with the real route table.
#pragma once
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app.h"
#include "http.h"

namespace kordel::test {

// Holds the headers in the order they arrived. header() returns the first case-insensitive match,
// or an empty string when there is none.
struct Response {
  int status = 0;
  kordel::Headers headers;
  std::string body;
  std::string header(const std::string& name) const {
    for (auto& [k, v] : headers)
      if (boost::beast::iequals(k, name)) return v;
    return {};
  }
};

// A blocking request on a fresh connection for each call. withHost=false sends no Host header.
inline Response request(std::uint16_t port, const std::string& method, const std::string& target,
                        const kordel::Headers& headers = {}, const std::string& body = {},
                        bool withHost = true) {
  namespace bhttp = boost::beast::http;
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  bhttp::request<bhttp::string_body> req;
  req.method_string(method);
  req.target(target);
  req.version(11);
  if (withHost) req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
  // insert adds the header without replacing one already there, so a test can send duplicates.
  for (auto& [k, v] : headers) req.insert(k, v);
  req.body() = body;
  // Sets Content-Length from the body.
  req.prepare_payload();
  bhttp::write(socket, req);
  boost::beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  // Raises Beast's default body limit so that large replies still parse.
  parser.body_limit(64 * 1024 * 1024);
  // A HEAD reply announces a length but carries no body, so the parser must not wait for one.
  if (method == "HEAD") parser.skip(true);
  bhttp::read(socket, buffer, parser);
  auto& res = parser.get();
  Response out;
  out.status = res.result_int();
  for (auto& f : res) out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  out.body = res.body();
  // The reply is already read, so a failed shutdown does not matter.
  boost::system::error_code ignored;
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  return out;
}

// A running server on 127.0.0.1 with an ephemeral port. It lives until the test process ends.
struct TestHost {
  kordel::Routes routes;
  kordel::Config config;
  // Replace these fields before start(), which reads them when it builds the server.
  kordel::ThreadStarter startConnection = kordel::startThread;  // how each connection gets its thread
  kordel::ServerLimits limits;
  std::unique_ptr<kordel::Server> server;

  void start() {
    // The handler reads routes through this on every request, so the TestHost must stay in place
    // while the server runs.
    server = std::make_unique<kordel::Server>([this](const kordel::Request& r) { return kordel::dispatch(routes, r); },
                                              startConnection, limits);
    std::string error;
    // Port 0 lets the OS choose the port. A failed bind throws with the server's message.
    if (!server->listen("127.0.0.1", 0, error)) throw std::runtime_error(error);
    config.port = server->port();
    // The detached thread is never joined, so the server runs until the process ends.
    std::thread([s = server.get()] { s->run(); }).detach();
  }
  std::uint16_t port() const { return config.port; }
};

}  // namespace kordel::test
