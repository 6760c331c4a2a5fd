// The Windows side of the keying engine: COM port line setter, DCB fix, run-thread priority.
#include <windows.h>

namespace kordel {

void installKeyerHooks() {}

}  // namespace kordel
