// The Windows side of the files next to the executable: Explorer shows a folder, and a file is
// written with CreateFileW, WriteFile and FlushFileBuffers, then moved over the old one with
// MoveFileExW, replacing it and writing the move through to the disk.
#include <windows.h>

#include <boost/system/error_code.hpp>

#include "edi_files.h"
#include "platform.h"
#include "text_windows.h"

namespace kordel {

namespace {

// The system's message for the last error, in UTF-8 (Boost.System is built with UTF-8 messages).
std::string lastErrorText() {
  return boost::system::error_code(static_cast<int>(GetLastError()), boost::system::system_category()).message();
}

bool writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

void showFolder(const std::filesystem::path& dir) {
  wchar_t found[MAX_PATH];
  const DWORD n = SearchPathW(nullptr, L"explorer", L".exe", MAX_PATH, found, nullptr);
  if (n == 0 || n >= MAX_PATH) return;
  startProcess(std::filesystem::path(found), {narrow(dir.wstring())});
}

std::string writeNewFile(const std::filesystem::path& path, std::string_view bytes, const WriteFault& fault) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastErrorText();
  const auto half = bytes.size() / 2;
  std::string error;
  if (!writeAll(file, bytes.substr(0, half))) error = lastErrorText();
  if (error.empty() && fault) error = fault();
  if (error.empty() && !writeAll(file, bytes.substr(half))) error = lastErrorText();
  if (error.empty() && !FlushFileBuffers(file)) error = lastErrorText();
  if (!CloseHandle(file) && error.empty()) error = lastErrorText();
  return error;
}

std::string replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return lastErrorText();
  return {};
}

}  // namespace kordel
