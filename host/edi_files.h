// The EDI folder next to the executable: saving one EDI file into it, and showing it in the
// system's file manager.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app.h"

namespace kordel {

constexpr std::size_t kEdiBodyLimit = 8 * 1024 * 1024;

// "EDI files" in the executable's folder.
std::filesystem::path ediDir(const std::filesystem::path& exeDir);

// 1 to 100 of A-Z a-z 0-9 . _ - followed by ".edi", not beginning with a dot. No separator can
// pass, so the name is always one path element inside the EDI folder.
bool validEdiName(std::string_view name);

// Creates the folder with its parents and writes the bytes as the file name in it, replacing
// an existing file wholly. The system's error text, or empty on success.
std::string saveEdi(const std::filesystem::path& dir, const std::string& name, std::string_view bytes);


// Starts the file manager on the folder without waiting; a failure to start is ignored.
// Defined per platform: edi_files_posix.cpp (xdg-open), edi_files_windows.cpp (explorer).
void showFolder(const std::filesystem::path& dir);

// POST /api/save-edi?name=NAME and POST /api/open-edi-folder, which shows the folder with show.
using FolderShower = std::function<void(const std::filesystem::path&)>;
void addEdiRoutes(Routes& routes, const Config& config, FolderShower show = showFolder);

}  // namespace kordel
