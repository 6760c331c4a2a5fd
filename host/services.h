// The guarded local services the page uses: EDI files, the log's backup copy, keying, UDP reception, rotor, rig.
#pragma once
#include "app.h"

namespace kordel {

// Every service route, each behind the request guard. config must outlive the routes.
void addServiceRoutes(Routes& routes, const Config& config);

}  // namespace kordel
