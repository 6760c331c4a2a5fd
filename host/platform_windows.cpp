// Windows counterparts: Edge or Chrome from their install folders, rundll32 as the fallback,
// the 1 ms timer resolution, wide-character paths throughout.
#include <windows.h>
#include <timeapi.h>

#include "launch.h"
#include "platform.h"
#include "text_windows.h"

namespace kordel {

namespace fs = std::filesystem;

namespace {

// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
std::wstring quoteArg(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  out += L'"';
  return out;
}

bool spawn(const wchar_t* application, std::wstring commandLine) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace

// The keyer's own hooks (COM port opener, run-thread priority) come from platformKeyerHooks in
// cw_windows.cpp when the service routes are built.
void startupHooks() {
  timeBeginPeriod(1);  // never released: the keyer's timing relies on it for the whole run
}

fs::path exeDir() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return fs::current_path();
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  return fs::path(buf).parent_path();
}

std::optional<std::string> env(const char* name) {
  const std::wstring wname = widen(name);
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(got);
  return narrow(value);
}

bool startProcess(const fs::path& program, const std::vector<std::string>& args) {
  std::wstring line = quoteArg(program.wstring());
  for (const auto& a : args) line += L' ' + quoteArg(widen(a));
  return spawn(program.c_str(), line);
}

std::vector<fs::path> browsers() {
  std::vector<fs::path> out;
  for (const auto& p : windowsBrowsers(env, '\\')) out.push_back(fs::path(widen(p)));
  return out;
}

void openWithSystem(const std::string& url) {
  // No application name: CreateProcessW looks rundll32 up on the search path.
  spawn(nullptr, L"rundll32 url.dll,FileProtocolHandler " + quoteArg(widen(url)));
}

void announce(const std::string&) {}  // a GUI program has no console to tell

}  // namespace kordel
