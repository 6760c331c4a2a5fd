// The whole-number parser behind every port, level and the idle limit: an optional sign and
// digits, nothing else, in range. Held against a count done digit by digit.
#include <climits>
#include <string>

#include "fuzz.h"
#include "lifetime.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kordel;
  const auto text = fuzz::bytes(data, size);
  const auto value = parseWhole(text);

  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  bool valid = !digits.empty();
  unsigned __int128 magnitude = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      valid = false;
      break;
    }
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    if (magnitude > static_cast<unsigned __int128>(INT64_MAX)) valid = false;  // out of range
    if (!valid) break;
  }
  FUZZ_CHECK(value.has_value() == valid);
  if (value) FUZZ_CHECK(*value == (negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude)));

  // The idle limit from the same text: whole seconds above 0, else the default.
  const std::string env(text.substr(0, text.find('\0')));
  const auto idle = idleLimit(env.c_str());
  FUZZ_CHECK(idle > 0 && idle % kSecond == 0);
  return 0;
}
