// The server under faults of its own: a route that throws, and a connection that gets no thread.
// Either way the one connection is dealt with and the server goes on serving the next.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <boost/asio/write.hpp>
#include <future>
#include <stdexcept>

#include "client.h"

using namespace kordel;
using kordel::test::request;
using namespace std::chrono_literals;

TEST(Server, ThrowingRouteGetsThe500ErrorReplyAndTheServerGoesOn) {
  test::TestHost& host = *new test::TestHost;  // its server thread runs until the process ends
  host.routes["/throws"] = [](const Request&) -> Reply { throw std::runtime_error("disken er fuld"); };
  host.routes["/throws-no-exception"] = [](const Request&) -> Reply { throw 42; };
  host.routes["/api/ping"] = [](const Request&) { return noContent(); };
  host.start();
  const struct {
    const char* path;
    const char* body;
  } cases[] = {{"/throws", "disken er fuld\n"}, {"/throws-no-exception", "internal error\n"}};
  for (const auto& c : cases) {
    const auto r = request(host.port(), "POST", c.path);
    EXPECT_EQ(r.status, 500) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << c.path;
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << c.path;
  }
  EXPECT_EQ(request(host.port(), "GET", "/api/ping").status, 204);
}

TEST(Server, ConnectionWithoutAThreadIsClosedAndTheNextIsServed) {
  test::TestHost& host = *new test::TestHost;
  // Shared with the server's thread, which outlives this test.
  auto refuse = std::make_shared<std::atomic<bool>>(true);
  auto asked = std::make_shared<std::atomic<int>>(0);
  host.startConnection = [refuse, asked](std::function<void()> work) {
    ++*asked;
    return !*refuse && startThread(std::move(work));
  };
  host.routes["/api/ping"] = [](const Request&) { return noContent(); };
  host.start();

  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), host.port()});
  const std::string ping = "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  boost::system::error_code ignored;
  asio::write(socket, asio::buffer(ping), ignored);  // may already meet the closed end
  // A server that kept the connection open would leave this read waiting: give it a deadline.
  auto answer = std::async(std::launch::async, [&socket] {
    char byte;
    boost::system::error_code ec;
    const auto n = socket.read_some(asio::buffer(&byte, 1), ec);
    return std::make_pair(n, ec);
  });
  if (answer.wait_for(10s) != std::future_status::ready) {
    ::shutdown(socket.native_handle(), SHUT_RDWR);
    answer.wait();
    FAIL() << "the connection that got no thread was left open";
  }
  const auto [n, ec] = answer.get();
  EXPECT_EQ(n, 0u) << "no reply on the connection that got no thread";
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
  EXPECT_EQ(*asked, 1);

  *refuse = false;
  EXPECT_EQ(request(host.port(), "GET", "/api/ping").status, 204) << "the server accepted the next connection";
  EXPECT_EQ(*asked, 2);
}
