// Kordel Contester's host: serves the log page on 127.0.0.1:47831, opens it in an application
// window, offers the page its local services and ends when the page has gone away.
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "app.h"
#include "launch.h"
#include "lifetime.h"
#include "platform.h"
#include "profile.h"
#include "services.h"

extern const char kordelPage[];
extern const std::size_t kordelPageSize;

int main() {
  using namespace kordel;
  startupHooks();

  Config config;
  config.exeDir = exeDir();
  config.port = listenPort(std::getenv("KORDEL_TEST_PORT"));
  const auto page = pageAddress(config.port);
  const auto profile = dataDir(config.exeDir);

  Stamps stamps;
  Routes routes;
  Server server([&routes](const Request& req) { return dispatch(routes, req); });
  std::string error;
  if (!server.listen(config.address, config.port, error)) {
    // Another instance holds the port: show its page once more and leave everything else alone.
    launch(profile, page);
    return 0;
  }
  config.port = server.port();
  announce(page);

  addPageRoutes(routes, servedPage(std::string_view(kordelPage, kordelPageSize)), stamps);
  const auto endServices = addServiceRoutes(routes, config);
  std::thread([&server] { server.run(); }).detach();

  const auto idle = idleLimit(std::getenv("KORDEL_IDLE_SECONDS"));
  stamps.heartbeat.store(now());
  cleanData(profile);
  launch(profile, page);

  watchdog(stamps, idle);
  endServices();  // a transmitter is never left keyed by a port the process leaves open
  finish(profile);
  std::_Exit(0);  // ends the server, an open COM port and a UDP socket with the process
}
