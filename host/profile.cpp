#include "profile.h"

#include <array>
#include <string_view>
#include <system_error>

#include "text.h"

namespace kordel {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 2> kKeepTop = {"Default", "Local State"};
constexpr std::array<std::string_view, 6> kKeepDefault = {
    "Local Storage", "IndexedDB", "Preferences", "Secure Preferences", "File System", "Session Storage"};

template <std::size_t N>
bool kept(const fs::path& entry, const std::array<std::string_view, N>& keep) {
  const auto name = pathText(entry.filename());
  for (auto k : keep)
    if (name == k) return true;
  return false;
}

// Removes every entry not kept; false when the folder cannot be listed. Whatever
// cannot be deleted (a file in use) stays without a word.
template <std::size_t N>
bool prune(const fs::path& folder, const std::array<std::string_view, N>& keep) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    if (kept(entry.path(), keep)) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
  return true;
}

}  // namespace

fs::path dataDir(const fs::path& exeDir) { return exeDir / "Kordel-Data"; }

void cleanData(const fs::path& folder) {
  prune(folder, kKeepTop);
  prune(folder / "Default", kKeepDefault);
}

}  // namespace kordel
