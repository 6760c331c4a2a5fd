// The UDP listener with real datagrams sent to the bound loopback socket.
#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>
#include <nlohmann/json.hpp>
#include <thread>

#include "service_client.h"
#include "udp.h"

using namespace kordel;
using kordel::test::post;
namespace asio = boost::asio;
using udp = asio::ip::udp;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// WSJT-X message layouts: big-endian integers, strings as a length and bytes, null as 0xFFFFFFFF.
struct Message {
  std::string bytes;
  Message& u32(std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) bytes += static_cast<char>(v >> s & 0xFF);
    return *this;
  }
  Message& u64(std::uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) bytes += static_cast<char>(v >> s & 0xFF);
    return *this;
  }
  Message& str(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    bytes += s;
    return *this;
  }
  Message& null() { return u32(0xFFFFFFFF); }
};

Message wsjtx(std::uint32_t type) { return Message{}.u32(kWsjtxMagic).u32(2).u32(type); }

Message status(const std::string& mode, const std::string& dx, std::uint64_t dial = 144174000) {
  // What follows the DX call in a real Status message is never read.
  return wsjtx(1).str("WSJT-X").u64(dial).str(mode).str(dx).str("-15").str("FT8").u32(1);
}

std::uint16_t freePort(asio::io_context& io) {
  udp::socket probe(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

struct UdpHost : ::testing::Test {
  test::TestHost& host = *new test::TestHost;  // its server thread runs until the process ends
  UdpListener listener;
  asio::io_context io;
  udp::socket sender{io, udp::endpoint(udp::v4(), 0)};
  std::uint16_t port = 0;

  void SetUp() override {
    addUdpRoutes(host.routes, host.config, listener);
    host.start();
    port = freePort(io);
  }

  json poll(const std::string& query = "") {
    const auto r = post(host.port(), "/api/udp" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  }
  json listen() {
    auto reply = poll("?port=" + std::to_string(port));
    EXPECT_EQ(reply["port"], port);
    return reply;
  }
  void send(const std::string& bytes) { sender.send_to(asio::buffer(bytes), {asio::ip::address_v4::loopback(), port}); }

  // Waits until the reader has taken n datagrams in all; the deadline is generous, as only a fault
  // runs it out. Unlike a poll this empties nothing.
  bool readReaches(std::uint64_t n) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (listener.datagramsRead() < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Polls until a Status count is reached or a text arrives; the reader works on its own thread.
  json pollUntil(const std::function<bool(const json&)>& done) {
    json all = poll();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done(all) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(5ms);
      auto next = poll();
      for (auto& item : next["items"]) all["items"].push_back(item);
      all["status"] = next["status"];
    }
    return all;
  }
  json statusAfter(std::uint64_t n) {
    return pollUntil([n](const json& j) { return j["status"]["n"] >= n; })["status"];
  }
  // Sends a marker text after the datagrams under test and collects until it arrives.
  json itemsThrough(const std::string& marker) {
    send(marker);
    auto items = pollUntil([&](const json& j) { return !j["items"].empty() && j["items"].back() == marker; })["items"];
    EXPECT_FALSE(items.empty());
    if (!items.empty()) items.erase(items.end() - 1);
    return items;
  }
};

const std::string kLast = "<call:4>MARK<eor>";

}  // namespace

TEST_F(UdpHost, FreshReplyHasEveryMemberInOrder) {
  const auto r = post(host.port(), "/api/udp");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, "{\"error\":\"\",\"items\":[],\"port\":0,\"status\":{\"n\":0,\"dial\":0,\"mode\":\"\",\"dx\":\"\"}}\n");
}

TEST_F(UdpHost, StatusMessagesSetTheSelectedStation) {
  listen();
  send(status(" FT8", "  oz1abc \t", 50313000).bytes);
  auto s = statusAfter(1);
  EXPECT_EQ(s, json({{"n", 1}, {"dial", 50313000}, {"mode", " FT8"}, {"dx", "OZ1ABC"}}));

  // A null DX call reads as empty and still counts.
  send(wsjtx(1).str("JTDX").u64(14074000).str("FT4").null().bytes);
  s = statusAfter(2);
  EXPECT_EQ(s, json({{"n", 2}, {"dial", 14074000}, {"mode", "FT4"}, {"dx", ""}}));

  // Cut off inside the Mode string, or with a Mode length past the end, or not a Status at all:
  // nothing changes. The last one proves the earlier ones were read and passed over.
  const auto whole = status("FT8", "SM5XYZ").bytes;
  const auto cut = wsjtx(1).str("WSJT-X").u64(7074000).bytes + std::string("\x00\x00\x00\x08" "FT", 6);
  send(cut);
  send(wsjtx(1).str("WSJT-X").u64(7074000).u32(0x7FFFFFFF).bytes);
  send(wsjtx(2).str("WSJT-X").u64(7074000).str("FT8").str("SM5XYZ").bytes);
  send(whole.substr(0, 11));
  send(Message{}.u32(0xADBCCBDB).u32(2).u32(1).bytes + whole.substr(12));
  send(status("MSK144", "la9xx").bytes);
  s = statusAfter(3);
  EXPECT_EQ(s, json({{"n", 3}, {"dial", 144174000}, {"mode", "MSK144"}, {"dx", "LA9XX"}}));
}

TEST_F(UdpHost, AdifTextsAreQueuedFromLoggedAndPlainDatagrams) {
  listen();
  const std::string record = "<call:6>OZ1ABC <gridsquare:4>JO65 <mode:3>FT8 <eor>";
  send(wsjtx(12).str("WSJT-X").str(record).bytes);
  send(wsjtx(12).str("WSJT-X").null().bytes);                  // a null ADIF string
  send(wsjtx(12).str("WSJT-X").str("").bytes);                 // an empty one
  send(wsjtx(12).str("WSJT-X").u32(500).bytes + "<call:1>x");  // longer than the datagram
  send(wsjtx(2).str("WSJT-X").str(record).bytes);              // a Decode carrying ADIF-like text
  send(wsjtx(1).str(record).bytes);                            // a broken Status is no plain ADIF
  send("<call:5>SM5AB <EOR>");                                 // plain, mixed letter case
  send("<eor>");                                               // only the end of record
  send("<CALL:4>OZ1X");                                        // only the call
  send(std::string("<call:3>\xff\xfe\x41 <eor>"));               // invalid UTF-8
  const auto items = itemsThrough(kLast);
  EXPECT_EQ(items, json({record, "<call:5>SM5AB <EOR>", "<call:3>\xef\xbf\xbd\xef\xbf\xbd" "A <eor>"}));
}

TEST_F(UdpHost, QueueKeepsTheOldest2000UntilAPoll) {
  listen();
  // In batches that the socket's receive buffer holds, each read before the next is sent: no
  // datagram is lost on the way, so the only one missing can be the one the queue refused.
  for (int i = 0; i < 2001; ++i) {
    send("<call:4>Q" + std::to_string(i) + "<eor>");
    if (i % 50 == 49 || i == 2000) {
      ASSERT_TRUE(readReaches(i + 1)) << "the reader stopped at " << listener.datagramsRead();
    }
  }
  const auto items = poll()["items"];
  ASSERT_EQ(items.size(), 2000u);
  EXPECT_EQ(items.front(), "<call:4>Q0<eor>");
  EXPECT_EQ(items.back(), "<call:4>Q1999<eor>");
  EXPECT_EQ(itemsThrough(kLast), json::array()) << "the 2001st is lost; after the poll new texts queue again";
}

TEST_F(UdpHost, SamePortKeepsTheSocketAndPortZeroStops) {
  listen();
  send("<call:2>A1<eor>");
  ASSERT_TRUE(readReaches(1));
  auto reply = listen();  // the second request for the same port: texts received in between stay
  auto items = reply["items"];
  for (auto& item : itemsThrough(kLast)) items.push_back(item);
  EXPECT_EQ(items, json({"<call:2>A1<eor>"}));

  reply = poll("?port=0");
  EXPECT_EQ(reply["port"], 0);
  EXPECT_EQ(reply["error"], "");
  udp::socket again(io);
  again.open(udp::v4());
  boost::system::error_code ec;
  again.bind({asio::ip::address_v4::loopback(), port}, ec);
  EXPECT_FALSE(ec) << "the port is free once listening stopped";
}

TEST_F(UdpHost, BadPortChangesNothingAndNoPortOnlyCollects) {
  listen();
  for (const char* bad : {"65536", "-1", "word", "1.5", "+", "2237x", "%20"}) {
    const auto r = post(host.port(), std::string("/api/udp?port=") + bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body, "bad port\n") << bad;
  }
  EXPECT_EQ(poll()["port"], port);
  EXPECT_EQ(poll("?port=")["port"], port);
  EXPECT_EQ(itemsThrough(kLast), json::array()) << "still listening on the same socket";
}

TEST_F(UdpHost, BindFailureReportsTheSystemsMessageAndRetries) {
  udp::socket holder(io, udp::endpoint(asio::ip::address_v4::loopback(), port));
  const auto expected = std::generic_category().message(EADDRINUSE);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto reply = poll("?port=" + std::to_string(port));
    EXPECT_EQ(reply["port"], 0);
    EXPECT_EQ(reply["error"], expected);
  }
  EXPECT_EQ(poll()["error"], expected) << "kept until the next start";
  holder.close();
  const auto reply = listen();
  EXPECT_EQ(reply["error"], "");
  EXPECT_EQ(itemsThrough(kLast), json::array());
}

TEST_F(UdpHost, ChangingPortsMovesTheListener) {
  listen();
  const auto old = port;
  port = freePort(io);
  listen();
  EXPECT_EQ(itemsThrough(kLast), json::array());
  udp::socket reuse(io);
  reuse.open(udp::v4());
  boost::system::error_code ec;
  reuse.bind({asio::ip::address_v4::loopback(), old}, ec);
  EXPECT_FALSE(ec) << "the old port was released";
}

TEST_F(UdpHost, AcknowledgedPollsKeepEachTextUntilALaterPollAcknowledgesIt) {
  listen();
  send("<call:2>A1<eor>");
  ASSERT_TRUE(readReaches(1));
  auto first = poll("?ack=0");
  ASSERT_EQ(first["items"], json({"<call:2>A1<eor>"}));
  const auto a1 = first["seq"].get<std::uint64_t>();
  EXPECT_GT(a1, 1000000000000000u) << "numbered from the start time, so an earlier run's numbers are lower";
  EXPECT_EQ(poll("?ack=0")["items"], first["items"]) << "the reply may have been lost: the text is handed out again";
  EXPECT_EQ(poll("?ack=" + std::to_string(a1 - 1))["items"], first["items"]);

  send("<call:2>B2<eor>");
  send("<call:2>C3<eor>");
  ASSERT_TRUE(readReaches(3));
  auto next = poll("?ack=" + std::to_string(a1));
  EXPECT_EQ(next["items"], json({"<call:2>B2<eor>", "<call:2>C3<eor>"}));
  EXPECT_EQ(next["seq"], a1 + 2);
  // Acknowledging the first of the two hands out the second alone; acknowledging both, none.
  EXPECT_EQ(poll("?ack=" + std::to_string(a1 + 1))["items"], json({"<call:2>C3<eor>"}));
  next = poll("?ack=" + std::to_string(a1 + 2));
  EXPECT_EQ(next["items"], json::array());
  EXPECT_EQ(next["seq"], a1 + 2) << "with nothing waiting, the last number given";
  EXPECT_EQ(poll("?ack=0")["items"], json::array()) << "acknowledged texts have left the queue";

  // A number this run never gave acknowledges nothing; a poll without ack empties the queue as
  // it always did, in the reply it always gave.
  send("<call:2>D4<eor>");
  ASSERT_TRUE(readReaches(4));
  EXPECT_EQ(poll("?ack=" + std::to_string(a1 + 1000))["items"], json({"<call:2>D4<eor>"}));
  const auto plain = post(host.port(), "/api/udp");
  EXPECT_EQ(plain.body.find("\"seq\""), std::string::npos) << plain.body;
  EXPECT_EQ(json::parse(plain.body)["items"], json({"<call:2>D4<eor>"}));
  EXPECT_EQ(poll("?ack=0")["items"], json::array());
}

TEST_F(UdpHost, BadAckChangesNothing) {
  listen();
  send("<call:2>A1<eor>");
  ASSERT_TRUE(readReaches(1));
  const auto other = freePort(io);
  for (const char* bad : {"-1", "word", "1.5", "+", "99999999999999999999"}) {
    const auto r = post(host.port(), "/api/udp?port=" + std::to_string(other) + "&ack=" + bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body, "bad ack\n") << bad;
  }
  const auto reply = poll("?ack=");
  EXPECT_EQ(reply["port"], port) << "the port did not change";
  EXPECT_EQ(reply["items"], json({"<call:2>A1<eor>"})) << "an empty ack is no ack: the plain poll";
  EXPECT_FALSE(reply.contains("seq"));
}

TEST(UdpDatagrams, OnlyWholeFieldsAreRead) {
  // A string whose length reaches exactly to the end is whole; one byte short is not.
  const auto exact = wsjtx(12).str("id").str("<call:1>A<eor>").bytes;
  EXPECT_EQ(udpAdif(exact), "<call:1>A<eor>");
  EXPECT_EQ(udpAdif(exact.substr(0, exact.size() - 1)), std::nullopt);
  // The header alone is no plain ADIF, whatever follows.
  EXPECT_EQ(udpAdif(wsjtx(99).bytes + "<call:1>A<eor>"), std::nullopt);
  // Shorter than a header: judged as plain text.
  EXPECT_EQ(udpAdif("<call:1>A<eor>"), "<call:1>A<eor>");
  const auto s = udpParseStatus(status("FT8", "oz1abc").bytes);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->dx, "oz1abc");
  EXPECT_EQ(udpParseStatus(wsjtx(1).str("id").u64(1).str("FT8").bytes), std::nullopt) << "no DX call";
}
