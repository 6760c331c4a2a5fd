/*
 * Strict decimal parsing of whole numbers and network ports, and conversion of paths to UTF-8
 * text.
 */
#include "text.h"

#include <charconv>
#include <climits>

namespace kordel {

std::optional<std::int64_t> parseWhole(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Digits only from here on: from_chars alone would take a second sign.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // A run of digits too large for 64 bits makes from_chars report out of range, so it reads as
  // none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // This also refuses "-9223372036854775808": the accepted range runs from -INT64_MAX to
  // INT64_MAX.
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  const auto value = static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

std::optional<std::uint16_t> parsePort(std::string_view text) {
  const auto port = parseWhole(text);
  // Port 0 is refused here.
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

std::string pathText(const std::filesystem::path& path) {
  // The UTF-8 code units are copied one by one into a plain std::string.
  const auto utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace kordel
