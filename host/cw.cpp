#include "cw.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "guard.h"

namespace kordel {

using Clock = KeyerClock;
using namespace std::chrono_literals;

namespace {

// Given once, when a run's thread has let go of the keyer state.
class DoneSignal {
 public:
  void give() {
    std::lock_guard lock(mutex_);
    given_ = true;
    cv_.notify_all();
  }
  void waitFor(Clock::duration limit) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [this] { return given_; });
  }

 private:
  std::mutex mutex_;  // guards given_
  std::condition_variable cv_;
  bool given_ = false;
};

// Whole nanoseconds after the origin, truncated toward zero. Times beyond about 30 years either
// way are held there, so that no conversion overflows: such an event waits for a stop, or is due.
Clock::duration dueOffset(double ms) {
  const double ns = std::clamp(ms * 1e6, -1e18, 1e18);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(static_cast<std::int64_t>(ns)));
}

KeyerHooks withSteadyClock(KeyerHooks hooks) {
  if (!hooks.now) hooks.now = Clock::now;
  return hooks;
}

}  // namespace

struct Keyer::State {
  explicit State(KeyerHooks h) : hooks(withSteadyClock(std::move(h))) {}
  const KeyerHooks hooks;

  // A window as the keyer knows it: when it was last heard, and whether it uses the port.
  struct Window {
    Clock::time_point heard;
    bool usesPort = false;
    std::uint64_t stopsMade = 0;  // the operator's stops from this window, not news to it
  };

  std::mutex mutex;  // the keyer mutex: guards every field below and every port operation
  std::condition_variable watchWake;  // ends the watcher's sleep when the keyer ends
  bool ending = false;
  std::unique_ptr<lineSetter> setter;
  std::string portName;  // the name the open port was opened under
  std::int64_t lastD = -1, lastR = -1;  // the levels the port is known to have; -1: not known
  // The resting levels last asked for (by an open or a stop): the lines take them before the
  // port is closed, so that no close leaves a transmitter keyed.
  std::int64_t restD = 0, restR = 0;
  std::map<WindowId, Window> windows;
  WindowId owner;  // the window whose run plays, or played last
  std::uint64_t stops = 0;
  std::vector<cwEvent> events;
  std::uint64_t generation = 0;  // counts the lists played, so the run thread sees a replacement
  std::size_t position = 0;
  Clock::time_point start;
  bool busy = false;
  bool stop = false;
  double late = 0;
  std::shared_ptr<DoneSignal> done;
  std::string lineError;
};

namespace {

using State = Keyer::State;

// A port that failed a line operation: the run ends there, the resting levels are tried (unless
// they were what failed: whatever the port still takes), and the levels stay unknown so that the
// next stop sets them again rather than taking them for done.
void portFailedLocked(State& s, std::string error, bool tryRest) {
  s.lineError = std::move(error);
  s.stop = true;
  s.lastD = s.lastR = -1;
  if (tryRest && s.setter && s.setter->Set(s.restD != 0, s.restR != 0).empty()) {
    s.lastD = s.restD;
    s.lastR = s.restR;
  }
}

void cwSetLocked(State& s, std::int64_t d, std::int64_t r) {
  if (!s.setter) return;
  if (d == s.lastD && r == s.lastR) return;
  if (auto error = s.setter->Set(d != 0, r != 0); !error.empty()) {
    portFailedLocked(s, std::move(error), d != s.restD || r != s.restR);
    return;
  }
  s.lastD = d;
  s.lastR = r;
}

// A stop, or a new list whose event at the current place the thread has to read again.
bool stopOrNewList(State& s, std::uint64_t generation) {
  std::lock_guard lock(s.mutex);
  return s.stop || s.generation != generation;
}

// Sleeps in slices of at most 4 ms until 2 ms before the due time, then busy-waits, looking at
// the stop flag and the list on every turn.
void waitUntil(State& s, Clock::time_point due, std::uint64_t generation) {
  for (;;) {
    const auto remaining = due - s.hooks.now();
    if (remaining <= Clock::duration::zero()) return;
    if (stopOrNewList(s, generation)) return;
    if (remaining > 2ms) std::this_thread::sleep_for(std::min<Clock::duration>(remaining - 2ms, 4ms));
  }
}

// A list that arrives after its next event was due (a slow request, a loaded machine) is played
// from now on with its spacing kept: the remaining events move later together, rather than
// firing at once one after another. Returns the shift in ms (0 when none).
double holdBackOverdue(State& s) {
  if (s.position >= s.events.size()) return 0;
  const auto late = s.hooks.now() - (s.start + dueOffset(s.events[s.position].t));
  if (late <= Clock::duration::zero()) return 0;
  const double ms = std::chrono::duration<double, std::milli>(late).count();
  for (std::size_t i = s.position; i < s.events.size(); ++i) s.events[i].t += ms;
  return ms;
}

void cwRestLocked(State& s) { cwSetLocked(s, s.restD, s.restR); }

void cwLoop(std::shared_ptr<State> state, std::shared_ptr<DoneSignal> done) {
  State& s = *state;
  if (s.hooks.raisePriority) s.hooks.raisePriority();
  std::unique_lock lock(s.mutex);
  while (!s.stop && s.position < s.events.size()) {
    const cwEvent event = s.events[s.position];
    const auto generation = s.generation;
    const auto due = s.start + dueOffset(event.t);
    lock.unlock();
    waitUntil(s, due, generation);
    lock.lock();
    if (s.stop) break;
    if (s.generation != generation) continue;  // the list changed meanwhile: its own event plays here
    // Measured before the port operation: the figure shows scheduling delay only.
    const double lateness = std::chrono::duration<double, std::milli>(s.hooks.now() - due).count();
    s.late = std::max(s.late, lateness);
    cwSetLocked(s, event.d, event.r);
    ++s.position;
  }
  s.busy = false;
  lock.unlock();
  done->give();
}

// Asks the run to stop and sets the resting levels in the same hold of the lock: the run thread
// looks at the stop flag before it applies anything, so nothing of the run follows the rest.
// Returns the signal to wait on, once the lock is let go, for the thread to end.
std::shared_ptr<DoneSignal> stopRunLocked(State& s) {
  s.stop = true;
  cwRestLocked(s);
  return s.done;
}

void awaitRun(const std::shared_ptr<DoneSignal>& done) {
  if (done) done->waitFor(500ms);
}

void hearLocked(State& s, const WindowId& window) { s.windows[window].heard = s.hooks.now(); }

bool anyUserLocked(const State& s, const WindowId& besides) {
  for (const auto& [id, w] : s.windows)
    if (w.usesPort && id != besides) return true;
  return false;
}

// The port closed with its lines at rest; the windows are left as they are.
void closePortLocked(State& s) {
  if (!s.setter) return;
  s.stop = true;  // a run has nothing left to key
  cwRestLocked(s);
  s.setter->Close();
  s.setter.reset();
  s.portName.clear();
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The watcher's turn, under the lock. A window silent past the limit loses its run (the lines
// rest at once) and its place at the port; the port closes when no window uses it any more.
// An idle, healthy port is asked whether it is still there, so that an unplugged adapter shows
// before the next message.
void watchLocked(State& s) {
  const auto now = s.hooks.now();
  for (auto it = s.windows.begin(); it != s.windows.end();) {
    const auto& [id, w] = *it;
    if (id.empty() || now - w.heard <= s.hooks.silence) {
      ++it;
      continue;
    }
    const bool usedPort = w.usesPort;
    if (s.busy && s.owner == id) stopRunLocked(s);
    it = s.windows.erase(it);
    if (usedPort && !anyUserLocked(s, {})) closePortLocked(s);
  }
  if (s.setter && !s.busy && s.lineError.empty())
    if (auto error = s.setter->Check(); !error.empty()) portFailedLocked(s, std::move(error), true);
}

void watchLoop(std::shared_ptr<State> state) {
  State& s = *state;
  std::unique_lock lock(s.mutex);
  while (!s.ending) {
    s.watchWake.wait_for(lock, s.hooks.watchEvery);
    if (!s.ending) watchLocked(s);
  }
}

}  // namespace

Keyer::Keyer(KeyerHooks hooks) : state_(std::make_shared<State>(std::move(hooks))) {
  if (state_->hooks.watchEvery > 0ms) watcher_ = std::thread(watchLoop, state_);
}

Keyer::~Keyer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->ending = true;
  }
  state_->watchWake.notify_all();
  if (watcher_.joinable()) watcher_.join();
  cwEnd();
}

void Keyer::cwWatch() {
  std::lock_guard lock(state_->mutex);
  watchLocked(*state_);
}

void Keyer::cwEnd() {
  State& s = *state_;
  std::shared_ptr<DoneSignal> done;
  {
    std::lock_guard lock(s.mutex);
    done = stopRunLocked(s);
    closePortLocked(s);
    for (auto& [id, w] : s.windows) w.usesPort = false;
  }
  awaitRun(done);
}

void Keyer::cwClose(const WindowId& window) {
  State& s = *state_;
  std::shared_ptr<DoneSignal> done;
  {
    std::lock_guard lock(s.mutex);
    if (s.busy && s.owner == window) done = stopRunLocked(s);
    s.windows.erase(window);  // leaving: its next request, if any, names it anew
    if (!anyUserLocked(s, {})) {
      done = stopRunLocked(s);
      closePortLocked(s);
    }
  }
  awaitRun(done);
}

void Keyer::cwIdle(int d, int r, const WindowId& window, bool all) {
  State& s = *state_;
  std::shared_ptr<DoneSignal> done;
  {
    std::lock_guard lock(s.mutex);
    hearLocked(s, window);
    if (all) {
      ++s.stops;
      ++s.windows[window].stopsMade;
    }
    if (s.busy && s.owner != window && !all) return;  // never into another window's message
    s.restD = d;
    s.restR = r;
    done = stopRunLocked(s);
  }
  awaitRun(done);
}

std::string Keyer::cwOpen(const std::string& name, int d, int r, const WindowId& window) {
  State& s = *state_;
  std::shared_ptr<DoneSignal> done;
  {
    std::lock_guard lock(s.mutex);
    hearLocked(s, window);
    const bool shared = s.setter && anyUserLocked(s, window);
    if (shared && sameName(s.portName, name) && s.lineError.empty()) {
      // Another window keys through this port: this one joins it. The levels are set only
      // while nothing plays, so that no window's message is cut into.
      s.windows[window].usesPort = true;
      if (!s.busy) {
        s.restD = d;
        s.restR = r;
        cwRestLocked(s);
      }
      return {};
    }
    // Another window's port by another name is not closed under it; a failed one may be.
    if (shared && s.lineError.empty()) return kPortTaken;
    done = stopRunLocked(s);
  }
  awaitRun(done);
  {
    std::lock_guard lock(s.mutex);
    closePortLocked(s);
    s.lineError.clear();
  }
  if (!s.hooks.openPort) return kNoSerialKeying;
  auto opened = s.hooks.openPort(name, d != 0, r != 0);
  if (!opened.port) return opened.error.empty() ? "porten kunne ikke åbnes" : opened.error;
  std::lock_guard lock(s.mutex);
  closePortLocked(s);  // a concurrent open got there first: keep only one port, left at rest
  s.setter = std::move(opened.port);
  s.portName = name;
  s.lastD = s.lastR = -1;
  s.restD = d;
  s.restR = r;
  s.windows[window].usesPort = true;
  cwRestLocked(s);
  return {};
}

CwPlayed Keyer::cwPlayFor(const WindowId& window, std::vector<cwEvent> events, bool extend) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  hearLocked(s, window);
  // A run that was told to stop (by the deadman, say) is over even while its thread finishes
  // its turn: the new list waits for that thread rather than replacing the dying run's list.
  if (s.busy && s.stop) {
    const auto done = s.done;
    lock.unlock();
    awaitRun(done);
    lock.lock();
    if (s.busy) return {kNotPlaying};
  }
  if (!s.setter) return {kPortNotOpen};
  if (s.busy && s.owner != window) return {kOtherWindowPlays};
  // A window that does not use the port (the deadman let go of it, say) keys nothing through it,
  // though another window keeps it open: only connecting again makes it a user.
  if (!s.windows[window].usesPort) return {kPortNotOpen};
  if (!s.lineError.empty()) return {kPortFailed};
  if (s.busy) {
    s.events = std::move(events);
    ++s.generation;
    const double shift = holdBackOverdue(s);
    return {{}, s.position, shift};
  }
  if (extend) return {kNotPlaying};
  s.start = s.hooks.now() + 3ms;
  s.events = std::move(events);
  ++s.generation;
  s.position = 0;
  s.stop = false;
  s.late = 0;
  s.owner = window;
  s.done = std::make_shared<DoneSignal>();
  if (s.events.empty()) {
    // Nothing to play: the run ends as it starts, so the very next status says not busy.
    s.done->give();
    return {};
  }
  s.busy = true;
  try {
    std::thread(cwLoop, state_, s.done).detach();
  } catch (const std::system_error& e) {
    s.busy = false;
    s.done->give();
    return {e.what()};
  }
  return {};
}

CwStatus Keyer::cwStatus(const WindowId& window) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  hearLocked(s, window);
  const auto& w = s.windows[window];
  return {s.busy, s.lineError, s.late, s.setter != nullptr, w.usesPort, s.busy && s.owner == window, s.stops - w.stopsMade};
}

// ---- the request side ----

namespace {

// A missing or null member reads as 0.
bool readTime(const nlohmann::json& event, double& out) {
  const auto it = event.find("t");
  if (it == event.end() || it->is_null()) return true;
  if (!it->is_number()) return false;
  out = it->get<double>();
  return true;
}

bool readLevel(const nlohmann::json& event, const char* name, std::int64_t& out) {
  const auto it = event.find(name);
  if (it == event.end() || it->is_null()) return true;
  if (it->is_number_unsigned()) {
    if (it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
  } else if (!it->is_number_integer()) {
    return false;  // 0.5, 1.0, true and "1" are not levels
  }
  out = it->get<std::int64_t>();
  return true;
}

}  // namespace

std::optional<std::vector<cwEvent>> decodeEvents(std::string_view body) {
  const auto doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  if (doc.is_null()) return std::vector<cwEvent>{};
  if (!doc.is_array() || doc.size() > kMaxEvents) return std::nullopt;
  std::vector<cwEvent> events;
  events.reserve(doc.size());
  for (const auto& item : doc) {
    cwEvent event;
    if (!item.is_null()) {
      if (!item.is_object()) return std::nullopt;
      if (!readTime(item, event.t) || !readLevel(item, "d", event.d) || !readLevel(item, "r", event.r))
        return std::nullopt;
    }
    events.push_back(event);
  }
  return events;
}

bool validPortName(std::string_view name) {
  if (name.size() < 4 || name.size() > 6) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return false;
  return name.find_first_not_of("0123456789", 3) == std::string_view::npos;
}

bool validWindowId(std::string_view id) {
  return !id.empty() && id.size() <= 64 &&
         std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
}

namespace {

// The window a request comes from: none when it names none, nothing at all when the name is bad.
std::optional<WindowId> requestWindow(const Request& req) {
  const auto header = req.header(kWindowHeader);
  if (!header) return WindowId{};
  if (!validWindowId(*header)) return std::nullopt;
  return WindowId(*header);
}

Reply badWindow() { return errorReply(400, "bad window"); }

}  // namespace

void addCwRoutes(Routes& routes, const Config& config, Keyer& keyer) {
  routes["/api/cw-open"] = guarded(config, [&keyer](const Request& req) {
    const auto window = requestWindow(req);
    if (!window) return badWindow();
    const auto port = queryValue(req.query, "port").value_or("");
    if (!validPortName(port)) return errorReply(400, "ugyldigt portnavn");
    const auto error = keyer.cwOpen(port, queryFlag(req.query, "d"), queryFlag(req.query, "r"), *window);
    if (!error.empty()) return errorReply(500, error);
    return noContent();
  });
  routes["/api/cw-close"] = guarded(config, [&keyer](const Request& req) {
    const auto window = requestWindow(req);
    if (!window) return badWindow();
    keyer.cwClose(*window);
    return noContent();
  });
  routes["/api/cw-stop"] = guarded(config, [&keyer](const Request& req) {
    const auto window = requestWindow(req);
    if (!window) return badWindow();
    keyer.cwIdle(queryFlag(req.query, "d"), queryFlag(req.query, "r"), *window, queryFlag(req.query, "all"));
    return noContent();
  });
  routes["/api/cw-play"] = guarded(config, [&keyer](const Request& req) {
    const auto window = requestWindow(req);
    if (!window) return badWindow();
    if (req.bodyTooLarge || req.body.size() > kCwBodyLimit) return errorReply(400, "bad body");
    auto events = decodeEvents(req.body);
    if (!events) return errorReply(400, "bad body");
    const auto played = keyer.cwPlayFor(*window, std::move(*events), queryFlag(req.query, "extend"));
    if (!played.error.empty()) return errorReply(409, played.error);
    // The page times its next extension from the times actually in force.
    if (played.shift > 0) return jsonReply({{"from", played.from}, {"shift", played.shift}});
    return noContent();
  });
  routes["/api/cw-status"] = guarded(config, [&keyer](const Request& req) {
    const auto window = requestWindow(req);
    if (!window) return badWindow();
    const auto s = keyer.cwStatus(*window);
    return jsonReply({{"busy", s.busy}, {"err", s.err}, {"late", s.late}, {"open", s.open}, {"mine", s.mine},
                      {"own", s.own}, {"stops", s.stops}});
  });
}

}  // namespace kordel
