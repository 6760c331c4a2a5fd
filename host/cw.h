// The keying engine: plays a ready list of timed DTR and RTS levels on a port from a run thread
// of its own, with sub-millisecond waiting, and reports how late it was; and the five keying
// routes. Platform code stays behind lineSetter and the hooks.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"

namespace kordel {

// From t ms after the run's origin on, DTR is d and RTS is r (0 off, anything else on).
struct cwEvent {
  double t = 0;
  std::int64_t d = 0;
  std::int64_t r = 0;
};

// A port as the engine drives it. Errors come back as text; empty means success.
class lineSetter {
 public:
  virtual ~lineSetter() = default;
  virtual std::string Close() = 0;
  // Drives DTR, then RTS; the second is driven even when the first fails.
  virtual std::string Set(bool dtr, bool rts) = 0;
};

struct OpenedPort {
  std::unique_ptr<lineSetter> port;  // none when opening failed
  std::string error;
};

using KeyerClock = std::chrono::steady_clock;

struct KeyerHooks {
  // Opens a port by its name ("COM5", in any letter case). The resting levels are given so
  // that a system whose open raises the lines can drop them before anything else happens.
  // Empty where the system has no serial keying.
  std::function<OpenedPort(const std::string& name, bool dtr, bool rts)> openPort;
  // Raises the calling run thread to the highest priority the system grants; may do nothing.
  std::function<void()> raisePriority;
  // The clock that runs are timed by; the steady clock when empty. Tests move one by hand, so
  // that what plays when does not hang on how busy the machine is.
  std::function<KeyerClock::time_point()> now;
};

// The platform's hooks: cw_windows.cpp (COM ports) and cw_posix.cpp (/dev/ttyS).
KeyerHooks platformKeyerHooks();

constexpr std::size_t kMaxEvents = 20000;
constexpr std::size_t kCwBodyLimit = 4 * 1024 * 1024;
constexpr const char* kNoSerialKeying = "kun tilgængelig i Windows-versionen";
constexpr const char* kPortNotOpen = "port ikke åbnet";
constexpr const char* kNotPlaying = "ikke i gang";

struct CwStatus {
  bool busy = false;
  std::string err;  // the last line error, until the next open
  double late = 0;  // ms, the largest lateness of the current or last run
  bool open = false;
};

// The keyer state: one port, at most one run at a time.
class Keyer {
 public:
  explicit Keyer(KeyerHooks hooks);
  ~Keyer();  // stops a run and closes the port
  Keyer(const Keyer&) = delete;
  Keyer& operator=(const Keyer&) = delete;

  // Closes what is open, then opens the port and sets the resting levels at once.
  std::string cwOpen(const std::string& name, int d, int r);
  // Stops a run (waiting at most 500 ms for it) and closes the port, the lines as they are.
  void cwClose();
  // Stops a run and sets the levels.
  void cwIdle(int d, int r);
  // Starts a run 3 ms from now; while one plays, replaces its list and keeps its place and origin.
  std::string cwPlay(std::vector<cwEvent> events, bool extend);
  CwStatus cwStatus();

  struct State;  // defined in cw.cpp, where the run thread shares it

 private:
  std::shared_ptr<State> state_;  // shared with the run thread, which may outlive a stop
};

// A JSON array of key events (null is an empty list); none when it is not such a list, when d
// or r is not a whole number, or when it holds more than kMaxEvents.
std::optional<std::vector<cwEvent>> decodeEvents(std::string_view body);

// COM followed by one to three digits, the letters in any case.
bool validPortName(std::string_view name);

// /api/cw-open, /api/cw-close, /api/cw-stop, /api/cw-play, /api/cw-status.
void addCwRoutes(Routes& routes, const Config& config, Keyer& keyer);

}  // namespace kordel
