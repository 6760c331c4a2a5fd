#include "services.h"

namespace kordel {

void addServiceRoutes(Routes&, const Config&) {}

}  // namespace kordel
