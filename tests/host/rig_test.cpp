// The rig route against Hamlib's real rigctld with its dummy radio, and against a scripted stand-in
// for the answers a real radio gives only when it fails (refusals, garbage, silence).
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "rig.h"
#include "rigctld.h"
#include "service_client.h"

using namespace kordel;
using kordel::test::post;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

TEST(RigAddress, OnlyThisComputerAndPrivateLansAreAccepted) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"127.0.0.1", true},       {"127.255.255.254", true}, {"10.0.0.1", true},        {"10.255.255.255", true},
      {"172.16.0.1", true},      {"172.31.255.255", true},  {"192.168.0.1", true},     {"192.168.255.255", true},
      {"::ffff:192.168.1.5", true},
      {"172.15.255.255", false}, {"172.32.0.1", false},     {"192.167.1.1", false},    {"192.169.0.1", false},
      {"11.0.0.1", false},       {"9.255.255.255", false},  {"126.0.0.1", false},      {"128.0.0.1", false},
      {"8.8.8.8", false},        {"0.0.0.0", false},        {"169.254.1.1", false},    {"255.255.255.255", false},
      {"224.0.0.1", false},      {"100.64.0.1", false},     {"::1", false},            {"::ffff:8.8.8.8", false},
      {"localhost", false},      {"127.1", false},          {"127.0.0.1:4532", false}, {"", false},
      {" 127.0.0.1", false},     {"010.0.0.1", false},
  };
  for (const auto& [text, accepted] : cases) EXPECT_EQ(rigAddress(text).has_value(), accepted) << text;
}

TEST(RigParsers, FrequencyModeAndRigctldsAnswers) {
  const std::vector<std::pair<const char*, std::optional<std::int64_t>>> freqs = {
      {"144300000", 144300000}, {"1", 1},           {"300000000000", kRigMaxFreq}, {"+50000000", 50000000},
      {"0", std::nullopt},      {"-1", std::nullopt}, {"300000000001", std::nullopt}, {"144.3", std::nullopt},
      {"1e9", std::nullopt},    {"", std::nullopt},   {"144300000 ", std::nullopt},  {"99999999999999999999", std::nullopt}};
  for (const auto& [text, want] : freqs) EXPECT_EQ(parseRigFreq(text), want) << text;

  const std::vector<std::pair<const char*, bool>> modes = {
      {"USB", true}, {"CW", true}, {"PKTUSB", true}, {"C4FM", true}, {"ABCDEFGHIJKL", true},
      {"", false},   {"usb", false}, {"ABCDEFGHIJKLM", false}, {"CW 0", false}, {"CW\n", false}, {"P-25", false}};
  for (const auto& [text, want] : modes) EXPECT_EQ(isRigMode(text), want) << text;

  // The radio's own mode names, as rigctld prints them, including those the page does not know.
  const std::vector<std::pair<const char*, bool>> names = {
      {"USB", true}, {"D-STAR", true}, {"NXDN-N", true}, {"NXDN-VN", true}, {"", true}, {"ABCDEFGHIJKLMNOP", true},
      {"usb", false}, {"CW 500", false}, {"RPRT -11", false}, {"ABCDEFGHIJKLMNOPQ", false}, {"FM\r", false}};
  for (const auto& [text, want] : names) EXPECT_EQ(isRigModeName(text), want) << text;

  const std::vector<std::pair<const char*, std::optional<std::int64_t>>> answers = {
      {"145000000", 145000000}, {"0", 0},             {"432200000.000000", 432200000}, {"300000000000", kRigMaxFreq},
      {"-5", std::nullopt},     {"+5", std::nullopt}, {"RPRT -11", std::nullopt},      {"", std::nullopt},
      {"12.", std::nullopt},    {".5", std::nullopt}, {"1.2.3", std::nullopt},         {"300000000001", std::nullopt}};
  for (const auto& [text, want] : answers) EXPECT_EQ(parseRigFreqAnswer(text), want) << text;

  const std::vector<std::pair<const char*, std::optional<int>>> reports = {
      {"RPRT 0", 0}, {"RPRT -1", -1}, {"RPRT -11", -11}, {"RPRT", std::nullopt}, {"RPRT x", std::nullopt},
      {"rprt 0", std::nullopt}, {"RPRT 0 ", std::nullopt}, {"RPRT -99999999999", std::nullopt}, {"145000000", std::nullopt}};
  for (const auto& [text, want] : reports) EXPECT_EQ(parseRigReport(text), want) << text;
}

namespace {

test::TestHost& rigHost() {
  static auto& host = *[] {
    auto* h = new test::TestHost;
    addRigRoutes(h->routes, h->config);
    h->start();
    return h;
  }();
  return host;
}

test::Response rig(std::uint16_t port, const std::string& params = "") {
  return post(rigHost().port(), "/api/rig?host=127.0.0.1&port=" + std::to_string(port) + params);
}

nlohmann::json reading(const test::Response& r) {
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  return r.status == 200 ? nlohmann::json::parse(r.body) : nlohmann::json();
}

// What the stand-in answers to one command, and how long it takes the radio to answer.
struct Answer {
  std::string text;
  std::chrono::milliseconds after{0};
};

// Stands in for rigctld: answers each command line through `answer` (none: says nothing and
// keeps listening), one connection at a time and one command after the other, as rigctld does
// on a connection, and counts the connections and lines it took. It lives until the test
// process ends, its thread waiting in accept.
struct ScriptedRig {
  using Script = std::function<std::optional<Answer>(const std::string& command)>;

  ScriptedRig() {
    std::thread([this] { serve(); }).detach();
  }
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }

  void play(Script next) {
    const std::lock_guard lock(mutex);
    script = std::move(next);
  }
  int connections() {
    const std::lock_guard lock(mutex);
    return accepted;
  }
  int commands() {
    const std::lock_guard lock(mutex);
    return lines;
  }
  // The next `count` connections are closed on their first command, unanswered, as rigctld 4.5
  // closes a newcomer's socket when another client leaves at the moment it is accepted.
  void hangUp(int count) {
    const std::lock_guard lock(mutex);
    hangUps = count;
  }

 private:
  void serve() {
    for (;;) {
      tcp::socket socket(io);
      acceptor.accept(socket);
      bool hangsUp = false;
      {
        const std::lock_guard lock(mutex);
        ++accepted;
        hangsUp = hangUps > 0;
        if (hangsUp) --hangUps;
      }
      std::string buffer;
      boost::system::error_code ec;
      for (;;) {
        const auto n = asio::read_until(socket, asio::dynamic_buffer(buffer), '\n', ec);
        if (ec || hangsUp) break;
        const auto command = buffer.substr(0, n - 1);
        buffer.erase(0, n);
        std::optional<Answer> reply;
        {
          const std::lock_guard lock(mutex);
          ++lines;
          reply = script(command);
        }
        if (!reply) continue;
        std::this_thread::sleep_for(reply->after);
        asio::write(socket, asio::buffer(reply->text), ec);
      }
    }
  }

  asio::io_context io;
  tcp::acceptor acceptor{io, {asio::ip::address_v4::loopback(), 0}};
  std::mutex mutex;  // guards script, accepted and lines: the test sets and reads, the server thread plays
  Script script = [](const std::string&) -> std::optional<Answer> { return std::nullopt; };
  int accepted = 0;
  int lines = 0;
  int hangUps = 0;
};

ScriptedRig& scripted() {
  static auto& rig = *new ScriptedRig;
  return rig;
}

// A healthy radio on 7.074 MHz USB, with `odd` answering one command otherwise.
ScriptedRig::Script radio(const std::string& odd = "", const std::optional<Answer>& oddAnswer = {}) {
  return [odd, oddAnswer](const std::string& command) -> std::optional<Answer> {
    if (!odd.empty() && command.starts_with(odd)) return oddAnswer;
    if (command == "f") return Answer{"7074000\n"};
    if (command == "m") return Answer{"USB\n2400\n"};
    return Answer{"RPRT 0\n"};
  };
}

// The same radio, answering `command` `after` the route's deadline.
ScriptedRig::Script slowRadio(const std::string& command, std::chrono::milliseconds after) {
  return [command, after, healthy = radio()](const std::string& line) {
    auto answer = healthy(line);
    if (line.starts_with(command)) answer->after = after;
    return answer;
  };
}

}  // namespace

TEST(RigRoute, FollowsTheDummyRadioAndSetsFrequencyBeforeMode) {
  test::Rigctld rigctld;
  auto r = reading(rig(rigctld.port()));
  EXPECT_EQ(r["freq"], std::stoll(rigctld.ask("f")));
  EXPECT_EQ(r["mode"].get<std::string>() + "\n" + std::to_string(r["passband"].get<std::int64_t>()), rigctld.ask("m", 2));

  // Tuned from outside, as another program sharing the radio would: the next read follows.
  rigctld.ask("F 432200000");
  rigctld.ask("M CW 500");
  r = reading(rig(rigctld.port()));
  EXPECT_EQ(r, nlohmann::json({{"freq", 432200000}, {"mode", "CW"}, {"passband", 500}}));

  r = reading(rig(rigctld.port(), "&freq=144300000"));
  EXPECT_EQ(r["freq"], 144300000);
  EXPECT_EQ(r["mode"], "CW");
  EXPECT_EQ(rigctld.ask("f"), "144300000");

  r = reading(rig(rigctld.port(), "&mode=USB"));
  EXPECT_EQ(r["freq"], 144300000);
  EXPECT_EQ(r["mode"], "USB");
  EXPECT_EQ(rigctld.ask("m", 2).substr(0, 4), "USB\n");

  r = reading(rig(rigctld.port(), "&freq=1296200000&mode=PKTUSB"));
  EXPECT_EQ(r["freq"], 1296200000);
  EXPECT_EQ(r["mode"], "PKTUSB");

  // Empty parameters read as absent: this computer, read only.
  r = reading(post(rigHost().port(), "/api/rig?host=&freq=&mode=&port=" + std::to_string(rigctld.port())));
  EXPECT_EQ(r["freq"], 1296200000);
}

TEST(RigRoute, KeptConnectionSurvivesARestartAndAStoppedDaemonIsUnreachable) {
  test::Rigctld rigctld;
  EXPECT_EQ(rig(rigctld.port()).status, 200);
  rigctld.stop();
  rigctld.start();
  // The kept connection is dead now; the request finds out, connects afresh and gets its answer.
  EXPECT_EQ(rig(rigctld.port(), "&freq=50150000").status, 200);
  EXPECT_EQ(rigctld.ask("f"), "50150000");

  rigctld.stop();
  auto r = rig(rigctld.port());
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body, "unreachable: " + std::generic_category().message(ECONNREFUSED) + "\n");
  rigctld.start();
  EXPECT_EQ(rig(rigctld.port()).status, 200);
}

TEST(RigRoute, RadioFailuresAre502AndTheRouteRecoversFromEach) {
  using namespace std::chrono_literals;
  struct Case {
    std::string params, odd;
    std::optional<Answer> oddAnswer;
    std::string body;
    bool keepsConnection;
  };
  const std::vector<Case> cases = {
      {"&freq=144300000", "F ", Answer{"RPRT -9\n"}, "refused -9", true},
      {"&mode=CW", "M ", Answer{"RPRT -1\n"}, "refused -1", true},
      {"&freq=144300000&mode=CW", "F ", Answer{"RPRT -11\n"}, "refused -11", true},
      // A radio that cannot say its frequency or mode: rigctld's report is an answer, in step.
      {"", "f", Answer{"RPRT -5\n"}, "refused -5", true},
      {"", "m", Answer{"RPRT -11\n"}, "refused -11", true},
      // Answers past the route's deadline are waited for on the same connection by the next
      // request, which reads and drops them before it asks: one line, a half-read mode and
      // passband, a report.
      {"", "f", Answer{"7074000\n", 1300ms}, "timeout", true},
      {"", "m", Answer{"USB\n2400\n", 1300ms}, "timeout", true},
      {"&mode=CW", "M ", Answer{"RPRT 0\n", 1300ms}, "timeout", true},
      {"", "m", Answer{"RPRT -11\n", 1300ms}, "timeout", true},
      {"&freq=144300000", "F ", Answer{"145000000\n"}, "bad answer", false},
      {"", "f", Answer{"hello\n"}, "bad answer", false},
      {"", "f", Answer{"RPRT 0\n"}, "bad answer", false},
      {"", "m", Answer{"CW\nwide\n"}, "bad answer", false},
      {"", "m", Answer{"cw\n500\n"}, "bad answer", false},
      {"", "f", Answer{std::string(300, '1') + "\n"}, "bad answer", false},
  };
  auto& fake = scripted();
  for (const auto& c : cases) {
    fake.play(radio());
    ASSERT_EQ(rig(fake.port()).status, 200);  // a kept connection to start from
    const int before = fake.connections();
    fake.play(radio(c.odd, c.oddAnswer));
    const auto r = rig(fake.port(), c.params);
    EXPECT_EQ(r.status, 502) << c.params << ' ' << c.odd;
    EXPECT_EQ(r.body, c.body + "\n") << c.params << ' ' << c.odd;

    fake.play(radio());
    EXPECT_EQ(reading(rig(fake.port()))["freq"], 7074000) << c.params << ' ' << c.odd;
    // A refusal or a late answer leaves the connection in step; after garbage it is replaced.
    EXPECT_EQ(fake.connections(), before + (c.keepsConnection ? 0 : 1)) << c.params << ' ' << c.odd;
  }
}

TEST(RigRoute, TheRadiosOwnModeNamesAreTakenAsTheyAre) {
  auto& fake = scripted();
  for (const std::string mode : {"D-STAR", "NXDN-N", ""}) {
    fake.play(radio("m", Answer{mode + "\n0\n"}));
    EXPECT_EQ(reading(rig(fake.port()))["mode"], mode);
  }
}

TEST(RigRoute, ASlowRadioIsWaitedForOnOneConnection) {
  using namespace std::chrono_literals;
  static auto& fake = *new ScriptedRig;  // its own: the host owes it answers long after this test
  fake.play(slowRadio("f", 2500ms));
  // Each request ends at its deadline; the next waits on for the same answer, and asks nothing.
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = rig(fake.port());
    EXPECT_EQ(r.body, "timeout\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  }
  fake.play(radio());
  EXPECT_EQ(reading(rig(fake.port()))["freq"], 7074000);  // the late answer read and dropped first
  EXPECT_EQ(fake.connections(), 1);

  // Silent: waited for on the one connection until it has owed an answer for 10 s; then the
  // connection is taken for dead and one new one opened.
  fake.play(radio("f", std::nullopt));
  const auto silentFrom = std::chrono::steady_clock::now();
  EXPECT_EQ(rig(fake.port()).body, "timeout\n");
  const int commands = fake.commands();
  while (std::chrono::steady_clock::now() - silentFrom < 9s) EXPECT_EQ(rig(fake.port()).body, "timeout\n");
  EXPECT_EQ(fake.connections(), 1);
  EXPECT_EQ(fake.commands(), commands);
  std::this_thread::sleep_until(silentFrom + 10500ms);
  fake.play(radio());
  EXPECT_EQ(reading(rig(fake.port()))["freq"], 7074000);
  EXPECT_EQ(fake.connections(), 2);
}

TEST(RigRoute, AConnectionClosedUnderTheRequestIsTriedOnceMore) {
  auto& fake = scripted();
  fake.play(radio("f", Answer{"hello\n"}));  // garbage: the route lets its kept connection go
  EXPECT_EQ(rig(fake.port()).status, 502);
  fake.play(radio());
  int before = fake.connections();
  fake.hangUp(1);
  EXPECT_EQ(reading(rig(fake.port(), "&freq=7074000"))["freq"], 7074000);
  EXPECT_EQ(fake.connections(), before + 2);

  // Only once: a second close in a row is the answer.
  fake.play(radio("f", Answer{"hello\n"}));
  EXPECT_EQ(rig(fake.port()).status, 502);
  fake.play(radio());
  before = fake.connections();
  fake.hangUp(2);
  const auto r = rig(fake.port());
  EXPECT_EQ(r.status, 502);
  EXPECT_TRUE(r.body.starts_with("unreachable: ")) << r.body;
  EXPECT_EQ(fake.connections(), before + 2);
  EXPECT_EQ(reading(rig(fake.port()))["freq"], 7074000);
}

TEST(RigRoute, RefusedRequestsSendNothing) {
  auto& fake = scripted();
  fake.play(radio());
  const std::string port = std::to_string(fake.port());
  struct Case {
    std::string query;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"host=8.8.8.8&port=" + port, 400, "bad host"},
      {"host=172.32.0.1&port=" + port, 400, "bad host"},
      {"host=localhost&port=" + port, 400, "bad host"},
      {"host=127.0.0.1&port=0", 400, "bad port"},
      {"host=127.0.0.1&port=65536", 400, "bad port"},
      {"host=127.0.0.1&port=45x", 400, "bad port"},
      {"port=" + port + "&freq=0", 400, "bad freq"},
      {"port=" + port + "&freq=144.3", 400, "bad freq"},
      {"port=" + port + "&freq=300000000001", 400, "bad freq"},
      {"port=" + port + "&mode=usb", 400, "bad mode"},
      {"port=" + port + "&mode=CW%0AF%201", 400, "bad mode"},
      {"port=" + port + "&freq=1&mode=ABCDEFGHIJKLM", 400, "bad mode"},
  };
  const int connections = fake.connections(), commands = fake.commands();
  for (const auto& c : cases) {
    const auto r = post(rigHost().port(), "/api/rig?" + c.query);
    EXPECT_EQ(r.status, c.status) << c.query;
    EXPECT_EQ(r.body, c.body + "\n") << c.query;
  }
  // The guard comes first: a forged origin or a missing marker reach nothing.
  const auto self = "127.0.0.1:" + std::to_string(rigHost().port());
  const auto target = "/api/rig?port=" + port + "&freq=144300000";
  const std::vector<Headers> forged = {{{"Host", self}, {"X-Kordel", "K"}, {"Origin", "http://evil.example"}},
                                       {{"Host", self}, {"Origin", "http://" + self}}};
  for (const auto& headers : forged) {
    const auto r = test::request(rigHost().port(), "POST", target, headers, {}, false);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, "forbidden\n");
  }
  EXPECT_EQ(fake.connections(), connections);
  EXPECT_EQ(fake.commands(), commands);
}

TEST(RigRoute, ConcurrentRequestsShareTheConnectionInTurn) {
  test::Rigctld rigctld;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const auto r = rig(rigctld.port(), t % 2 ? "&freq=" + std::to_string(144000000 + i) : std::string());
        // Each answer is whole: a frequency read back never mixes with another request's lines.
        if (r.status == 200 && nlohmann::json::parse(r.body)["freq"] >= 144000000) ++ok;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 40);
}
