// The server under many connections: idle ones are closed after the idle limit, and at the
// connection limit the one idle longest makes room, so that a local program holding thousands
// of connections open cannot keep the page, its heartbeats or a keying run from being served.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <nlohmann/json.hpp>

#include "cw.h"
#include "port_lock.h"
#include "recording_setter.h"
#include "service_client.h"

using namespace kordel;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Waits for what only a fault keeps from happening; the deadline is generous.
template <typename Test>
bool eventually(Test test, std::chrono::seconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!test()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// True once the server has closed its end: a read that does not wait sees the end of the stream.
bool closedByServer(tcp::socket& s) {
  char byte;
  const auto n = ::recv(s.native_handle(), &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

std::unique_ptr<tcp::socket> connectTo(asio::io_context& io, std::uint16_t port, const std::string& sent = {}) {
  auto s = std::make_unique<tcp::socket>(io);
  s->connect({asio::ip::make_address("127.0.0.1"), port});
  if (!sent.empty()) asio::write(*s, asio::buffer(sent));
  return s;
}

// A host whose idle time runs on a clock the test moves.
test::TestHost& hostWithManualClock(std::shared_ptr<test::ManualClock>& clock) {
  auto& host = *new test::TestHost;  // its server thread runs until the process ends
  clock = std::make_shared<test::ManualClock>();
  host.limits.now = [clock] { return clock->now(); };
  return host;
}

}  // namespace

TEST(Connections, IdleForSixtySecondsAreClosed) {
  std::shared_ptr<test::ManualClock> clock;
  auto& host = hostWithManualClock(clock);
  host.routes["/api/ping"] = [](const Request&) { return noContent(); };
  host.start();
  asio::io_context io;
  std::vector<std::unique_ptr<tcp::socket>> idle;
  for (int i = 0; i < 5; ++i) idle.push_back(connectTo(io, host.port()));
  // One kept alive after a request, one that sent half a request and stopped.
  idle.push_back(connectTo(io, host.port(), "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  idle.push_back(connectTo(io, host.port(), "GET /api/ping HTTP/1.1\r\nHo"));
  ASSERT_TRUE(eventually([&] { return host.server->connectionCount() == idle.size(); }));
  // Every wait has begun before the clock moves: the accepted ones' at the accept, the kept one's
  // when its reply was ready, which is before the reply arrives here.
  std::string reply;
  asio::read_until(*idle[5], asio::dynamic_buffer(reply), "\r\n\r\n");
  ASSERT_EQ(reply.rfind("HTTP/1.1 204", 0), 0u) << reply;

  clock->set(clock->now() + 60s);  // exactly the limit: not yet
  std::this_thread::sleep_for(2500ms);  // the server looks once a second
  EXPECT_EQ(host.server->connectionCount(), idle.size());

  clock->set(clock->now() + 1s);
  EXPECT_TRUE(eventually([&] { return host.server->connectionCount() == 0; }));
  for (auto& s : idle) EXPECT_TRUE(eventually([&] { return closedByServer(*s); }));
  EXPECT_EQ(test::request(host.port(), "GET", "/api/ping").status, 204);
}

TEST(Connections, AtTheLimitTheLongestIdleMakesRoomAndARunningRouteIsLeftAlone) {
  auto& host = *new test::TestHost;
  host.limits.connections = 2;
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  host.routes["/slow"] = [released](const Request&) {
    released.wait();
    return noContent();
  };
  host.routes["/api/ping"] = [](const Request&) { return noContent(); };
  host.start();

  auto slow = std::async(std::launch::async, [&] { return test::request(host.port(), "GET", "/slow").status; });
  ASSERT_TRUE(eventually([&] { return host.server->connectionCount() == 1; }));
  asio::io_context io;
  auto idle = connectTo(io, host.port());
  ASSERT_TRUE(eventually([&] { return host.server->connectionCount() == 2; }));

  EXPECT_EQ(test::request(host.port(), "GET", "/api/ping").status, 204) << "a new connection at the limit is served";
  EXPECT_TRUE(eventually([&] { return closedByServer(*idle); })) << "the idle connection made room";
  release->set_value();
  EXPECT_EQ(slow.get(), 204) << "the connection running a route was not closed";
}

// Three thousand connections held open, some having sent half a request: the page loads, the
// heartbeats are answered and a keying run plays on time, on /dev/ttyS0 where the machine has
// one; after 60 s idle, none of those connections is left.
TEST(Connections, ThreeThousandIdleConnectionsStopNothing) {
  std::shared_ptr<test::ManualClock> clock;
  auto& host = hostWithManualClock(clock);
  Stamps stamps;
  addPageRoutes(host.routes, servedPage("<html><body>log page</body></html>"), stamps);
  auto recorder = std::make_shared<test::Recorder>();
  const bool tty = ::access("/dev/ttyS0", R_OK | W_OK) == 0;
  std::optional<test::PortLock> portLock;
  if (tty) portLock.emplace();
  auto* keyer = new Keyer(test::recordingHooks(recorder, tty ? platformKeyerHooks() : KeyerHooks{}));
  addCwRoutes(host.routes, host.config, *keyer);
  host.start();

  asio::io_context io;
  std::vector<std::unique_ptr<tcp::socket>> held;
  for (int i = 0; i < 3000; ++i)
    held.push_back(connectTo(io, host.port(), i % 3 == 0 ? "POST /api/cw-play HTTP/1.1\r\nHost: 1" : ""));

  ASSERT_EQ(test::post(host.port(), "/api/cw-open?port=COM1").status, 204);
  const auto opened = recorder->setCount();
  nlohmann::json events = nlohmann::json::array();
  for (int i = 0; i < 200; ++i) events.push_back({{"t", i * 5.0}, {"d", (i + 1) % 2}, {"r", 0}});  // 1 s of keying
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(test::post(host.port(), "/api/cw-play", events.dump()).status, 204);
  // The page and its heartbeats, while the run plays and more connections pile up.
  for (int i = 0; i < 300; ++i) held.push_back(connectTo(io, host.port()));
  for (int i = 0; i < 5; ++i) {
    const auto page = test::request(host.port(), "GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("log page"), std::string::npos);
    EXPECT_EQ(test::request(host.port(), "GET", "/hb").status, 204);
  }
  ASSERT_TRUE(eventually([&] { return !keyer->cwStatus().busy; }));
  const auto sets = recorder->setsCopy();
  ASSERT_EQ(sets.size() - opened, 200u) << "every level change reached the port";
  for (std::size_t i = 0; i < 200; ++i) {
    const double at = std::chrono::duration<double, std::milli>(sets[opened + i].at - before).count();
    EXPECT_GE(at, i * 5.0) << "event " << i << " came early";
  }
  // Lateness on this busy machine stays far below what a connection storm holding up the run
  // would cause (whole seconds); the keying benchmark measures it properly.
  EXPECT_LT(keyer->cwStatus().late, 50.0);
  EXPECT_LE(host.server->connectionCount(), 2 * ServerLimits{}.connections);
  test::post(host.port(), "/api/cw-close");

  clock->set(clock->now() + 61s);
  EXPECT_TRUE(eventually([&] { return host.server->connectionCount() == 0; }));
  std::size_t open = 0;
  for (auto& s : held)
    if (!eventually([&] { return closedByServer(*s); }, 5s)) ++open;
  EXPECT_EQ(open, 0u) << "held connections still open after 60 s idle";
}
