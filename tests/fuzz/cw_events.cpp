// The cw-play body: a JSON list of key events. Whatever the bytes, the answer is a list of at
// most 20,000 events with whole-number levels, or none; a list is read back from what it holds.
#include <cmath>
#include <nlohmann/json.hpp>

#include "cw.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kordel;
  const auto body = fuzz::bytes(data, size);
  const auto events = decodeEvents(body);
  if (!events) return 0;
  FUZZ_CHECK(events->size() <= kMaxEvents);
  nlohmann::json again = nlohmann::json::array();
  for (const auto& e : *events) {
    FUZZ_CHECK(std::isfinite(e.t));
    again.push_back({{"t", e.t}, {"d", e.d}, {"r", e.r}});
  }
  const auto round = decodeEvents(again.dump());
  FUZZ_CHECK(round && round->size() == events->size());
  for (std::size_t i = 0; i < events->size(); ++i)
    FUZZ_CHECK((*round)[i].t == (*events)[i].t && (*round)[i].d == (*events)[i].d && (*round)[i].r == (*events)[i].r);
  return 0;
}
