// The rotor relay with a real UDP receiver in the test standing in for PstRotator.
#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>
#include <nlohmann/json.hpp>
#include <thread>

#include "rotor.h"
#include "service_client.h"

using namespace kordel;
using kordel::test::post;
namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

// Each test gets its own UDP receiver on a free loopback port, which plays the rotor software; the
// host is shared by the whole suite and never freed, so its server thread can run until the
// process ends.
struct RotorHost : ::testing::Test {
  static inline test::TestHost& host = *new test::TestHost;
  asio::io_context io;
  udp::socket receiver{io, udp::endpoint(asio::ip::address_v4::loopback(), 0)};

  // Runs once before the suite's first test, so the rotor routes are in place before the server
  // takes any request.
  static void SetUpTestSuite() {
    addRotorRoutes(host.routes, host.config);
    host.start();
  }
  std::string port() const { return std::to_string(receiver.local_endpoint().port()); }

  // The next datagram, or "" when none came within the wait. An awaited datagram gets a generous
  // wait, which only a fault runs out; proving that none came takes a short one.
  std::string received(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    // Non-blocking, so receive returns at once when nothing has arrived and the loop below can
    // poll every millisecond until the deadline.
    receiver.non_blocking(true);
    char buf[512];
    const auto end = std::chrono::steady_clock::now() + wait;
    // A do-while, so at least one receive is tried even with a zero wait; any error, not only an
    // empty queue, counts as no datagram yet.
    do {
      boost::system::error_code ec;
      const auto n = receiver.receive(asio::buffer(buf), 0, ec);
      if (!ec) return std::string(buf, n);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
    return {};
  }
};

}  // namespace

TEST_F(RotorHost, SendsTheAzimuthWithOneDecimal) {
  // The expected text follows the stored binary value: 0.25 is exact and is expected as 0.2, while
  // 0.35 is stored just below and is expected as 0.3. The sign of -0 is dropped, and 1e2 is
  // accepted as 100.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"123.45", "123.5"}, {"0.25", "0.2"}, {"0.35", "0.3"}, {"360", "360.0"}, {"90", "90.0"},
      {"0", "0.0"},        {"-0", "0.0"},   {"359.96", "360.0"}, {"45", "45.0"}, {"1e2", "100.0"}};
  for (const auto& [az, shown] : cases) {
    const auto r = post(host.port(), std::string("/api/rotor?az=") + az + "&host=127.0.0.1&port=" + port());
    ASSERT_EQ(r.status, 200) << az << ' ' << r.body;
    const std::string message = std::string("<PST><AZIMUTH>") + shown + "</AZIMUTH></PST>";
    EXPECT_EQ(received(), message) << az;
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // The reply echoes the sent message as JSON with each angle bracket written as an escape,
    // followed by a newline.
    EXPECT_EQ(r.body, std::string("{\"sent\":\"\\u003cPST\\u003e\\u003cAZIMUTH\\u003e") + shown +
                          "\\u003c/AZIMUTH\\u003e\\u003c/PST\\u003e\"}\n");
  }
}

TEST_F(RotorHost, EmptyHostMeansThisComputerAndMappedIpv6IsItsIpv4) {
  EXPECT_EQ(post(host.port(), "/api/rotor?az=10&host=&port=" + port()).status, 200);
  EXPECT_EQ(received(), "<PST><AZIMUTH>10.0</AZIMUTH></PST>");
  EXPECT_EQ(post(host.port(), "/api/rotor?az=20&port=" + port()).status, 200);
  EXPECT_EQ(received(), "<PST><AZIMUTH>20.0</AZIMUTH></PST>");
  // The percent-encoded host decodes to an IPv4-mapped IPv6 address, and the datagram still
  // reaches the IPv4 loopback receiver.
  EXPECT_EQ(post(host.port(), "/api/rotor?az=30&host=%3A%3Affff%3A127.0.0.1&port=" + port()).status, 200);
  EXPECT_EQ(received(), "<PST><AZIMUTH>30.0</AZIMUTH></PST>");
}

TEST_F(RotorHost, BadArgumentsAreRefusedInOrderAndNothingIsSent) {
  struct Case {
    std::string az, host, port, error;
  };
  const std::string ok = port();
  // The last two cases have several bad arguments and expect only the first in the order az, host,
  // port to be reported.
  const std::vector<Case> cases = {
      {"-1", "127.0.0.1", ok, "bad az"},       {"360.1", "127.0.0.1", ok, "bad az"},
      {"north", "127.0.0.1", ok, "bad az"},    {"", "127.0.0.1", ok, "bad az"},
      {"nan", "127.0.0.1", ok, "bad az"},      {"inf", "127.0.0.1", ok, "bad az"},
      {"0x10", "127.0.0.1", ok, "bad az"},     {"90 ", "127.0.0.1", ok, "bad az"},
      {"90", "localhost", ok, "bad host"},     {"90", "::1", ok, "bad host"},
      {"90", "[::ffff:127.0.0.1]", ok, "bad host"}, {"90", "127.0.0.1:80", ok, "bad host"},
      {"90", "127.1", ok, "bad host"},         {"90", "pst.example", ok, "bad host"},
      {"90", "127.0.0.1", "0", "bad port"},    {"90", "127.0.0.1", "65536", "bad port"},
      {"90", "127.0.0.1", "", "bad port"},     {"90", "127.0.0.1", "-1", "bad port"},
      {"90", "127.0.0.1", "12000.5", "bad port"},
      {"-1", "localhost", "0", "bad az"},      {"90", "localhost", "0", "bad host"},
  };
  for (const auto& c : cases) {
    // Each argument is percent-encoded so that spaces, colons, brackets and empty values reach the
    // route unchanged.
    const auto r = post(host.port(), "/api/rotor?az=" + test::percentEncode(c.az) + "&host=" +
                                         test::percentEncode(c.host) + "&port=" + test::percentEncode(c.port));
    EXPECT_EQ(r.status, 400) << c.az << ' ' << c.host << ' ' << c.port;
    EXPECT_EQ(r.body, c.error + "\n") << c.az << ' ' << c.host << ' ' << c.port;
  }
  // The receiver's queue keeps every datagram, so a short wait at the end is enough to prove that
  // none of the cases above sent one.
  EXPECT_EQ(received(std::chrono::milliseconds(200)), "") << "nothing was sent";
}

TEST_F(RotorHost, SendFailureIs502WithTheSystemsText) {
  // Broadcast without the broadcast option: the system refuses the send.
  const auto r = post(host.port(), "/api/rotor?az=90&host=255.255.255.255&port=12000");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body, std::generic_category().message(EACCES) + "\n");
}
