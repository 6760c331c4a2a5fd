// The guarded local services the page uses: EDI files, keying, UDP reception, rotor.
#pragma once
#include "app.h"

namespace kordel {

void addServiceRoutes(Routes& routes, const Config& config);

}  // namespace kordel
