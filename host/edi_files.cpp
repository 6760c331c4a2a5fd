#include "edi_files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <nlohmann/json.hpp>
#include <system_error>

#include "guard.h"
#include "text.h"

namespace kordel {

namespace fs = std::filesystem;

namespace {

bool nameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// A name no valid file name can have (it begins with a dot) and no other write uses: two saves
// of one name at the same time each write a temporary file of their own, and the later rename wins.
fs::path temporaryName(const std::string& name) {
  static std::atomic<unsigned> count{0};
  const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
  return "." + name + "." + std::to_string(stamp) + "-" + std::to_string(count++) + ".tmp";
}

// The route of one folder: the name rule with its extension, the body limit, the whole write.
Handler saveRoute(const Config& config, fs::path (*folder)(const fs::path&), std::string_view ext) {
  return guarded(config, [&config, folder, ext](const Request& req) {
    const auto name = queryValue(req.query, "name").value_or("");
    if (!validFileName(name, ext)) return errorReply(400, "bad name");
    if (req.bodyTooLarge || req.body.size() > kEdiBodyLimit) return errorReply(400, "bad body");
    const auto dir = folder(config.exeDir);
    if (auto error = saveFile(dir, name, req.body); !error.empty()) return errorReply(500, error);
    return jsonReply({{"path", pathText(dir / name)}});
  });
}

// A whole file as read, or the system's error text; nullopt when there is no such file.
std::optional<std::string> readWhole(const fs::path& path, std::string& error) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::generic_category().message(errno ? errno : EIO);
    return std::string();
  }
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) error = std::generic_category().message(EIO);
  return bytes;
}

}  // namespace

fs::path ediDir(const fs::path& exeDir) { return exeDir / "EDI files"; }
fs::path backupDir(const fs::path& exeDir) { return exeDir / "Backup"; }

bool validFileName(std::string_view name, std::string_view ext) {
  if (name.size() <= ext.size() || name.size() > 100 + ext.size()) return false;
  if (!name.ends_with(ext) || name.front() == '.') return false;
  const auto stem = name.substr(0, name.size() - ext.size());
  for (char c : stem)
    if (!nameChar(c)) return false;
  return true;
}

bool validEdiName(std::string_view name) { return validFileName(name, ".edi"); }

std::string saveFile(const fs::path& dir, const std::string& name, std::string_view bytes, const WriteFault& fault) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return ec.message();
  const auto temporary = dir / temporaryName(name);
  auto error = writeNewFile(temporary, bytes, fault);
  if (error.empty()) error = replaceFile(temporary, dir / name);
  if (!error.empty()) fs::remove(temporary, ec);  // gone already when the rename succeeded
  return error;
}

void addEdiRoutes(Routes& routes, const Config& config, FolderShower show) {
  routes["/api/save-edi"] = saveRoute(config, ediDir, ".edi");
  routes["/api/open-edi-folder"] = guarded(config, [&config, show = std::move(show)](const Request&) {
    const auto dir = ediDir(config.exeDir);
    std::error_code ignored;  // the file manager says so itself when the folder is missing
    fs::create_directories(dir, ignored);
    show(dir);
    return noContent();
  });
}

void addBackupRoutes(Routes& routes, const Config& config) {
  routes["/api/backup"] = saveRoute(config, backupDir, ".adi");
  // The page asks for its contest's copy when its stored log lost QSOs, to take them back.
  routes["/api/backup-read"] = guarded(config, [&config](const Request& req) {
    const auto name = queryValue(req.query, "name").value_or("");
    if (!validFileName(name, ".adi")) return errorReply(400, "bad name");
    std::string error;
    auto text = readWhole(backupDir(config.exeDir) / name, error);
    if (!text) return errorReply(404, "no copy");
    if (!error.empty()) return errorReply(500, error);
    return jsonReply({{"text", std::move(*text)}});
  });
}

}  // namespace kordel
