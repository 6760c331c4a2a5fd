// The Windows side of the keying engine: the COM port line setter (winPort), the DCB fix that
// leaves DTR and RTS to the program, and the run thread's time-critical priority.
#include <windows.h>

#include "cw.h"
#include "text_windows.h"

namespace kordel {

namespace {

// The system's message for an error code, as UTF-8 without the trailing line break.
std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || !text) return "Windows-fejl " + std::to_string(code);
  std::wstring message(text, n);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return narrow(message);
}

class winPort : public lineSetter {
 public:
  explicit winPort(HANDLE handle) : h(handle) {}

  std::string Set(bool dtr, bool rts) override {
    std::string error;
    if (!EscapeCommFunction(h, dtr ? SETDTR : CLRDTR)) error = lineError();
    if (!EscapeCommFunction(h, rts ? SETRTS : CLRRTS)) error = lineError();
    return error;
  }

  std::string Close() override { return CloseHandle(h) ? std::string() : systemMessage(GetLastError()); }

  // An unplugged USB adapter fails every call on its handle from then on.
  std::string Check() override {
    DWORD modem = 0;
    if (GetCommModemStatus(h, &modem)) return {};
    return "GetCommModemStatus fejlede: " + systemMessage(GetLastError());
  }

  HANDLE h;

 private:
  static std::string lineError() { return "EscapeCommFunction fejlede: " + systemMessage(GetLastError()); }
};

// Handshaking off, so that the program alone drives DTR and RTS (PTT on RTS can then always be
// set). Everything else stays as the driver has it; a port whose settings cannot be read is
// used as it is.
void fixDCB(HANDLE handle) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle, &dcb)) return;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  SetCommState(handle, &dcb);
}

// The engine sets the resting levels right after this returns.
OpenedPort openComPort(const std::string& name, bool, bool) {
  const std::wstring path = L"\\\\.\\" + widen(name);
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {nullptr, systemMessage(GetLastError())};
  fixDCB(h);
  return {std::make_unique<winPort>(h), {}};
}

void raisePriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }

}  // namespace

KeyerHooks platformKeyerHooks() {
  KeyerHooks hooks;
  hooks.openPort = openComPort;
  hooks.raisePriority = raisePriority;
  return hooks;
}

}  // namespace kordel
