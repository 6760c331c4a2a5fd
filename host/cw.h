// The keying engine: plays a ready list of timed DTR and RTS levels on a port from a run thread
// of its own, with sub-millisecond waiting, and reports how late it was; the port shared by the
// page's windows, each run belonging to the window that started it and ended when that window
// falls silent; and the five keying routes. Platform code stays behind lineSetter and the hooks.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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
  // Asks the port whether it is still there (an unplugged adapter fails it), changing nothing.
  virtual std::string Check() { return {}; }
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
  // A window not heard for longer than this has its run ended and leaves the port (the deadman).
  std::chrono::milliseconds silence{2000};
  // How often the watcher looks for silent windows and asks an idle port whether it is still
  // there; zero runs no watcher thread (tests then call cwWatch themselves).
  std::chrono::milliseconds watchEvery{100};
};

// The platform's hooks: cw_windows.cpp (COM ports) and cw_posix.cpp (/dev/ttyS).
KeyerHooks platformKeyerHooks();

constexpr std::size_t kMaxEvents = 20000;
constexpr std::size_t kCwBodyLimit = 4 * 1024 * 1024;
constexpr const char* kNoSerialKeying = "kun tilgængelig i Windows-versionen";
constexpr const char* kPortNotOpen = "port ikke åbnet";
constexpr const char* kNotPlaying = "ikke i gang";
constexpr const char* kOtherWindowPlays = "der sendes fra et andet vindue";
constexpr const char* kPortFailed = "porten svarer ikke; forbind den igen";
constexpr const char* kPortTaken = "porten bruges af et andet vindue";

// A window of the page, as its requests name it. Empty for a client that names none (the host's
// own tools and tests): such a client is never taken for silent.
using WindowId = std::string;

struct CwStatus {
  bool busy = false;
  std::string err;  // the last line error, until the next open
  double late = 0;  // ms, the largest lateness of the current or last run
  bool open = false;
  bool mine = false;  // the asking window uses the port
  bool own = false;   // the run playing is the asking window's
  // The operator's stops applied so far, less the asking window's own: a window sees another's Esc
  // and never takes its own for one.
  std::uint64_t stops = 0;
};

// What became of a list: an error, or the shift the host gave it. A list that arrived after its
// next event was due is played with every event from index `from` on `shift` ms later.
struct CwPlayed {
  std::string error;
  std::size_t from = 0;
  double shift = 0;
};

// The keyer state: one port, shared by the windows that opened it, at most one run at a time.
class Keyer {
 public:
  explicit Keyer(KeyerHooks hooks);
  ~Keyer();  // stops a run and closes the port
  Keyer(const Keyer&) = delete;
  Keyer& operator=(const Keyer&) = delete;

  // The window starts using the port. A port that another window uses under that name, and that
  // has not failed, is shared as it is; otherwise what is open is closed, then the port is
  // opened and the resting levels set at once.
  std::string cwOpen(const std::string& name, int d, int r, const WindowId& window = {});
  // The window stops using the port, ending its own run; the last one to leave closes the port
  // at the resting levels.
  void cwClose(const WindowId& window = {});
  // Closes the port for every window: the host is ending.
  void cwEnd();
  // Ends the window's own run (any run when `all`, the operator's stop) and sets the levels;
  // while another window's run plays, a stop that is not `all` changes nothing.
  void cwIdle(int d, int r, const WindowId& window = {}, bool all = false);
  // Starts a run 3 ms from now; while the window's run plays, replaces its list and keeps its
  // place and origin. Another window's run is never interleaved: the list is refused.
  CwPlayed cwPlayFor(const WindowId& window, std::vector<cwEvent> events, bool extend);
  std::string cwPlay(std::vector<cwEvent> events, bool extend) { return cwPlayFor({}, std::move(events), extend).error; }
  // Every request of a window says it is alive, the status poll (its heartbeat) included.
  CwStatus cwStatus(const WindowId& window = {});
  // One turn of the watcher: silent windows lose their run and the port; an idle port that has
  // gone away is noticed.
  void cwWatch();

  struct State;  // defined in cw.cpp, where the run thread shares it

 private:
  std::shared_ptr<State> state_;  // shared with the run thread, which may outlive a stop
  std::thread watcher_;
};

// A JSON array of key events (null is an empty list); none when it is not such a list, when d
// or r is not a whole number, or when it holds more than kMaxEvents.
std::optional<std::vector<cwEvent>> decodeEvents(std::string_view body);

// COM followed by one to three digits, the letters in any case.
bool validPortName(std::string_view name);

// The header that names the window a keying request comes from, and the names it may carry.
constexpr std::string_view kWindowHeader = "X-Kordel-Window";
bool validWindowId(std::string_view id);

// /api/cw-open, /api/cw-close, /api/cw-stop, /api/cw-play, /api/cw-status.
void addCwRoutes(Routes& routes, const Config& config, Keyer& keyer);

}  // namespace kordel
