// Shows the EDI folder with the desktop's opener, found on PATH like every other program.
#include "edi_files.h"
#include "platform.h"

namespace kordel {

void showFolder(const std::filesystem::path& dir) { openWithSystem(dir.string()); }

}  // namespace kordel
