// When the host ends: the idle limit, the watchdog's decision and the finishing step.
#pragma once
#include <cstdint>
#include <filesystem>

#include "app.h"

namespace kordel {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kDefaultIdle = 150 * kSecond;
constexpr std::int64_t kGoodbyeGrace = 8 * kSecond;

// KORDEL_IDLE_SECONDS: an optional sign and decimal digits, greater than 0; else 150 s.
std::int64_t idleLimit(const char* value);

// True when the page said goodbye more than 8 s ago without coming back, or when no
// heartbeat came for longer than the idle limit. Both tests are strict.
bool shouldStop(std::int64_t heartbeat, std::int64_t goodbye, std::int64_t now, std::int64_t idle);

// Polls once a second until shouldStop.
void watchdog(const Stamps& stamps, std::int64_t idle);

// Waits 4 s (the server keeps answering), then prunes the profile folder once more.
void finish(const std::filesystem::path& profile);

}  // namespace kordel
