/*
 * Tests the host's lifetime and launch helpers as plain functions fed with values. Idle limit and
 * listen port are parsed from optional text, where null means unset. The watchdog's stop decision
 * comes from heartbeat, goodbye and current time stamps. Other tests cover pruning the browser
 * data folder, and building and starting a browser from candidate paths. Each helper gets its
 * inputs directly: strings, a lookup lambda for variables, and a start callback that only records.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "client.h"
#include "service_client.h"
#include "launch.h"
#include "lifetime.h"
#include "profile.h"

using namespace kordel;
namespace fs = std::filesystem;

// Only a whole decimal number, with an optional leading plus, that is above zero and fits is
// taken. Anything else falls back to 150 seconds: null, empty, zero, negative, a suffix, spaces, a
// fraction or an overflowing figure. For example "30" gives 30 * kSecond, and "30s" gives 150 *
// kSecond.
TEST(IdleLimit, ParsesWholePositiveSecondsOnly) {
  const struct { const char* value; std::int64_t seconds; } cases[] = {
      {"30", 30}, {"+30", 30}, {"1", 1}, {nullptr, 150}, {"", 150}, {"0", 150}, {"-5", 150},
      {"30s", 150}, {" 30", 150}, {"30 ", 150}, {"3.5", 150}, {"+", 150}, {"99999999999999999999", 150},
  };
  for (auto c : cases) EXPECT_EQ(idleLimit(c.value), c.seconds * kSecond) << (c.value ? c.value : "(unset)");
}

// Both ends of the valid range, 1 and 65535, are accepted. Zero, 65536, a negative, trailing junk
// or a leading space all give the fixed port 47831.
TEST(ListenPort, TheFixedPortUnlessATestSetsAnother) {
  const struct { const char* value; std::uint16_t port; } cases[] = {
      {nullptr, 47831}, {"", 47831}, {"51234", 51234}, {"1", 1}, {"65535", 65535},
      {"0", 47831}, {"65536", 47831}, {"-1", 47831}, {"5123x", 47831}, {" 5123", 47831},
  };
  for (auto c : cases) EXPECT_EQ(listenPort(c.value), c.port) << (c.value ? c.value : "(unset)");
  // The page address is the numeric loopback host with the port and a trailing slash.
  EXPECT_EQ(pageAddress(51234), "http://127.0.0.1:51234/");
}

TEST(Watchdog, StopsStrictlyAfterGoodbyeGraceOrIdleLimit) {
  // Arguments are last heartbeat, goodbye stamp, now and idle limit. With heartbeat h and goodbye
  // h+1, now = h+1+8 s is not yet a stop and one tick later is. A goodbye of 0 means none, so only
  // the idle limit counts: h+idle keeps running and h+idle+1 stops.
  const std::int64_t idle = 150 * kSecond, h = 1000 * kSecond;
  // goodbye after the last heartbeat
  EXPECT_FALSE(shouldStop(h, h + 1, h + 1 + 8 * kSecond, idle));      // exactly 8 s: not yet
  EXPECT_TRUE(shouldStop(h, h + 1, h + 1 + 8 * kSecond + 1, idle));   // just past 8 s
  // a heartbeat after the goodbye cancels it
  EXPECT_FALSE(shouldStop(h + 2, h + 1, h + 60 * kSecond, idle));
  // equal stamps are no goodbye (strictly later only)
  EXPECT_FALSE(shouldStop(h, h, h + 60 * kSecond, idle));
  // idle limit
  EXPECT_FALSE(shouldStop(h, 0, h + idle, idle));
  EXPECT_TRUE(shouldStop(h, 0, h + idle + 1, idle));
}

// Only Local State and the Local Storage and IndexedDB trees under Default survive, with their
// contents. Cache and GrShaderCache go entirely.
TEST(CleanData, KeepsStoredDataAndPreferencesOnly) {
  const fs::path root = test::tempFolder("prune");  // its own: test runs of other build folders may run beside it
  for (auto p : {"Default/Local Storage/leveldb", "Default/IndexedDB", "Default/Cache/Cache_Data", "GrShaderCache/x"})
    fs::create_directories(root / p);
  std::ofstream(root / "Local State") << "{}";
  std::ofstream(root / "Default/Local Storage/leveldb/000003.log") << "log";
  cleanData(root);
  std::set<std::string> left;
  // Relative generic strings make the expected names use forward slashes on every platform.
  for (auto& e : fs::recursive_directory_iterator(root)) left.insert(fs::relative(e.path(), root).generic_string());
  EXPECT_EQ(left, (std::set<std::string>{"Default", "Default/IndexedDB", "Default/Local Storage",
                                         "Default/Local Storage/leveldb", "Default/Local Storage/leveldb/000003.log",
                                         "Local State"}));
  fs::remove_all(root);
}

// Neither a missing root nor a missing Default may throw. Even with no Default, other folders
// under the root are removed, as junk shows.
TEST(CleanData, MissingFolderOrDefaultIsQuiet) {
  const fs::path root = test::tempFolder("prune-missing");
  fs::remove_all(root);
  cleanData(root);  // no folder at all
  fs::create_directories(root / "junk");
  cleanData(root);  // no Default
  EXPECT_FALSE(fs::exists(root / "junk"));
  fs::remove_all(root);
}

// Fifteen arguments in a fixed order: the data folder comes first and the app address second, and
// both are built from the values passed in.
TEST(Launch, BrowserArgumentsInOrder) {
  const auto args = browserArguments("/x/Kordel-Data", pageAddress(kListenPort));
  ASSERT_EQ(args.size(), 15u);
  EXPECT_EQ(args[0], "--user-data-dir=/x/Kordel-Data");
  EXPECT_EQ(args[1], "--app=http://127.0.0.1:47831/");
  EXPECT_EQ(args[2], "--window-size=1180,820");
  EXPECT_EQ(args[10], "--disable-background-timer-throttling");
  EXPECT_EQ(args[14], "--disable-features=OptimizationGuideModelDownloading,OptimizationHints,msEdgeShopping,EdgeEnhanceImages");
}

// ProgramFiles(x86) is set but empty, and gives no candidate. The trailing backslash of
// ProgramFiles is not doubled. The order is Edge then Chrome under ProgramFiles, then Chrome under
// LocalAppData.
TEST(Launch, WindowsCandidatesSkipUnsetAndNormalise) {
  std::map<std::string, std::string> vars = {{"ProgramFiles", "C:\\Program Files\\"}, {"ProgramFiles(x86)", ""},
                                             {"LocalAppData", "C:\\Users\\ø\\AppData\\Local"}};
  // Lookups are answered from vars, with nullopt for names it lacks.
  auto env = [&](const char* n) -> std::optional<std::string> {
    auto it = vars.find(n);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(windowsBrowsers(env, '\\'), (std::vector<std::string>{
                                            "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
                                            "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                                            "C:\\Users\\ø\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe",
                                        }));
}

// startFirst goes through candidates in order, skipping paths that do not exist. It calls the
// start callback and returns true at the first start that succeeds.
TEST(Launch, StartsFirstExistingCandidateThatStarts) {
  const fs::path root = test::tempFolder("launch");
  fs::create_directories(root / "pf/Microsoft/Edge/Application");
  fs::create_directories(root / "local/Google/Chrome/Application");
  std::ofstream(root / "pf/Microsoft/Edge/Application/msedge.exe") << "";
  std::ofstream(root / "local/Google/Chrome/Application/chrome.exe") << "";
  std::map<std::string, std::string> vars = {{"ProgramFiles", (root / "pf").string()},
                                             {"LocalAppData", (root / "local").string()}};
  auto env = [&](const char* n) -> std::optional<std::string> {
    auto it = vars.find(n);
    return it == vars.end() ? std::nullopt : std::optional(it->second);
  };
  // The '/' separator makes the joined candidates match the temporary folder's paths.
  auto candidates = [&] {
    std::vector<fs::path> out;
    for (auto& s : windowsBrowsers(env, '/')) out.emplace_back(s);
    return out;
  };
  std::vector<fs::path> started;
  // This callback records each path it is handed and reports every start as successful.
  auto record = [&](const fs::path& p, const std::vector<std::string>&) { started.push_back(p); return true; };
  // ProgramFiles(x86) unset, Edge only under ProgramFiles: that Edge.
  EXPECT_TRUE(startFirst(candidates(), {}, record));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], root / "pf/Microsoft/Edge/Application/msedge.exe");
  // No Edge: Chrome under LocalAppData. A start that fails moves on to the next one.
  fs::remove_all(root / "pf/Microsoft");
  started.clear();
  EXPECT_TRUE(startFirst(candidates(), {}, record));
  EXPECT_EQ(started.at(0), root / "local/Google/Chrome/Application/chrome.exe");
  // When every start fails, startFirst returns false.
  EXPECT_FALSE(startFirst(candidates(), {}, [](auto&, auto&) { return false; }));
  fs::remove_all(root);
}
