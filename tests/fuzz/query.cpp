// Query parsing and percent-decoding: a name on the first line, the raw query after it. The
// answer is held against a decoder written the plain way, and the guard reads headers from the
// same bytes without tripping.
#include <string>

#include "fuzz.h"
#include "guard.h"
#include "http.h"

namespace {

int hex(char c) {
  const std::string digits = "0123456789abcdef";
  const auto at = digits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

std::string decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) << 4 | hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The first pair whose decoded name matches, the plain way.
std::optional<std::string> lookUp(std::string_view query, std::string_view name) {
  std::size_t start = 0;
  while (start < query.size()) {
    auto end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const auto pair = query.substr(start, end - start);
    const auto eq = pair.find('=');
    if (decode(pair.substr(0, eq)) == name) return eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1));
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kordel;
  const auto in = fuzz::parts(fuzz::bytes(data, size), 3);
  const auto name = in[0], query = in[1];
  const auto value = queryValue(query, name);
  FUZZ_CHECK(value == lookUp(query, name));
  FUZZ_CHECK(queryFlag(query, name) == (value == "1"));

  // The same bytes as a request's headers, one "name: value" a line.
  Request req;
  req.method = std::string(name);
  req.query = std::string(query);
  for (auto rest = in[2]; !rest.empty();) {
    const auto line = fuzz::parts(rest, 2);
    const auto colon = line[0].find(':');
    req.headers.emplace_back(std::string(line[0].substr(0, colon)),
                             colon == std::string_view::npos ? "" : std::string(line[0].substr(colon + 1)));
    if (line[1].size() >= rest.size()) break;
    rest = line[1];
  }
  Config config;
  const bool passed = guard(req, config);
  FUZZ_CHECK(!passed || (req.method == "POST" && req.header(kMarkerHeader) == std::string(kMarker)));
  return 0;
}
