// The keying engine and its routes, driven through a recording line setter that notes the
// monotonic time and levels of every Set.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "cw.h"
#include "recording_setter.h"
#include "service_client.h"

using namespace kordel;
using kordel::test::post;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using Levels = std::pair<bool, bool>;

std::string events(std::initializer_list<std::tuple<double, int, int>> list) {
  json out = json::array();
  for (const auto& [t, d, r] : list) out.push_back({{"t", t}, {"d", d}, {"r", r}});
  return out.dump();
}

// Generous: a loaded machine may take a while to schedule the run thread, and only a fault runs it out.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10000ms) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct CwHost : ::testing::Test {
  test::TestHost& host = *new test::TestHost;  // its server thread runs until the process ends
  std::shared_ptr<test::Recorder> recorder = std::make_shared<test::Recorder>();
  std::unique_ptr<Keyer> keyer;

  virtual KeyerHooks hooks() { return test::recordingHooks(recorder); }
  void SetUp() override {
    keyer = std::make_unique<Keyer>(hooks());
    addCwRoutes(host.routes, host.config, *keyer);
    host.start();
  }

  test::Response call(const std::string& target, const std::string& body = {}) {
    return post(host.port(), "/api/" + target, body);
  }
  json status() {
    const auto r = call("cw-status");
    EXPECT_EQ(r.status, 200);
    return json::parse(r.body);
  }
  bool idle() {
    return eventually([&] { return status()["busy"] == false; });
  }
  std::vector<Levels> levels(std::size_t from = 0) {
    std::vector<Levels> out;
    const auto sets = recorder->setsCopy();
    for (std::size_t i = from; i < sets.size(); ++i) out.emplace_back(sets[i].dtr, sets[i].rts);
    return out;
  }
  bool setsReach(std::size_t n) {
    return eventually([&] { return recorder->setCount() >= n; });
  }
};

}  // namespace

TEST_F(CwHost, StatusMembersInOrder) {
  const auto r = call("cw-status");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, "{\"busy\":false,\"err\":\"\",\"late\":0.0,\"open\":false}\n");
}

TEST_F(CwHost, PortNamesAndRestingLevels) {
  for (const char* bad : {"COM1234", "LPT1", "COM1%20", "%20COM1", "COM", "COMx", "COM-1", "COM1.5", "", "COM%0A1",
                          "CON1", "COM%C2%B9"}) {
    const auto r = call(std::string("cw-open?port=") + bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body, "ugyldigt portnavn\n") << bad;
  }
  EXPECT_TRUE(recorder->openedCopy().empty());

  EXPECT_EQ(call("cw-open?port=com5&d=1&r=0").status, 204);
  EXPECT_EQ(call("cw-open?port=CoM123&d=true&r=1").status, 204);  // "true" is not "1"
  EXPECT_EQ(call("cw-open?port=COM001").status, 204);
  EXPECT_EQ(recorder->openedCopy(), (std::vector<std::string>{"com5", "CoM123", "COM001"}));
  EXPECT_EQ(levels(), (std::vector<Levels>{{true, false}, {false, true}, {false, false}}))
      << "each open sets its resting levels at once, even when they repeat the last port's";
  EXPECT_EQ(recorder->closeCount(), 2);
  EXPECT_EQ(status()["open"], true);
  EXPECT_EQ(call("cw-close").status, 204);
  EXPECT_EQ(status()["open"], false);
  EXPECT_EQ(recorder->closeCount(), 3);
  EXPECT_EQ(call("cw-close").status, 204) << "closing a closed port is fine";
}

// Recording ports, except that COM9 cannot be opened.
struct CwHostCom9Missing : CwHost {
  KeyerHooks hooks() override {
    auto inner = test::recordingHooks(recorder);
    KeyerHooks h;
    h.openPort = [inner](const std::string& name, bool d, bool r) -> OpenedPort {
      if (name == "COM9") return {nullptr, "Adgang nægtet."};
      return inner.openPort(name, d, r);
    };
    return h;
  }
};

struct CwHostWithoutOpener : CwHost {
  KeyerHooks hooks() override { return {}; }
};

// The keyer's clock stands still until the test moves it, so which events have played at a given
// moment of a run does not hang on how quickly the machine schedules the run thread.
struct CwHostManualClock : CwHost {
  std::shared_ptr<test::ManualClock> clock;
  KeyerHooks hooks() override {
    auto h = CwHost::hooks();
    clock = test::useManualClock(h);
    return h;
  }
  // The origin of a run started now: 3 ms after the request.
  test::ManualClock::time_point origin() const { return clock->now() + 3ms; }
  // Moves the clock and leaves the run thread a moment to act on it (only a fault would).
  void holdsAt(test::ManualClock::time_point t, std::size_t sets) {
    clock->set(t);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder->setCount(), sets) << "nothing plays before its time";
  }
};

TEST_F(CwHostCom9Missing, FailedOpenLeavesNoPortOpen) {
  ASSERT_EQ(call("cw-open?port=COM1").status, 204);
  const auto r = call("cw-open?port=COM9&d=1");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Adgang nægtet.\n");
  EXPECT_EQ(recorder->closeCount(), 1) << "the first port was closed before trying";
  EXPECT_EQ(status()["open"], false);
  EXPECT_EQ(call("cw-play", "[]").body, "port ikke åbnet\n");
}

TEST_F(CwHostWithoutOpener, OpeningFails) {
  const auto r = call("cw-open?port=COM1");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "kun tilgængelig i Windows-versionen\n");
  EXPECT_EQ(status()["open"], false);
}

TEST_F(CwHost, PlayNeedsAPortAndExtendNeedsARun) {
  auto r = call("cw-play", events({{0, 1, 0}}));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, "port ikke åbnet\n");
  ASSERT_EQ(call("cw-open?port=COM1").status, 204);
  r = call("cw-play?extend=1", events({{0, 1, 0}}));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, "ikke i gang\n");
  EXPECT_EQ(recorder->setCount(), 1u) << "only the resting levels of the open";
}

TEST_F(CwHost, EventsPlayAtTheirTimesInListOrder) {
  ASSERT_EQ(call("cw-open?port=COM1").status, 204);
  const auto before = Clock::now();
  // The fourth event is due before the third: it is applied right after it, and late.
  ASSERT_EQ(call("cw-play", events({{0, 1, 0}, {20, 0, 0}, {40, 1, 1}, {10, 0, 1}, {60, 0, 0}, {65, 0, 0}})).status, 204);
  ASSERT_TRUE(idle());
  const auto sets = recorder->setsCopy();
  ASSERT_EQ(sets.size(), 6u) << "the resting levels and five changes; the repeat costs no port operation";
  EXPECT_EQ(levels(1), (std::vector<Levels>{{true, false}, {false, false}, {true, true}, {false, true}, {false, false}}));
  // The origin lies 3 ms after the request; no event is applied before its time.
  const double due[] = {0, 20, 40, 40, 60};
  for (int i = 0; i < 5; ++i)
    EXPECT_GE(sets[i + 1].at - before, 3ms + std::chrono::microseconds(static_cast<int>(due[i] * 1000))) << i;
  EXPECT_GE(status()["late"].get<double>(), 30.0) << "the out-of-order event came at least 30 ms after its time";
}

TEST_F(CwHostManualClock, ReplacingWhileBusyKeepsPlaceAndOrigin) {
  for (const char* extend : {"", "?extend=1"}) {
    ASSERT_EQ(call("cw-open?port=COM1").status, 204);
    const auto first = recorder->setCount();
    const auto start = origin();
    ASSERT_EQ(call("cw-play", events({{0, 1, 0}, {150, 0, 0}, {300, 1, 0}, {450, 0, 0}})).status, 204);
    clock->set(start + 150ms);
    ASSERT_TRUE(setsReach(first + 2));
    // The third event is already waiting when the list changes: the new list's third plays in its place.
    ASSERT_EQ(call(std::string("cw-play") + extend, events({{0, 1, 1}, {150, 0, 1}, {300, 1, 1}, {450, 0, 1}})).status,
              204);
    holdsAt(start + 290ms, first + 2);
    clock->set(start + 300ms);
    ASSERT_TRUE(setsReach(first + 3));
    holdsAt(start + 440ms, first + 3);
    // Had the replacement (sent at 150 ms) started a new origin, the last event would be due at 603 ms.
    clock->set(start + 450ms);
    ASSERT_TRUE(idle()) << "timed from the first list's origin, not from the replacement's arrival";
    EXPECT_EQ(levels(first), (std::vector<Levels>{{true, false}, {false, false}, {true, true}, {false, true}})) << extend;
  }
}

// An extension that comes after its first new event was due (the run was in its PTT tail) plays
// from its arrival with its own spacing, not crushed into a burst of overdue events.
TEST_F(CwHostManualClock, OverdueExtensionKeepsItsSpacing) {
  ASSERT_EQ(call("cw-open?port=COM1").status, 204);
  const auto start = origin();
  ASSERT_EQ(call("cw-play", events({{0, 1, 1}, {100, 0, 1}, {1000, 0, 0}})).status, 204);
  clock->set(start + 100ms);
  ASSERT_TRUE(setsReach(3));
  clock->set(start + 500ms);
  // The first two events again, then the new text timed from 100 ms: all of it is overdue.
  ASSERT_EQ(call("cw-play?extend=1", events({{0, 1, 1}, {100, 0, 1}, {100, 0, 1}, {160, 1, 1}, {220, 0, 1}, {270, 0, 0}}))
                .status,
            204);
  holdsAt(start + 559ms, 3);
  clock->set(start + 560ms);
  ASSERT_TRUE(setsReach(4));
  holdsAt(start + 619ms, 4);
  clock->set(start + 620ms);
  ASSERT_TRUE(setsReach(5));
  holdsAt(start + 669ms, 5);
  clock->set(start + 670ms);
  ASSERT_TRUE(idle());
  EXPECT_EQ(levels(1), (std::vector<Levels>{{true, true}, {false, true}, {true, true}, {false, true}, {false, false}}));
}

TEST_F(CwHostManualClock, ShorterReplacementEndsTheRunAndExtendThenFails) {
  ASSERT_EQ(call("cw-open?port=COM1").status, 204);
  const auto start = origin();
  ASSERT_EQ(call("cw-play", events({{0, 1, 0}, {100, 0, 0}, {200, 1, 0}, {300, 0, 0}})).status, 204);
  clock->set(start);
  ASSERT_TRUE(setsReach(2));
  // The old list's second event was waiting; the new list has none at that place: the run ends.
  ASSERT_EQ(call("cw-play?extend=1", events({{0, 1, 0}})).status, 204);
  ASSERT_TRUE(idle());
  EXPECT_EQ(levels(1), (std::vector<Levels>{{true, false}}));
  const auto r = call("cw-play?extend=1", events({{0, 1, 0}, {100, 0, 0}, {200, 1, 1}}));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, "ikke i gang\n");
  holdsAt(start + 1000ms, 2);  // the lines are untouched
}

TEST_F(CwHost, EmptyListEndsAtOnce) {
  ASSERT_EQ(call("cw-open?port=COM1").status, 204);
  for (const char* body : {"[]", "null", " null "}) {
    ASSERT_EQ(call("cw-play", body).status, 204) << body;
    EXPECT_EQ(status()["busy"], false) << body;
  }
  EXPECT_EQ(recorder->setCount(), 1u);
}

// Whichever way a port is closed (cw-close, another cw-open, the keyer's end), the lines are put
// at the resting levels last asked for first, even in the middle of a run.
TEST_F(CwHostManualClock, PortsAreClosedWithTheLinesAtRest) {
  const auto keyedThenClosed = [&](const std::function<void()>& close) {
    ASSERT_EQ(call("cw-open?port=COM1&d=0&r=1").status, 204);
    ASSERT_EQ(call("cw-stop?d=1&r=0").status, 204);  // the resting levels changed since the open
    const auto before = recorder->setCount();
    const auto start = origin();
    ASSERT_EQ(call("cw-play", events({{0, 0, 1}, {5000, 1, 0}})).status, 204);
    clock->set(start);
    ASSERT_TRUE(setsReach(before + 1));
    close();
    const auto sets = recorder->setsCopy();
    std::lock_guard lock(recorder->mutex);
    ASSERT_FALSE(recorder->setsAtClose.empty());
    const auto atClose = recorder->setsAtClose.back();
    ASSERT_GT(atClose, before + 1);
    EXPECT_EQ(Levels(sets[atClose - 1].dtr, sets[atClose - 1].rts), Levels(true, false)) << "the last levels before the close";
  };
  keyedThenClosed([&] { EXPECT_EQ(call("cw-close").status, 204); });
  keyedThenClosed([&] { EXPECT_EQ(call("cw-open?port=COM2").status, 204); });
  keyedThenClosed([&] { keyer.reset(); });
}

TEST_F(CwHost, StopSetsIdleLevelsAndSkipsRepeats) {
  EXPECT_EQ(call("cw-stop?d=1&r=0").status, 204) << "also with no port open";
  ASSERT_EQ(call("cw-open?port=COM1").status, 204);
  EXPECT_EQ(call("cw-stop?d=1&r=0").status, 204);
  EXPECT_EQ(call("cw-stop?d=1&r=0").status, 204);
  EXPECT_EQ(call("cw-stop?d=true&r=1").status, 204);
  EXPECT_EQ(levels(), (std::vector<Levels>{{false, false}, {true, false}, {false, true}}));
}

TEST_F(CwHostManualClock, StopEndsARunAndKeepsItsLateness) {
  ASSERT_EQ(call("cw-open?port=COM1").status, 204);
  const auto start = origin();
  ASSERT_EQ(call("cw-play", events({{30, 1, 0}, {0, 0, 0}, {40, 1, 1}, {5000, 0, 0}, {6000, 1, 0}})).status, 204);
  clock->set(start + 30ms);
  ASSERT_TRUE(setsReach(3));
  clock->set(start + 40ms);
  ASSERT_TRUE(setsReach(4));
  ASSERT_EQ(status()["busy"], true);
  const double late = status()["late"];
  EXPECT_EQ(late, 30.0) << "the second event was due at once and came after the first, at 30 ms";
  EXPECT_EQ(call("cw-stop?d=0&r=0").status, 204);
  EXPECT_EQ(status()["busy"], false) << "the run thread saw the stop while it slept, and the stop waited for it";
  EXPECT_EQ(status()["late"], late) << "kept after the stop";
  EXPECT_EQ(levels(1), (std::vector<Levels>{{true, false}, {false, false}, {true, true}, {false, false}}));
  holdsAt(start + 6000ms, 5);  // the stopped run plays nothing more
  ASSERT_EQ(call("cw-play", "[]").status, 204);
  EXPECT_EQ(status()["late"], 0.0) << "reset when the next run starts";
}

TEST_F(CwHostManualClock, OpeningAnotherPortStopsTheRunAndClosesTheFirst) {
  ASSERT_EQ(call("cw-open?port=COM1").status, 204);
  const auto start = origin();
  ASSERT_EQ(call("cw-play", events({{0, 1, 1}, {3000, 0, 0}})).status, 204);
  clock->set(start);
  ASSERT_TRUE(setsReach(2));
  ASSERT_EQ(call("cw-open?port=COM2&d=0&r=1").status, 204);
  EXPECT_EQ(recorder->closeCount(), 1);
  EXPECT_EQ(levels(1), (std::vector<Levels>{{true, true}, {false, false}, {false, true}}))
      << "the first port closed at its resting levels; the second got its own";
  const auto s = status();
  EXPECT_EQ(s["busy"], false);
  EXPECT_EQ(s["open"], true);
}

TEST_F(CwHost, LevelsAndBodies) {
  ASSERT_EQ(call("cw-open?port=COM1").status, 204);
  // Any non-zero level is on; other members are ignored; missing members and null read as 0.
  ASSERT_EQ(call("cw-play", R"([{"t":0,"d":2,"r":-1,"x":"y"},{"t":1,"d":0},{"t":2,"r":1,"d":null},null,
                                {"t":3.5,"d":9223372036854775807,"r":0}])")
                .status,
            204);
  ASSERT_TRUE(idle());
  EXPECT_EQ(levels(1), (std::vector<Levels>{{true, true}, {false, false}, {false, true}, {false, false}, {true, false}}));

  const std::vector<std::string> bad = {
      R"([{"t":0,"d":0.5}])",  R"([{"t":0,"d":1.0}])", R"([{"t":0,"r":1e0}])", R"([{"d":"1"}])",
      R"([{"d":true}])",       R"([{"t":"0"}])",       R"([{"d":9223372036854775808}])", R"([1])",
      R"({"t":0})",            "",                     "not json",             R"([{"t":0}] x)",
      R"([[{"t":0}]])"};
  for (const auto& body : bad) {
    const auto r = call("cw-play", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, "bad body\n") << body;
  }
  // The limits the page is written against, not the host's constants: a changed constant must show.
  std::string many = "[";
  for (int i = 0; i < 20000; ++i) many += i ? ",{}" : "{}";
  EXPECT_EQ(call("cw-play", many + "]").status, 204) << "20000 events are accepted";
  ASSERT_TRUE(idle());
  EXPECT_EQ(call("cw-play", many + ",{}]").body, "bad body\n") << "20001 are not";
  constexpr std::size_t fourMiB = 4 * 1024 * 1024;
  std::string longBody = "[" + std::string(fourMiB - 1, ' ') + "]";
  EXPECT_EQ(call("cw-play", longBody).body, "bad body\n") << "over 4 MiB, though valid JSON";
  EXPECT_EQ(call("cw-play", "[" + std::string(fourMiB - 2, ' ') + "]").status, 204) << "exactly 4 MiB";
}

TEST_F(CwHostManualClock, BadBodyLeavesTheRunPlaying) {
  ASSERT_EQ(call("cw-open?port=COM1").status, 204);
  const auto start = origin();
  ASSERT_EQ(call("cw-play", events({{0, 1, 0}, {200, 0, 0}})).status, 204);
  clock->set(start);
  ASSERT_TRUE(setsReach(2));
  EXPECT_EQ(call("cw-play?extend=1", R"([{"d":0.5}])").status, 400);
  EXPECT_EQ(status()["busy"], true);
  clock->set(start + 200ms);
  ASSERT_TRUE(idle());
  EXPECT_EQ(levels(1), (std::vector<Levels>{{true, false}, {false, false}}));
}

TEST_F(CwHost, LineErrorsAreReportedUntilTheNextOpen) {
  ASSERT_EQ(call("cw-open?port=COM1").status, 204);
  {
    std::lock_guard lock(recorder->mutex);
    recorder->failWith = "EscapeCommFunction fejlede: enheden findes ikke";
  }
  ASSERT_EQ(call("cw-play", events({{0, 1, 0}, {5, 0, 0}, {10, 1, 0}})).status, 204);
  ASSERT_TRUE(idle());
  EXPECT_EQ(recorder->setCount(), 4u) << "the run goes on";
  EXPECT_EQ(status()["err"], "EscapeCommFunction fejlede: enheden findes ikke");
  {
    std::lock_guard lock(recorder->mutex);
    recorder->failWith.clear();
  }
  EXPECT_EQ(call("cw-stop?d=0&r=0").status, 204);
  EXPECT_EQ(status()["err"], "EscapeCommFunction fejlede: enheden findes ikke") << "kept after a good Set";
  ASSERT_EQ(call("cw-open?port=COM1").status, 204);
  EXPECT_EQ(status()["err"], "");
}

TEST(CwEngine, FarFutureEventsWaitForAStop) {
  auto recorder = std::make_shared<test::Recorder>();
  Keyer keyer(test::recordingHooks(recorder));
  ASSERT_EQ(keyer.cwOpen("COM1", 0, 0), "");
  ASSERT_EQ(keyer.cwPlay({{1e300, 1, 1}, {-1e300, 1, 0}}, false), "");
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(keyer.cwStatus().busy);
  keyer.cwIdle(0, 1);
  EXPECT_FALSE(keyer.cwStatus().busy);
  EXPECT_EQ(recorder->setCount(), 2u) << "the resting levels and the idle levels only";
}
