/*
 * Decides when the host should end from its heartbeat and goodbye stamps. watchdog polls that
 * decision once a second, and finish cleans the profile.
 */
#include "lifetime.h"

#include <climits>
#include <thread>

#include "profile.h"
#include "text.h"

namespace kordel {

std::int64_t idleLimit(const char* value) {
  const auto seconds = parseWhole(value ? value : "");
  // The bound keeps seconds times kSecond from overflowing; "30" gives 30,000,000,000 ns.
  if (!seconds || *seconds <= 0 || *seconds > INT64_MAX / kSecond) return kDefaultIdle;
  return *seconds * kSecond;
}

bool shouldStop(std::int64_t heartbeat, std::int64_t goodbye, std::int64_t now, std::int64_t idle) {
  if (goodbye > heartbeat && now - goodbye > kGoodbyeGrace) return true;
  return now - heartbeat > idle;
}

void watchdog(const Stamps& stamps, std::int64_t idle) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (shouldStop(stamps.heartbeat.load(), stamps.goodbye.load(), now(), idle)) return;
  }
}

void finish(const std::filesystem::path& profile) {
  std::this_thread::sleep_for(std::chrono::seconds(4));
  cleanData(profile);
}

}  // namespace kordel
