// A line setter that notes the monotonic time and the levels of every Set, and optionally hands
// each call on to a real port, and a clock the test moves by hand. Keying tests and benchmarks
// drive the engine through them.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cw.h"

namespace kordel::test {

struct SetCall {
  std::chrono::steady_clock::time_point at;
  bool dtr = false, rts = false;
  bool failed = false;  // the port refused it: the lines may be anywhere
};

struct Recorder {
  std::mutex mutex;  // guards every field below
  std::vector<std::string> opened;  // the names the opener was given
  std::vector<SetCall> sets;
  int closes = 0;
  std::vector<std::size_t> setsAtClose;  // how many Sets had been made at each Close
  std::string failWith;  // when set, every Set and Check reports it as its error (an unplugged port)
  int checks = 0;

  std::vector<SetCall> setsCopy() {
    std::lock_guard lock(mutex);
    return sets;
  }
  std::size_t setCount() {
    std::lock_guard lock(mutex);
    return sets.size();
  }
  std::vector<std::string> openedCopy() {
    std::lock_guard lock(mutex);
    return opened;
  }
  int closeCount() {
    std::lock_guard lock(mutex);
    return closes;
  }
};

class RecordingSetter : public kordel::lineSetter {
 public:
  RecordingSetter(std::shared_ptr<Recorder> recorder, std::unique_ptr<kordel::lineSetter> inner)
      : recorder_(std::move(recorder)), inner_(std::move(inner)) {}

  std::string Set(bool dtr, bool rts) override {
    const auto at = std::chrono::steady_clock::now();
    std::string error = inner_ ? inner_->Set(dtr, rts) : std::string();
    std::lock_guard lock(recorder_->mutex);
    recorder_->sets.push_back({at, dtr, rts, !recorder_->failWith.empty()});
    return recorder_->failWith.empty() ? error : recorder_->failWith;
  }

  std::string Check() override {
    std::lock_guard lock(recorder_->mutex);
    ++recorder_->checks;
    return recorder_->failWith;
  }

  std::string Close() override {
    {
      std::lock_guard lock(recorder_->mutex);
      ++recorder_->closes;
      recorder_->setsAtClose.push_back(recorder_->sets.size());
    }
    return inner_ ? inner_->Close() : std::string();
  }

 private:
  std::shared_ptr<Recorder> recorder_;
  std::unique_ptr<kordel::lineSetter> inner_;
};

// A keyer clock that stands still until the test moves it. Shared with the run thread, which
// reads it through the hooks for as long as it lives.
class ManualClock {
 public:
  using time_point = kordel::KeyerClock::time_point;
  time_point now() const { return time_point(kordel::KeyerClock::duration(ticks_.load())); }
  void set(time_point t) { ticks_.store(t.time_since_epoch().count()); }

 private:
  // Far from the clock's epoch, so that no reading is near zero.
  std::atomic<kordel::KeyerClock::rep> ticks_{kordel::KeyerClock::duration(std::chrono::hours(1000)).count()};
};

inline std::shared_ptr<ManualClock> useManualClock(kordel::KeyerHooks& hooks) {
  auto clock = std::make_shared<ManualClock>();
  hooks.now = [clock] { return clock->now(); };
  return clock;
}

// Hooks whose ports record every call; with inner hooks, the real port is opened and driven too.
inline kordel::KeyerHooks recordingHooks(std::shared_ptr<Recorder> recorder, kordel::KeyerHooks inner = {}) {
  kordel::KeyerHooks hooks;
  hooks.raisePriority = inner.raisePriority;
  hooks.openPort = [recorder, open = inner.openPort](const std::string& name, bool dtr, bool rts) -> kordel::OpenedPort {
    std::unique_ptr<kordel::lineSetter> real;
    if (open) {
      auto opened = open(name, dtr, rts);
      if (!opened.port) return opened;
      real = std::move(opened.port);
    }
    {
      std::lock_guard lock(recorder->mutex);
      recorder->opened.push_back(name);
    }
    return {std::make_unique<RecordingSetter>(recorder, std::move(real)), {}};
  };
  return hooks;
}

}  // namespace kordel::test
