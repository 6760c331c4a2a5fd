#include "cw.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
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

  std::mutex mutex;  // the keyer mutex: guards every field below and every port operation
  std::unique_ptr<lineSetter> setter;
  std::int64_t lastD = -1, lastR = -1;
  // The resting levels last asked for (by an open or a stop): the lines take them before the
  // port is closed, so that no close leaves a transmitter keyed.
  std::int64_t restD = 0, restR = 0;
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

void cwSetLocked(State& s, std::int64_t d, std::int64_t r) {
  if (!s.setter) return;
  if (d == s.lastD && r == s.lastR) return;
  if (auto error = s.setter->Set(d != 0, r != 0); !error.empty()) s.lineError = std::move(error);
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
// firing at once one after another.
void holdBackOverdue(State& s) {
  if (s.position >= s.events.size()) return;
  const auto late = s.hooks.now() - (s.start + dueOffset(s.events[s.position].t));
  if (late <= Clock::duration::zero()) return;
  const double ms = std::chrono::duration<double, std::milli>(late).count();
  for (std::size_t i = s.position; i < s.events.size(); ++i) s.events[i].t += ms;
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

void cwStopRun(State& s) {
  std::shared_ptr<DoneSignal> done;
  {
    std::lock_guard lock(s.mutex);
    s.stop = true;
    done = s.done;
  }
  if (done) done->waitFor(500ms);
}

}  // namespace

Keyer::Keyer(KeyerHooks hooks) : state_(std::make_shared<State>(std::move(hooks))) {}

Keyer::~Keyer() { cwClose(); }

void Keyer::cwClose() {
  State& s = *state_;
  cwStopRun(s);
  std::lock_guard lock(s.mutex);
  if (!s.setter) return;
  cwRestLocked(s);
  s.setter->Close();
  s.setter.reset();
}

void Keyer::cwIdle(int d, int r) {
  State& s = *state_;
  cwStopRun(s);
  std::lock_guard lock(s.mutex);
  s.restD = d;
  s.restR = r;
  cwRestLocked(s);
}

std::string Keyer::cwOpen(const std::string& name, int d, int r) {
  State& s = *state_;
  cwClose();
  {
    std::lock_guard lock(s.mutex);
    s.lineError.clear();
  }
  if (!s.hooks.openPort) return kNoSerialKeying;
  auto opened = s.hooks.openPort(name, d != 0, r != 0);
  if (!opened.port) return opened.error.empty() ? "porten kunne ikke åbnes" : opened.error;
  std::lock_guard lock(s.mutex);
  if (s.setter) {  // a concurrent open got there first: keep only one port, left at rest
    cwRestLocked(s);
    s.setter->Close();
  }
  s.setter = std::move(opened.port);
  s.lastD = s.lastR = -1;
  s.restD = d;
  s.restR = r;
  cwRestLocked(s);
  return {};
}

std::string Keyer::cwPlay(std::vector<cwEvent> events, bool extend) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.setter) return kPortNotOpen;
  if (s.busy) {
    s.events = std::move(events);
    ++s.generation;
    holdBackOverdue(s);
    return {};
  }
  if (extend) return kNotPlaying;
  s.start = s.hooks.now() + 3ms;
  s.events = std::move(events);
  ++s.generation;
  s.position = 0;
  s.stop = false;
  s.late = 0;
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
    return e.what();
  }
  return {};
}

CwStatus Keyer::cwStatus() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  return {s.busy, s.lineError, s.late, s.setter != nullptr};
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

void addCwRoutes(Routes& routes, const Config& config, Keyer& keyer) {
  routes["/api/cw-open"] = guarded(config, [&keyer](const Request& req) {
    const auto port = queryValue(req.query, "port").value_or("");
    if (!validPortName(port)) return errorReply(400, "ugyldigt portnavn");
    const auto error = keyer.cwOpen(port, queryFlag(req.query, "d"), queryFlag(req.query, "r"));
    if (!error.empty()) return errorReply(500, error);
    return noContent();
  });
  routes["/api/cw-close"] = guarded(config, [&keyer](const Request&) {
    keyer.cwClose();
    return noContent();
  });
  routes["/api/cw-stop"] = guarded(config, [&keyer](const Request& req) {
    keyer.cwIdle(queryFlag(req.query, "d"), queryFlag(req.query, "r"));
    return noContent();
  });
  routes["/api/cw-play"] = guarded(config, [&keyer](const Request& req) {
    if (req.bodyTooLarge || req.body.size() > kCwBodyLimit) return errorReply(400, "bad body");
    auto events = decodeEvents(req.body);
    if (!events) return errorReply(400, "bad body");
    const auto error = keyer.cwPlay(std::move(*events), queryFlag(req.query, "extend"));
    if (!error.empty()) return errorReply(409, error);
    return noContent();
  });
  routes["/api/cw-status"] = guarded(config, [&keyer](const Request&) {
    const auto s = keyer.cwStatus();
    return jsonReply({{"busy", s.busy}, {"err", s.err}, {"late", s.late}, {"open", s.open}});
  });
}

}  // namespace kordel
