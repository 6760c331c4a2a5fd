// The browser's profile folder next to the executable, and its pruning: the page's stored
// data and the browser's preferences stay, caches and everything else go.
#pragma once
#include <filesystem>

namespace kordel {

std::filesystem::path dataDir(const std::filesystem::path& exeDir);
void cleanData(const std::filesystem::path& folder);

}  // namespace kordel
