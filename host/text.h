// Small text helpers that several units share: lenient whole-number parsing and paths as UTF-8.
// They depend on nothing else in the host, so any unit may use them without pulling in another.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kordel {

// A decimal whole number: an optional sign and digits, nothing else; none when out of range.
std::optional<std::int64_t> parseWhole(std::string_view text);

// A network port, 1 to 65535, as parseWhole reads it.
std::optional<std::uint16_t> parsePort(std::string_view text);

// A path as UTF-8 text, on every platform (Windows paths are wide internally).
std::string pathText(const std::filesystem::path& path);

}  // namespace kordel
