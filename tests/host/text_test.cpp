// The shared text helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "text.h"

using namespace kordel;

// Accepts one optional sign and decimal digits only; "-0" reads as 0, while spaces, hex, fractions
// and values past INT64_MAX give nullopt.
TEST(ParseWhole, SignAndDigitsOnly) {
  const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases = {
      {"0", 0},          {"2237", 2237},     {"+12", 12},          {"-1", -1},       {"-0", 0},
      {"", std::nullopt}, {"+", std::nullopt}, {"+-1", std::nullopt}, {"1.5", std::nullopt}, {" 1", std::nullopt},
      {"1 ", std::nullopt}, {"0x10", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"9223372036854775807", INT64_MAX}};
  // Streaming the text names the failing input in the message.
  for (const auto& [text, want] : cases) EXPECT_EQ(parseWhole(text), want) << text;
}
