#include "services.h"

#include <charconv>

#include "cw.h"
#include "edi_files.h"
#include "rotor.h"
#include "udp.h"

namespace kordel {

void addServiceRoutes(Routes& routes, const Config& config) {
  // One keyer and one listener for the process. They are never destroyed: their threads may
  // still run when the process ends.
  auto* keyer = new Keyer(platformKeyerHooks());
  auto* udp = new UdpListener;
  addEdiRoutes(routes, config);
  addRotorRoutes(routes, config);
  addCwRoutes(routes, config, *keyer);
  addUdpRoutes(routes, config, *udp);
}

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
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  const auto value = static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

Reply jsonLine(std::string json) {
  Reply r;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(json);
  r.body += '\n';
  return r;
}

}  // namespace kordel
