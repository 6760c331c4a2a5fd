// The keying engine and its routes, driven through a recording line setter that notes the
// monotonic time and levels of every Set.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <map>
#include <random>
#include <set>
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
  EXPECT_EQ(r.body,
            "{\"busy\":false,\"err\":\"\",\"late\":0.0,\"mine\":false,\"open\":false,\"own\":false,\"stops\":0}\n");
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
  // The first two events again, then the new text timed from 100 ms: all of it is overdue. The
  // reply says which events moved and by how much, so the page's next list keeps the move.
  const auto r = call("cw-play?extend=1", events({{0, 1, 1}, {100, 0, 1}, {100, 0, 1}, {160, 1, 1}, {220, 0, 1}, {270, 0, 0}}));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(json::parse(r.body), json::parse(R"({"from":2,"shift":400.0})"));
  // The next extension with the times the host applied: nothing moves again.
  ASSERT_EQ(call("cw-play?extend=1", events({{0, 1, 1}, {100, 0, 1}, {500, 0, 1}, {560, 1, 1}, {620, 0, 1}, {670, 0, 0}}))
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

// An unplugged adapter fails the next line operation: the run ends there, the resting levels are
// tried, the error stays in the status until the next open, and no list plays on the broken port.
// A level the port refused is not taken for set: the next stop sets it again.
TEST_F(CwHost, AFailedLineEndsTheRunAndIsNotTakenForSet) {
  ASSERT_EQ(call("cw-open?port=COM1").status, 204);
  const auto unplug = [&](const std::string& error) {
    std::lock_guard lock(recorder->mutex);
    recorder->failWith = error;
  };
  unplug("EscapeCommFunction fejlede: enheden findes ikke");
  ASSERT_EQ(call("cw-play", events({{0, 1, 0}, {5, 0, 0}, {10, 1, 0}, {5000, 0, 0}})).status, 204);
  ASSERT_TRUE(idle()) << "the run ends at the failure, not at its last event";
  EXPECT_EQ(levels(1), (std::vector<Levels>{{true, false}, {false, false}})) << "the failed event, then the resting levels tried";
  EXPECT_EQ(status()["err"], "EscapeCommFunction fejlede: enheden findes ikke");
  EXPECT_EQ(call("cw-play", events({{0, 1, 0}})).body, "porten svarer ikke; forbind den igen\n");
  const auto before = recorder->setCount();
  EXPECT_EQ(call("cw-stop?d=0&r=0").status, 204);
  EXPECT_EQ(recorder->setCount(), before + 1) << "Esc sets the resting levels again: the failed set was not remembered";
  unplug("");
  EXPECT_EQ(call("cw-stop?d=0&r=0").status, 204);
  EXPECT_EQ(recorder->setCount(), before + 2) << "and once more, now that the port takes it";
  EXPECT_EQ(call("cw-stop?d=0&r=0").status, 204);
  EXPECT_EQ(recorder->setCount(), before + 2) << "a level the port took is remembered";
  EXPECT_EQ(status()["err"], "EscapeCommFunction fejlede: enheden findes ikke") << "kept after a good Set";
  ASSERT_EQ(call("cw-open?port=COM1").status, 204);
  EXPECT_EQ(status()["err"], "");
  EXPECT_EQ(call("cw-play", "[]").status, 204);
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

// ---- windows: the deadman and the shared port ----

namespace {

// The engine as the page's windows use it, on a clock the test moves and with no watcher thread:
// the test runs the watcher's turns itself, so every decision is made at a known moment.
struct CwWindows : ::testing::Test {
  std::shared_ptr<test::Recorder> recorder = std::make_shared<test::Recorder>();
  std::shared_ptr<test::ManualClock> clock;
  std::unique_ptr<Keyer> keyer;

  void SetUp() override {
    auto hooks = test::recordingHooks(recorder);
    clock = test::useManualClock(hooks);
    hooks.watchEvery = 0ms;
    keyer = std::make_unique<Keyer>(hooks);
  }
  void after(std::chrono::milliseconds ms) {
    clock->set(clock->now() + ms);
    keyer->cwWatch();
  }
  // The levels the lines have now: the last ones the port took.
  std::optional<Levels> lines() {
    const auto sets = recorder->setsCopy();
    for (auto it = sets.rbegin(); it != sets.rend(); ++it)
      if (!it->failed) return Levels(it->dtr, it->rts);
    return std::nullopt;
  }
  // A run that keys at once and would hold the key for an hour.
  std::string keyLong(const WindowId& w) { return keyer->cwPlayFor(w, {{0, 1, 1}, {3.6e6, 0, 0}}, false).error; }
  bool keyed() {
    return eventually([&] { return lines() == Levels(true, true); });
  }
};

}  // namespace

TEST_F(CwWindows, ASilentWindowsRunEndsAtRestAndOnlyItsOwnHeartbeatKeepsItAlive) {
  ASSERT_EQ(keyer->cwOpen("COM1", 0, 0, "A"), "");
  ASSERT_EQ(keyer->cwOpen("COM1", 0, 0, "B"), "");
  ASSERT_EQ(keyLong("A"), "");
  clock->set(clock->now() + 3ms);
  ASSERT_TRUE(keyed());
  // B polls every half second; A is heard last at the start. At exactly 2 s A still counts as heard.
  for (int i = 0; i < 4; ++i) {
    after(500ms);
    keyer->cwStatus("B");
  }
  EXPECT_TRUE(keyer->cwStatus().busy) << "2 s of silence is still within the limit";
  after(1ms);
  EXPECT_EQ(lines(), Levels(false, false)) << "past 2 s both lines rest at once; B's heartbeat does not keep A's run";
  EXPECT_TRUE(eventually([&] { return !keyer->cwStatus().busy; })) << "and the run ends";
  EXPECT_EQ(recorder->closeCount(), 0) << "B still uses the port";
  EXPECT_FALSE(keyer->cwStatus("A").mine) << "A has lost its place at the port";
  // A heard often enough keeps its run, however long.
  ASSERT_EQ(keyer->cwOpen("COM1", 0, 0, "A"), "");
  ASSERT_EQ(keyLong("A"), "");
  clock->set(clock->now() + 3ms);
  ASSERT_TRUE(keyed());
  for (int i = 0; i < 10; ++i) {
    after(1900ms);
    keyer->cwStatus("A");
    keyer->cwStatus("B");
  }
  EXPECT_TRUE(keyer->cwStatus("A").own);
  // Both silent: the run ends and the last window's silence closes the port, lines at rest.
  after(2001ms);
  EXPECT_FALSE(keyer->cwStatus().open);
  EXPECT_EQ(recorder->closeCount(), 1);
  EXPECT_EQ(lines(), Levels(false, false));
}

// Found by hand once: a list sent in the moment after the deadman, while the stopped run's thread
// was still finishing its turn, replaced that run's list and vanished with it, though taken.
TEST_F(CwWindows, AMessageRightAfterTheDeadmanPlays) {
  ASSERT_EQ(keyer->cwOpen("COM1", 0, 0, "A"), "");
  ASSERT_EQ(keyer->cwOpen("COM1", 0, 0, "B"), "");
  ASSERT_EQ(keyLong("A"), "");
  clock->set(clock->now() + 3ms);
  ASSERT_TRUE(keyed());
  clock->set(clock->now() + 1s);
  keyer->cwStatus("B");
  after(1001ms);  // A silent past the limit: its run ends, B still heard
  ASSERT_EQ(lines(), Levels(false, false));
  ASSERT_EQ(keyLong("B"), "");
  clock->set(clock->now() + 3ms);
  EXPECT_TRUE(keyed()) << "B's message is keyed";
  EXPECT_TRUE(keyer->cwStatus("B").own);
}

// A window the deadman let go of keys nothing more at the port another window keeps open: the
// rest of its hung message (an extension, or the same text anew) would go out seconds after the
// stop. Only connecting again makes it a user of the port.
TEST_F(CwWindows, AWindowLetGoOfByTheDeadmanKeysNothingMore) {
  ASSERT_EQ(keyer->cwOpen("COM1", 0, 0, "A"), "");
  ASSERT_EQ(keyer->cwOpen("COM1", 0, 0, "B"), "");
  ASSERT_EQ(keyLong("A"), "");
  clock->set(clock->now() + 3ms);
  ASSERT_TRUE(keyed());
  clock->set(clock->now() + 1s);
  keyer->cwStatus("B");
  after(1001ms);
  ASSERT_TRUE(eventually([&] { return !keyer->cwStatus("B").busy; }));
  const auto setsBefore = recorder->setCount();
  for (const bool extend : {true, false})
    EXPECT_EQ(keyer->cwPlayFor("A", {{0, 1, 1}, {3.6e6, 0, 0}}, extend).error, kPortNotOpen) << extend;
  clock->set(clock->now() + 10ms);
  EXPECT_FALSE(keyer->cwStatus("B").busy);
  EXPECT_EQ(recorder->setCount(), setsBefore) << "nothing keyed";
  EXPECT_EQ(lines(), Levels(false, false));
  ASSERT_EQ(keyer->cwOpen("COM1", 0, 0, "A"), "");
  EXPECT_EQ(keyLong("A"), "") << "connected again, A sends";
}

TEST_F(CwWindows, TheSecondWindowSharesThePortAndItsLeavingClosesNothing) {
  ASSERT_EQ(keyer->cwOpen("COM1", 0, 0, "A"), "");
  ASSERT_EQ(keyLong("A"), "");
  clock->set(clock->now() + 3ms);
  ASSERT_TRUE(keyed());
  const auto setsBefore = recorder->setCount();
  ASSERT_EQ(keyer->cwOpen("com1", 1, 0, "B"), "") << "the same port in another letter case";
  EXPECT_EQ(recorder->openedCopy().size(), 1u) << "not opened again";
  EXPECT_EQ(recorder->setCount(), setsBefore) << "no levels into A's message";
  EXPECT_TRUE(keyer->cwStatus("A").own);
  EXPECT_TRUE(keyer->cwStatus("B").mine);
  EXPECT_EQ(keyer->cwOpen("COM2", 0, 0, "B"), kPortTaken) << "nor closed for another port under A";
  EXPECT_EQ(recorder->closeCount(), 0);
  keyer->cwClose("B");
  EXPECT_TRUE(keyer->cwStatus("A").own) << "B's leaving ends neither A's run nor the port";
  EXPECT_EQ(recorder->closeCount(), 0);
  keyer->cwIdle(0, 0, "A");
  ASSERT_EQ(keyer->cwPlayFor("A", {{0, 1, 0}}, false).error, "") << "A's next message is keyed";
  clock->set(clock->now() + 3ms);
  ASSERT_TRUE(eventually([&] { return lines() == Levels(true, false); }));
  keyer->cwClose("A");
  EXPECT_EQ(recorder->closeCount(), 1) << "the last window closes it";
  EXPECT_EQ(lines(), Levels(false, false)) << "at rest";
}

// One message at a time at the port: another window's list is refused, not interleaved, and only
// the operator's stop (all) ends another window's run; the player's own stop leaves it alone.
TEST_F(CwWindows, AnotherWindowsMessageIsRefusedAndOnlyTheOperatorsStopEndsIt) {
  ASSERT_EQ(keyer->cwOpen("COM1", 0, 0, "A"), "");
  ASSERT_EQ(keyer->cwOpen("COM1", 0, 0, "B"), "");
  ASSERT_EQ(keyLong("A"), "");
  clock->set(clock->now() + 3ms);
  ASSERT_TRUE(keyed());
  for (const bool extend : {false, true})
    EXPECT_EQ(keyer->cwPlayFor("B", {{0, 0, 1}}, extend).error, kOtherWindowPlays) << extend;
  keyer->cwIdle(0, 0, "B");
  EXPECT_TRUE(keyer->cwStatus("A").own) << "B's player ending its own run does not touch A's";
  EXPECT_EQ(lines(), Levels(true, true));
  const auto stops = keyer->cwStatus("A").stops;
  keyer->cwIdle(0, 0, "B", true);
  const auto st = keyer->cwStatus("A");
  EXPECT_FALSE(st.busy) << "Esc in B stops A's message";
  EXPECT_EQ(st.stops, stops + 1) << "and A learns of it";
  EXPECT_EQ(lines(), Levels(false, false));
  EXPECT_EQ(keyer->cwPlayFor("B", {{0, 0, 1}}, false).error, "") << "then B may send";
}

// A window learns of the stops other windows made, never of its own: Esc (which stops the shared
// port whatever plays) followed at once by a macro must not have the window take its own Esc for
// another window's and end the new message.
TEST_F(CwWindows, AWindowCountsOnlyTheStopsOfOtherWindows) {
  ASSERT_EQ(keyer->cwOpen("COM1", 0, 0, "A"), "");
  ASSERT_EQ(keyer->cwOpen("COM1", 0, 0, "B"), "");
  const auto a = keyer->cwStatus("A").stops;
  const auto b = keyer->cwStatus("B").stops;
  keyer->cwIdle(0, 0, "A", true);
  keyer->cwIdle(0, 0, "A", true);
  EXPECT_EQ(keyer->cwStatus("A").stops, a) << "A's own stops";
  EXPECT_EQ(keyer->cwStatus("B").stops, b + 2) << "B sees A's";
  keyer->cwIdle(0, 0, "B", true);
  EXPECT_EQ(keyer->cwStatus("A").stops, a + 1);
  EXPECT_EQ(keyer->cwStatus("B").stops, b + 2);
  keyer->cwIdle(0, 0, "A");
  EXPECT_EQ(keyer->cwStatus("B").stops, b + 2) << "a player's own rest is no operator's stop";
}

// An unplugged adapter behind an idle port is found by the watcher, not at the next message.
TEST_F(CwWindows, AnIdlePortThatWentAwayIsNoticed) {
  ASSERT_EQ(keyer->cwOpen("COM1", 0, 0, "A"), "");
  after(100ms);
  EXPECT_EQ(keyer->cwStatus("A").err, "");
  {
    std::lock_guard lock(recorder->mutex);
    recorder->failWith = "TIOCMGET fejlede: Input/output error";
  }
  after(100ms);
  EXPECT_EQ(keyer->cwStatus("A").err, "TIOCMGET fejlede: Input/output error");
  EXPECT_EQ(keyLong("A"), kPortFailed);
  {
    std::lock_guard lock(recorder->mutex);
    recorder->failWith.clear();
  }
  ASSERT_EQ(keyer->cwOpen("COM1", 0, 0, "A"), "") << "connecting again is the operator's choice";
  EXPECT_EQ(recorder->openedCopy().size(), 2u) << "a failed port is opened anew";
  EXPECT_EQ(keyer->cwStatus("A").err, "");
}

TEST_F(CwHost, WindowNamesAreCheckedOnEveryRoute) {
  for (const char* route : {"cw-open?port=COM1", "cw-close", "cw-stop", "cw-play", "cw-status"}) {
    for (const char* bad : {"", "a b", "ø", "x/y", "0123456789012345678901234567890123456789012345678901234567890123456789"}) {
      const auto r = test::request(host.port(), "POST", std::string("/api/") + route,
                                   {{"X-Kordel", "K"}, {"X-Kordel-Window", bad}}, "[]");
      EXPECT_EQ(r.status, 400) << route << " " << bad;
      EXPECT_EQ(r.body, "bad window\n") << route << " " << bad;
    }
  }
  EXPECT_TRUE(recorder->openedCopy().empty());
  const auto r = test::request(host.port(), "POST", "/api/cw-open?port=COM1", {{"X-Kordel", "K"}, {"X-Kordel-Window", "a1-B_2"}});
  EXPECT_EQ(r.status, 204);
  const auto st = test::request(host.port(), "POST", "/api/cw-status", {{"X-Kordel", "K"}, {"X-Kordel-Window", "a1-B_2"}});
  EXPECT_EQ(json::parse(st.body)["mine"], true);
  EXPECT_EQ(status()["mine"], false) << "a request without a name is another client";
}

// ---- random window stories against the real engine ----
//
// Two windows open, send, poll, fall silent, close and lose the port in random order, on a clock
// the story moves. After every step: not playing means both lines at the resting levels (each
// list ends there too, as the page's do); the port is closed only when no window uses it any
// more; and no run plays on past its window's silence by more than the limit. A failing story
// prints its seed and its steps.

namespace {

struct WindowStory {
  std::mt19937 rng;
  std::shared_ptr<test::Recorder> recorder = std::make_shared<test::Recorder>();
  std::shared_ptr<test::ManualClock> clock;
  std::unique_ptr<Keyer> keyer;
  std::vector<std::string> steps;

  // The model: who uses the port, when each window was heard, whose run plays, the resting levels.
  std::set<WindowId> users;
  std::map<WindowId, test::ManualClock::time_point> heard;
  std::optional<WindowId> owner;
  std::string portName;
  std::optional<test::ManualClock::time_point> shortRunEnds;
  Levels rest{false, false};
  bool unplugged = false;

  explicit WindowStory(unsigned seed) : rng(seed) {
    auto hooks = test::recordingHooks(recorder);
    clock = test::useManualClock(hooks);
    hooks.watchEvery = 0ms;
    keyer = std::make_unique<Keyer>(hooks);
  }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  std::string failure() const {
    std::string out;
    for (const auto& s : steps) out += "  " + s + "\n";
    return out;
  }
  bool failed() { return !keyer->cwStatus().err.empty(); }
  Levels lines() {
    const auto sets = recorder->setsCopy();
    for (auto it = sets.rbegin(); it != sets.rend(); ++it)
      if (!it->failed) return {it->dtr, it->rts};
    return {false, false};
  }
  void hear(const WindowId& w) { heard[w] = clock->now(); }
  bool silent(const WindowId& w) { return clock->now() - heard[w] > 2000ms; }

  // One random step, then the invariants. False once one does not hold.
  bool step() {
    const WindowId w = pick(2) ? "A" : "B";
    const WindowId other = w == "A" ? "B" : "A";
    const int closesBefore = recorder->closeCount();
    bool closeAllowed = false;
    bool stopped = false;
    switch (pick(8)) {
      case 0: {  // open, now and then another port
        const bool d = pick(2), r = pick(2);
        const std::string name = pick(5) ? "COM1" : "COM2";
        steps.push_back(w + " opens " + name + " resting at " + std::to_string(d) + std::to_string(r));
        const bool portFailed = failed();
        const bool otherUses = users.count(other) > 0;
        closeAllowed = !otherUses || portFailed;
        const bool wasBusy = keyer->cwStatus().busy;
        const auto error = keyer->cwOpen(name, d, r, w);
        hear(w);
        if (!error.empty()) break;
        const bool joined = otherUses && !portFailed && name == portName;
        users.insert(w);
        if (!joined) {
          portName = name;
          owner.reset();
          rest = {d, r};
        } else if (!wasBusy) {
          rest = {d, r};
        }
        break;
      }
      case 1: {  // a long message or a short one, ending at rest like the page's
        const bool longRun = pick(2);
        steps.push_back(w + (longRun ? " sends a long message" : " sends a short one"));
        std::vector<cwEvent> list = {{0, 1, 1}, {longRun ? 3.6e6 : 5.0, rest.first, rest.second}};
        const bool busy = keyer->cwStatus().busy;
        const auto error = keyer->cwPlayFor(w, list, false).error;
        hear(w);
        if (error.empty() && !busy) {
          owner = w;
          shortRunEnds.reset();
          if (!longRun) shortRunEnds = clock->now() + 8ms;
        }
        if (busy && owner != w && error != kOtherWindowPlays) {
          steps.push_back("! interleaved with another window's message: " + error);
          return false;
        }
        // A long message taken is a message playing (a list must not vanish into a dying run).
        if (error.empty() && longRun && !unplugged && !keyer->cwStatus().busy) {
          steps.push_back("! the message was taken but does not play");
          return false;
        }
        break;
      }
      case 2:
        steps.push_back(w + " polls");
        keyer->cwStatus(w);
        hear(w);
        break;
      case 3: case 4: {  // time passes; the watcher looks
        const auto ms = std::chrono::milliseconds(pick(2600));
        steps.push_back(std::to_string(ms.count()) + " ms pass");
        clock->set(clock->now() + ms);
        // A short run now due plays out before the watcher looks, as it would on a real clock.
        if (shortRunEnds && clock->now() >= *shortRunEnds)
          eventually([&] { return !keyer->cwStatus().busy; }, 1000ms);
        keyer->cwWatch();
        for (auto it = users.begin(); it != users.end();) it = silent(*it) ? users.erase(it) : std::next(it);
        closeAllowed = users.empty();
        if (owner && silent(*owner)) stopped = true;
        break;
      }
      case 5:
        steps.push_back(w + " closes");
        keyer->cwClose(w);
        users.erase(w);
        heard.erase(w);
        closeAllowed = users.empty();
        if (owner == w) stopped = true;
        break;
      case 6: {
        const bool all = pick(2);
        const bool d = pick(2), r = pick(2);
        steps.push_back(w + (all ? " presses Esc, resting at " : " ends its run, resting at ") + std::to_string(d) +
                        std::to_string(r));
        const bool othersRun = keyer->cwStatus().busy && owner != w;
        keyer->cwIdle(d, r, w, all);
        hear(w);
        if (all || !othersRun) {
          rest = {d, r};
          stopped = true;
        }
        break;
      }
      default: {
        unplugged = !unplugged;
        steps.push_back(unplugged ? "the adapter is pulled" : "the adapter is back");
        std::lock_guard lock(recorder->mutex);
        recorder->failWith = unplugged ? "EscapeCommFunction fejlede" : "";
        break;
      }
    }
    const bool closed = recorder->closeCount() != closesBefore;
    if (closed && !closeAllowed) {
      steps.push_back("! the port was closed while a window used it");
      return false;
    }
    if ((stopped || !keyer->cwStatus().open) && !eventually([&] { return !keyer->cwStatus().busy; }, 1000ms)) {
      steps.push_back("! a stopped run still plays");
      return false;
    }
    const auto st = keyer->cwStatus();
    if (st.busy && owner && silent(*owner)) {
      steps.push_back("! a run outlived its window's silence");
      return false;
    }
    if (stopped && !unplugged && (st.open || closed) && lines() != rest) {
      steps.push_back("! the lines are not at rest after the stop");
      return false;
    }
    return true;
  }
};

}  // namespace

TEST(CwWindowStories, TheLinesRestAndThePortStaysWhileUsed) {
  constexpr int kStories = 150, kSteps = 30;
  for (int seed = 1; seed <= kStories; ++seed) {
    WindowStory story(seed);
    for (int i = 0; i < kSteps; ++i) ASSERT_TRUE(story.step()) << "seed " << seed << ":\n" << story.failure();
  }
}
