// Files the page saves next to the executable: EDI files in "EDI files" (with the route that shows
// that folder) and the copy of the log in "Backup". Every file is written whole or not at all.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app.h"

namespace kordel {

constexpr std::size_t kEdiBodyLimit = 8 * 1024 * 1024;

// "EDI files" and "Backup" in the executable's folder.
std::filesystem::path ediDir(const std::filesystem::path& exeDir);
std::filesystem::path backupDir(const std::filesystem::path& exeDir);

// 1 to 100 of A-Z a-z 0-9 . _ - followed by ext (".edi", ".adi"), not beginning with a dot. No
// separator can pass, so the name is always one path element inside its folder.
bool validFileName(std::string_view name, std::string_view ext);
bool validEdiName(std::string_view name);

// Test seam of the writer: called once the first half of the bytes is in the temporary file. A
// text it gives fails the write at that point, as a full disk or a pulled drive would.
using WriteFault = std::function<std::string()>;

// Creates the folder with its parents and writes the bytes as the file name in it: into a
// temporary file in the same folder, flushed to the disk, then renamed over the old file. A
// failure at any step leaves the old file whole and removes the temporary one. The system's
// error text, or empty on success.
std::string saveFile(const std::filesystem::path& dir, const std::string& name, std::string_view bytes,
                     const WriteFault& fault = {});

// Per platform (edi_files_posix.cpp, edi_files_windows.cpp), the two steps of saveFile:
// creates path, which must not exist yet, writes the bytes and flushes them to the disk;
std::string writeNewFile(const std::filesystem::path& path, std::string_view bytes, const WriteFault& fault);
// and renames from over to in one step, replacing it, the new name on the disk when it returns.
std::string replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Starts the file manager on the folder without waiting; a failure to start is ignored.
// Defined per platform: edi_files_posix.cpp (xdg-open), edi_files_windows.cpp (explorer).
void showFolder(const std::filesystem::path& dir);

// POST /api/save-edi?name=NAME and POST /api/open-edi-folder, which shows the folder with show.
using FolderShower = std::function<void(const std::filesystem::path&)>;
void addEdiRoutes(Routes& routes, const Config& config, FolderShower show = showFolder);

// POST /api/backup?name=NAME: the page's ADIF copy of its log into "Backup", as save-edi saves,
// with ".adi" in place of ".edi". POST /api/backup-read?name=NAME: that copy back, as 200 with
// {"text": the file's text}; 404 "no copy" when there is none. The name passes the same rule, so
// only a file directly in "Backup" is ever read.
void addBackupRoutes(Routes& routes, const Config& config);

}  // namespace kordel
