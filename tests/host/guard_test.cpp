// The request guard in front of every service: a table of refused and passing requests, sent to
// every guarded route with arguments that would act, and proof that nothing acted.
#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>
#include <atomic>
#include <set>

#include "cw.h"
#include "edi_files.h"
#include "recording_setter.h"
#include "rotor.h"
#include "service_client.h"
#include "services.h"
#include "udp.h"

using namespace kordel;
using kordel::test::request;
namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

// One request shape for the guard to judge. The label names the case in failure messages, and the
// method and headers are sent exactly as written.
struct GuardCase {
  const char* what;
  std::string method;
  Headers headers;  // besides these, no Host header is sent unless given here
};

// This must equal the set of paths addServiceRoutes registers. EveryServiceRouteIsGuarded compares
// the two, so a new service route fails that test until it is listed here.
const std::set<std::string> kGuarded = {"/api/save-edi", "/api/open-edi-folder", "/api/backup",
                                        "/api/backup-read", "/api/cw-open",     "/api/cw-close",
                                        "/api/cw-stop",  "/api/cw-play",        "/api/cw-status",
                                        "/api/udp",      "/api/rotor",          "/api/rig"};

// Builds a host with EDI, backup, rotor, CW and UDP routes, plus one observer per effect. The
// recorder sees the keyer's opens, closes and line sets, and shown counts folder showings.
// rotorTarget is the socket a rotor datagram would reach, and freeUdpPort is the port a listener
// would bind.
struct GuardedHost : ::testing::Test {
  test::TestHost& host = *new test::TestHost;  // its server thread runs until the process ends
  std::shared_ptr<test::Recorder> recorder = std::make_shared<test::Recorder>();
  Keyer keyer{test::recordingHooks(recorder)};
  UdpListener listener;
  // Atomic because the folder callback runs on the server's thread while the test thread reads it.
  std::atomic<int> shown = 0;
  asio::io_context io;
  // Binding to port 0 lets the system pick a free loopback port, which actingRequests sends as the
  // rotor target.
  udp::socket rotorTarget{io, udp::endpoint(asio::ip::address_v4::loopback(), 0)};
  std::uint16_t freeUdpPort = 0;

  void SetUp() override {
    host.config.exeDir = test::tempFolder("app");
    addEdiRoutes(host.routes, host.config, [this](const std::filesystem::path&) { ++shown; });
    addBackupRoutes(host.routes, host.config);
    addRotorRoutes(host.routes, host.config);
    addCwRoutes(host.routes, host.config, keyer);
    addUdpRoutes(host.routes, host.config, listener);
    host.start();
    // The probe learns a free port and releases it when SetUp returns. The refused test binds it
    // again to show no listener took it.
    udp::socket probe(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    freeUdpPort = probe.local_endpoint().port();
    // Non-blocking, so the later receive reports would_block at once when no datagram came,
    // instead of waiting.
    rotorTarget.non_blocking(true);
  }

  // The Host value a passing request carries. The Host cases are variants of it.
  std::string self() const { return "127.0.0.1:" + std::to_string(host.port()); }

  // Each guarded route with arguments that act when the guard lets them through.
  std::vector<std::pair<std::string, std::string>> actingRequests() const {
    const auto rotorPort = std::to_string(rotorTarget.local_endpoint().port());
    // The arguments are valid, so that each request would leave a trace the refused test checks
    // for. Possible traces are a file or folder, an opened or closed port, line sets, a datagram
    // or a bound UDP port.
    return {
        {"/api/save-edi?name=x.edi", "REG1TEST;1"},
        {"/api/open-edi-folder", ""},
        {"/api/backup?name=kordel-20261201.adi", "<CALL:6>OZ1ABC <EOR>"},
        {"/api/backup-read?name=kordel-20261101.adi", ""},
        {"/api/cw-open?port=COM2&d=1&r=1", ""},
        {"/api/cw-close", ""},
        {"/api/cw-stop?d=1&r=1", ""},
        {"/api/cw-play", R"([{"t":0,"d":1,"r":1}])"},
        {"/api/cw-status", ""},
        {"/api/udp?port=" + std::to_string(freeUdpPort), ""},
        {"/api/rotor?az=90&host=127.0.0.1&port=" + rotorPort, ""},
    };
  }
};

}  // namespace

TEST_F(GuardedHost, RefusedRequestsGet403AndActOnNothing) {
  // The later checks expect exactly this one open and no close.
  ASSERT_EQ(test::post(host.port(), "/api/cw-open?port=COM1").status, 204);  // so that stop, play and close could act
  const auto port = std::to_string(host.port());
  const Headers marker = {{"X-Kordel", "K"}};
  const std::vector<GuardCase> cases = {
      {"GET with the marker", "GET", {{"Host", self()}, {"X-Kordel", "K"}}},
      {"OPTIONS preflight", "OPTIONS",
       {{"Host", self()}, {"Origin", "http://127.0.0.1:" + port}, {"Access-Control-Request-Method", "POST"},
        {"Access-Control-Request-Headers", "x-kordel"}}},
      {"method in lower case", "post", {{"Host", self()}, {"X-Kordel", "K"}}},
      {"no marker", "POST", {{"Host", self()}}},
      {"wrong marker", "POST", {{"Host", self()}, {"X-Kordel", "k"}}},
      {"marker doubled", "POST", {{"Host", self()}, {"X-Kordel", "KK"}}},
      {"empty marker", "POST", {{"Host", self()}, {"X-Kordel", ""}}},
      {"wrong first marker", "POST", {{"Host", self()}, {"X-Kordel", "x"}, {"X-Kordel", "K"}}},
      {"no Host", "POST", {{"X-Kordel", "K"}}},
      {"Host localhost", "POST", {{"Host", "localhost:" + port}, {"X-Kordel", "K"}}},
      {"Host evil.example", "POST", {{"Host", "evil.example:" + port}, {"X-Kordel", "K"}}},
      {"Host with another port", "POST", {{"Host", "127.0.0.1:" + std::to_string(host.port() + 1)}, {"X-Kordel", "K"}}},
      {"Host without port", "POST", {{"Host", "127.0.0.1"}, {"X-Kordel", "K"}}},
      {"foreign Origin", "POST", {{"Host", self()}, {"X-Kordel", "K"}, {"Origin", "http://evil.example"}}},
      {"Origin with a trailing slash", "POST", {{"Host", self()}, {"X-Kordel", "K"}, {"Origin", "http://" + self() + "/"}}},
      {"Origin localhost", "POST", {{"Host", self()}, {"X-Kordel", "K"}, {"Origin", "http://localhost:" + port}}},
      {"Origin null", "POST", {{"Host", self()}, {"X-Kordel", "K"}, {"Origin", "null"}}},
      {"Origin https", "POST", {{"Host", self()}, {"X-Kordel", "K"}, {"Origin", "https://" + self()}}},
  };
  // Snapshot taken after the open above, so that only sets caused by refused requests would show.
  const auto setsBefore = recorder->setCount();
  for (const auto& c : cases) {
    // Every case is crossed with every acting route, which gives 19 × 11 requests, each of which
    // must be refused.
    for (const auto& [target, body] : actingRequests()) {
      const auto r = request(host.port(), c.method, target, c.headers, body, false);
      EXPECT_EQ(r.status, 403) << c.what << ' ' << target;
      EXPECT_EQ(r.body, "forbidden\n") << c.what << ' ' << target;
      EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(ediDir(host.config.exeDir))) << "no file written, no folder made";
  EXPECT_FALSE(std::filesystem::exists(backupDir(host.config.exeDir))) << "no backup written";
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(recorder->openedCopy(), std::vector<std::string>{"COM1"}) << "no port opened";
  EXPECT_EQ(recorder->closeCount(), 0) << "the open port stays open";
  EXPECT_EQ(recorder->setCount(), setsBefore) << "no line set, no run started";
  // The port opened at the start is still open and no run is in progress.
  const auto status = keyer.cwStatus();
  EXPECT_TRUE(status.open);
  EXPECT_FALSE(status.busy);
  char buf[64];
  boost::system::error_code ec;
  // Nothing is queued, so the non-blocking receive must fail with would_block.
  rotorTarget.receive(asio::buffer(buf), 0, ec);
  EXPECT_EQ(ec, asio::error::would_block) << "no rotor datagram sent";
  EXPECT_EQ(listener.udpTake().port, 0) << "no listener started";
  // Binding the probed port succeeds only if no listener took it.
  udp::socket stillFree(io);
  stillFree.open(udp::v4());
  stillFree.bind({asio::ip::address_v4::loopback(), freeUdpPort}, ec);
  EXPECT_FALSE(ec) << "the UDP port stays free";
}

// Each case goes to cw-status, which answers 200 only once the guard lets the request through.
TEST_F(GuardedHost, PassingRequestsReachTheRoutes) {
  const auto origin = "http://" + self();
  const std::vector<GuardCase> cases = {
      {"no Origin", "POST", {{"Host", self()}, {"X-Kordel", "K"}}},
      {"empty Origin", "POST", {{"Host", self()}, {"X-Kordel", "K"}, {"Origin", ""}}},
      {"own Origin", "POST", {{"Host", self()}, {"X-Kordel", "K"}, {"Origin", origin}}},
      {"header name in another case", "POST", {{"Host", self()}, {"x-kordel", "K"}, {"origin", origin}}},
      {"only the first marker counts", "POST", {{"Host", self()}, {"X-Kordel", "K"}, {"X-Kordel", "x"}}},
  };
  for (const auto& c : cases) {
    // Header names match in any case, and a later second marker is ignored.
    const auto r = request(host.port(), c.method, "/api/cw-status", c.headers, "", false);
    EXPECT_EQ(r.status, 200) << c.what;
  }
}

// The registered paths must match kGuarded exactly. Then every path gets two markerless POSTs with
// acting arguments and a GET carrying the marker, all of which must be 403, and neither folder may
// appear.
TEST(ServiceRoutes, EveryServiceRouteIsGuarded) {
  // Leaked like the fixture's host, so its server thread can run until the process ends.
  test::TestHost& host = *new test::TestHost;
  host.config.exeDir = test::tempFolder("app");
  addServiceRoutes(host.routes, host.config);
  std::set<std::string> paths;
  for (const auto& entry : host.routes) paths.insert(entry.first);
  EXPECT_EQ(paths, kGuarded);
  host.start();
  for (const auto& path : kGuarded) {
    EXPECT_EQ(request(host.port(), "POST", path + "?port=COM1&name=a.edi").status, 403) << path;
    EXPECT_EQ(request(host.port(), "POST", path + "?name=a.adi").status, 403) << path;
    EXPECT_EQ(request(host.port(), "GET", path, {{"X-Kordel", "K"}}).status, 403) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(ediDir(host.config.exeDir)));
  EXPECT_FALSE(std::filesystem::exists(backupDir(host.config.exeDir)));
}
