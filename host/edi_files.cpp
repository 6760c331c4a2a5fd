#include "edi_files.h"

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "guard.h"
#include "text.h"

namespace kordel {

namespace fs = std::filesystem;

namespace {

bool ediNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// The stream reports only that it failed; errno holds why.
std::string lastErrorText() {
  const int code = errno;
  return code ? std::generic_category().message(code) : "write failed";
}

}  // namespace

fs::path ediDir(const fs::path& exeDir) { return exeDir / "EDI files"; }

bool validEdiName(std::string_view name) {
  constexpr std::string_view ext = ".edi";
  if (name.size() <= ext.size() || name.size() > 100 + ext.size()) return false;
  if (!name.ends_with(ext) || name.front() == '.') return false;
  const auto stem = name.substr(0, name.size() - ext.size());
  for (char c : stem)
    if (!ediNameChar(c)) return false;
  return true;
}

std::string saveEdi(const fs::path& dir, const std::string& name, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return ec.message();
  errno = 0;
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  if (!out) return lastErrorText();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return lastErrorText();
  return {};
}

void addEdiRoutes(Routes& routes, const Config& config, FolderShower show) {
  routes["/api/save-edi"] = guarded(config, [&config](const Request& req) {
    const auto name = queryValue(req.query, "name").value_or("");
    if (!validEdiName(name)) return errorReply(400, "bad name");
    if (req.bodyTooLarge || req.body.size() > kEdiBodyLimit) return errorReply(400, "bad body");
    const auto dir = ediDir(config.exeDir);
    if (auto error = saveEdi(dir, name, req.body); !error.empty()) return errorReply(500, error);
    return jsonReply({{"path", pathText(dir / name)}});
  });
  routes["/api/open-edi-folder"] = guarded(config, [&config, show = std::move(show)](const Request&) {
    const auto dir = ediDir(config.exeDir);
    std::error_code ignored;  // the file manager says so itself when the folder is missing
    fs::create_directories(dir, ignored);
    show(dir);
    return noContent();
  });
}

}  // namespace kordel
