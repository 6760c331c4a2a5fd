#include "guard.h"

#include <string>
#include <utility>

namespace kordel {

bool guard(const Request& request, const Config& config) {
  if (request.method != "POST") return false;
  if (request.header(kMarkerHeader) != kMarker) return false;
  // The Host header as the client named it: a DNS name for the same address is refused, so a
  // rebound name cannot reach the services.
  const std::string self = config.address + ":" + std::to_string(config.port);
  if (request.header("Host") != self) return false;
  const auto origin = request.header("Origin");
  return !origin || origin->empty() || *origin == "http://" + self;
}

Handler guarded(const Config& config, Handler handler) {
  return [&config, handler = std::move(handler)](const Request& request) {
    if (!guard(request, config)) return errorReply(403, "forbidden");
    return handler(request);
  };
}

}  // namespace kordel
