/*
 * Serves the page and its keep-alive routes: servedPage puts a heartbeat script into the page,
 * whose calls to /hb and /bye stamp Stamps with now(). addPageRoutes keeps references to stamps,
 * so Stamps must outlive the route table. dispatch sends every unmatched path to "/", which
 * answers 404 unless the path is exactly "/".
 */
#include "app.h"

#include <chrono>
#include <memory>

#include "text.h"

namespace kordel {

namespace {

// Defines no global names: heartbeat now and every 5 s, goodbye beacon when the page goes. A
// heartbeat that gets no answer is told to the page as the event kordel-heartbeat-failed.
constexpr std::string_view kHeartbeatScript =
    "<script>(function(){"
    "function hb(){fetch(\"/hb\",{cache:\"no-store\"}).catch(function(){"
    "dispatchEvent(new Event(\"kordel-heartbeat-failed\"));});}"
    "hb();setInterval(hb,5000);"
    "addEventListener(\"pagehide\",function(){try{navigator.sendBeacon(\"/bye\");}catch(e){}});"
    "})();</script>\n";

}  // namespace

std::uint16_t listenPort(const char* value) {
  // A null value reads as empty, and any value parsePort yields nothing for falls back to
  // kListenPort.
  return parsePort(value ? value : "").value_or(kListenPort);
}

std::string pageAddress(std::uint16_t port) {
  return std::string("http://") + kListenAddress + ":" + std::to_string(port) + "/";
}

std::int64_t now() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string servedPage(std::string_view page) {
  std::string out(page);
  const auto at = out.find("</body>");
  // A page without "</body>" is served unchanged, so it sends no heartbeats.
  if (at != std::string::npos) out.insert(at, kHeartbeatScript);
  return out;
}

void addPageRoutes(Routes& routes, std::string page, Stamps& stamps) {
  auto served = std::make_shared<const std::string>(std::move(page));
  routes["/"] = [served, &stamps](const Request& req) {
    // Unknown paths that dispatch falls back to end here with 404; only the page itself counts as
    // a heartbeat.
    if (req.path != "/") return errorReply(404, "404 page not found");
    stamps.heartbeat.store(now());
    Reply r;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
    r.body = *served;
    return r;
  };
  routes["/hb"] = [&stamps](const Request&) {
    stamps.heartbeat.store(now());
    return noContent();
  };
  routes["/bye"] = [&stamps](const Request&) {
    stamps.goodbye.store(now());
    return noContent();
  };
  routes["/api/ping"] = [](const Request&) { return noContent(); };
}

Reply dispatch(const Routes& routes, const Request& request) {
  auto it = routes.find(request.path);
  // A route table without "/" gives the 404 below instead.
  if (it == routes.end()) it = routes.find("/");
  if (it == routes.end()) return errorReply(404, "404 page not found");
  return it->second(request);
}

}  // namespace kordel
