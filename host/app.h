// The host's configuration, the heartbeat and goodbye stamps, the served page and the route table.
// Service units add their routes to the table before the server starts.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "http.h"

namespace kordel {

constexpr const char* kListenAddress = "127.0.0.1";
constexpr std::uint16_t kListenPort = 47831;

// KORDEL_TEST_PORT: the page tests run several hosts side by side, each on a port of its own.
// Unset or not a port (1 to 65535): kListenPort, which is what operators get.
std::uint16_t listenPort(const char* value);

// The page's address on the loopback listener, as the browser is sent to it.
std::string pageAddress(std::uint16_t port);

// What the routes need to know about where the host runs. Tests point exeDir at a temp
// folder and bind port 0; production uses the executable's folder and kListenPort.
struct Config {
  std::filesystem::path exeDir;
  std::string address = kListenAddress;
  std::uint16_t port = kListenPort;  // the port actually bound, once listening
};

// Monotonic nanoseconds (now()); each stamp is one atomic 64-bit value, nothing else guards it.
struct Stamps {
  std::atomic<std::int64_t> heartbeat{0};
  std::atomic<std::int64_t> goodbye{0};
};

// Nanoseconds on the monotonic clock. The wall clock is no measure of idle time: clock-sync
// tools set it an hour or more forward or back while the host runs, and neither may end the
// host or keep it running after the page has gone.
std::int64_t now();

// The page with the heartbeat script inserted once, in front of the first "</body>".
std::string servedPage(std::string_view page);

using Routes = std::map<std::string, Handler, std::less<>>;

// "/", "/hb", "/bye" and "/api/ping". None looks at method, headers or query.
void addPageRoutes(Routes& routes, std::string page, Stamps& stamps);

// Exact path match; every unknown path reaches "/".
Reply dispatch(const Routes& routes, const Request& request);

}  // namespace kordel
