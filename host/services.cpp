#include "services.h"

#include "cw.h"
#include "edi_files.h"
#include "rig.h"
#include "rotor.h"
#include "udp.h"

namespace kordel {

std::function<void()> addServiceRoutes(Routes& routes, const Config& config) {
  // One keyer and one listener for the process. They are never destroyed: their threads may
  // still run when the process ends.
  auto* keyer = new Keyer(platformKeyerHooks());
  auto* udp = new UdpListener;
  addEdiRoutes(routes, config);
  addBackupRoutes(routes, config);
  addRotorRoutes(routes, config);
  addRigRoutes(routes, config);
  addCwRoutes(routes, config, *keyer);
  addUdpRoutes(routes, config, *udp);
  return [keyer] { keyer->cwEnd(); };
}

}  // namespace kordel
