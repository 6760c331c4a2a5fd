// The guarded local services the page uses: EDI files, the log's backup copy, keying, UDP reception, rotor, rig.
#pragma once
#include <functional>

#include "app.h"

namespace kordel {

// Every service route, each behind the request guard. config must outlive the routes. Returns
// what has to run before the process ends: the keyer's port is closed with its lines at rest.
std::function<void()> addServiceRoutes(Routes& routes, const Config& config);

}  // namespace kordel
