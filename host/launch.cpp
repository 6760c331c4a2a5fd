/*
 * Builds the browser's argument list, lists Edge and Chrome install paths on Windows from
 * environment variables, and starts the first candidate that exists. launch ties these together:
 * it passes every candidate from browsers() with the same arguments to startFirst, and only when
 * none of them starts does it hand the page to the system's URL handler. Nothing here waits for
 * the browser or looks at it after it starts.
 */
#include "launch.h"

#include <system_error>

#include "app.h"
#include "platform.h"
#include "text.h"

namespace kordel {

namespace fs = std::filesystem;

// The profile folder goes in as the browser's user data folder, so the window runs on its own
// folder rather than the user's usual profile.
std::vector<std::string> browserArguments(const fs::path& profile, const std::string& page) {
  return {
      "--user-data-dir=" + pathText(profile),
      "--app=" + page,
      "--window-size=1180,820",
      "--no-first-run",
      "--no-default-browser-check",
      "--disk-cache-size=1",
      "--media-cache-size=1",
      "--disable-component-update",
      "--disable-background-networking",
      "--disable-sync",
      // These three keep the page's timers running while its window is hidden.
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      "--disable-breakpad",
      "--disable-features=OptimizationGuideModelDownloading,OptimizationHints,msEdgeShopping,EdgeEnhanceImages",
  };
}

namespace {

// Joins with sep, with no doubled and no trailing separators.
std::string joinPath(const std::string& base, std::initializer_list<const char*> parts, char sep) {
  // Each part gets a separator before it. Runs of separators are then collapsed, so base "C:\"
  // with {"Google","Chrome"} gives "C:\\Google\Chrome" and then "C:\Google\Chrome".
  std::string raw = base;
  for (const char* part : parts) raw += sep, raw += part;
  std::string out;
  for (char c : raw) {
    if (c == sep && !out.empty() && out.back() == sep) continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == sep) out.pop_back();
  return out;
}

}  // namespace

std::vector<std::string> windowsBrowsers(const EnvLookup& env, char sep) {
  std::vector<std::string> out;
  auto each = [&](std::initializer_list<const char*> vars, std::initializer_list<const char*> parts) {
    for (const char* var : vars) {
      const auto value = env(var);
      // When two variables hold the same folder, the same path is listed twice; startFirst then
      // just tries it again.
      if (value && !value->empty()) out.push_back(joinPath(*value, parts, sep));
    }
  };
  each({"ProgramFiles(x86)", "ProgramFiles"}, {"Microsoft", "Edge", "Application", "msedge.exe"});
  each({"ProgramFiles", "ProgramFiles(x86)", "LocalAppData"}, {"Google", "Chrome", "Application", "chrome.exe"});
  return out;
}

bool startFirst(const std::vector<fs::path>& candidates, const std::vector<std::string>& args,
                const std::function<bool(const fs::path&, const std::vector<std::string>&)>& start) {
  for (const auto& candidate : candidates) {
    std::error_code ec;
    // A failed existence check counts as missing. A candidate that exists but fails to start falls
    // through to the next one.
    if (!fs::exists(candidate, ec)) continue;
    if (start(candidate, args)) return true;
  }
  return false;
}

void launch(const fs::path& profile, const std::string& page) {
  if (!startFirst(browsers(), browserArguments(profile, page), startProcess)) openWithSystem(page);
}

}  // namespace kordel
