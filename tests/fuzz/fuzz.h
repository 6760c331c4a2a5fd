// What the fuzz targets share: the input cut into parts, and a check that stops the run with a
// message when a parser's answer breaks what it promises (libFuzzer keeps the input that did).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace kordel::fuzz {

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at each line feed into at most n parts; the last one keeps the rest.
inline std::vector<std::string_view> parts(std::string_view in, std::size_t n) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < n) {
    const auto lf = in.find('\n');
    if (lf == std::string_view::npos) break;
    out.push_back(in.substr(0, lf));
    in.remove_prefix(lf + 1);
  }
  out.push_back(in);
  while (out.size() < n) out.emplace_back();
  return out;
}

#define FUZZ_CHECK(cond)                                                             \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

}  // namespace kordel::fuzz
