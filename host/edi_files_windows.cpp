// Shows the EDI folder in Explorer, looked up on the executable search path.
#include <windows.h>

#include "edi_files.h"
#include "platform.h"
#include "text_windows.h"

namespace kordel {

void showFolder(const std::filesystem::path& dir) {
  wchar_t found[MAX_PATH];
  const DWORD n = SearchPathW(nullptr, L"explorer", L".exe", MAX_PATH, found, nullptr);
  if (n == 0 || n >= MAX_PATH) return;
  startProcess(std::filesystem::path(found), {narrow(dir.wstring())});
}

}  // namespace kordel
