// POSIX counterparts: the browser from PATH, xdg-open as the fallback, the address on stderr.
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform.h"

// Passed to posix_spawn, so a started browser gets this process's environment.
extern char** environ;

namespace kordel {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string dirs(path);
  std::size_t start = 0;
  // The <= test still reads the entry after a trailing colon; empty entries are skipped, so
  // "/usr/bin::/bin" tries /usr/bin, then /bin.
  while (start <= dirs.size()) {
    const auto end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty()) {
      const fs::path candidate = fs::path(dir) / name;
      // Only an executable file counts; the first directory that has one wins.
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

void startupHooks() {
  // Started browsers are never waited for; let the system reap them.
  std::signal(SIGCHLD, SIG_IGN);
}

fs::path exeDir() {
  std::error_code ec;
  // When /proc/self/exe cannot be read, the current directory stands in.
  const auto self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool startProcess(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> all;
  all.push_back(program.string());
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers point into all, which must stay alive until posix_spawn has returned; argv[0]
  // is the program's path.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // True only when posix_spawn reports success. The pid is dropped because children are never
  // waited for.
  return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

std::vector<fs::path> browsers() {
  std::vector<fs::path> out;
  // This order is the order startFirst tries the browsers in.
  for (const char* name : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable",
                           "microsoft-edge", "microsoft-edge-stable"})
    if (auto p = findOnPath(name)) out.push_back(*p);
  return out;
}

void openWithSystem(const std::string& url) {
  if (auto opener = findOnPath("xdg-open")) startProcess(*opener, {url});
}

void announce(const std::string& url) { std::fprintf(stderr, "Kordel Contester: %s\n", url.c_str()); }

}  // namespace kordel
