// The keying engine's timing: lateness over a 20,000-event run (99th percentile and worst),
// with the recording line setter and on /dev/ttyS0 when it exists, each alone, beside a
// CPU-bound process and beside 50 clients polling /api/udp; and the total duration of PARIS
// sent 40 times at 40 WPM.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "cw.h"
#include "recording_setter.h"
#include "report.h"
#include "service_client.h"
#include "udp.h"

using namespace kordel;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// A process that only burns CPU, for as long as the guard lives.
struct Competitor {
  pid_t pid = -1;
  explicit Competitor(bool on) {
    if (!on) return;
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the benchmark
      volatile unsigned long sink = 0;
      for (;;) {
        const unsigned long v = sink;
        sink = v + 1;
      }
    }
  }
  ~Competitor() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// Clients polling /api/udp as the page does, each on a kept-alive connection, but every 20 ms
// instead of every 700 ms, for as long as the guard lives. The host is in this process, as the
// keying engine is in the real one.
struct Pollers {
  std::atomic<bool> stop{false};
  std::atomic<long> polls{0};
  std::vector<std::thread> threads;

  Pollers(int n, std::uint16_t port, std::uint16_t udpPort) {
    for (int i = 0; i < n; ++i) threads.emplace_back([this, port, udpPort] { poll(port, udpPort); });
  }
  ~Pollers() {
    stop = true;
    for (auto& t : threads) t.join();
  }

  void poll(std::uint16_t port, std::uint16_t udpPort) {
    namespace bhttp = boost::beast::http;
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::address_v4::loopback(), port});
    boost::beast::flat_buffer buffer;
    while (!stop) {
      bhttp::request<bhttp::string_body> req{bhttp::verb::post, "/api/udp?port=" + std::to_string(udpPort), 11};
      req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
      req.set(std::string(kMarkerHeader), std::string(kMarker));
      req.prepare_payload();
      bhttp::write(socket, req);
      bhttp::response<bhttp::string_body> res;
      bhttp::read(socket, buffer, res);
      if (res.result_int() == 200) ++polls;
      std::this_thread::sleep_for(20ms);
    }
  }
};

struct UdpHost {
  test::TestHost& host = *new test::TestHost;  // its threads run until the process ends
  UdpListener& listener = *new UdpListener;
  std::uint16_t udpPort = 0;
  UdpHost() {
    addUdpRoutes(host.routes, host.config, listener);
    host.start();
    boost::asio::io_context io;
    namespace ip = boost::asio::ip;
    udpPort = ip::udp::socket(io, ip::udp::endpoint(ip::address_v4::loopback(), 0)).local_endpoint().port();
  }
};

enum class Beside { nothing, cpu, pollers };

// Every event changes DTR, so every one reaches the setter; gaps from 0.5 to 5.5 ms mix the
// sleeping and the busy-waiting parts of the wait.
std::vector<cwEvent> randomRun(std::size_t n) {
  std::mt19937 random(1);
  std::uniform_real_distribution<double> gap(0.5, 5.5);
  std::vector<cwEvent> events;
  double t = 0;
  for (std::size_t i = 0; i < n; ++i) {
    events.push_back({t, static_cast<std::int64_t>(i % 2 == 0), 0});
    t += gap(random);
  }
  return events;
}

// PARIS with its word space, at 40 WPM (30 ms a dot), 40 times: 60 s in all. PTT (RTS) goes on
// at 0 and off at the very end, so the first and the last event both reach the port.
std::vector<cwEvent> paris40() {
  const double dot = 1200.0 / 40;
  const char* letters[] = {".--.", ".-", ".-.", "..", "..."};
  std::vector<cwEvent> events{{0, 0, 1}};
  double unit = 0;
  for (int word = 0; word < 40; ++word) {
    for (int l = 0; l < 5; ++l) {
      for (const char* e = letters[l]; *e; ++e) {
        events.push_back({unit * dot, 1, 1});
        unit += *e == '.' ? 1 : 3;
        events.push_back({unit * dot, 0, 1});
        unit += 1;  // the gap after an element
      }
      unit += l < 4 ? 2 : 6;  // a letter space is 3, a word space 7
    }
  }
  events.push_back({unit * dot, 0, 0});
  return events;
}

struct Run {
  std::vector<test::SetCall> sets;
  Clock::time_point before;  // the run's origin is 3 ms after this, or a few microseconds more
  double engineLate = 0;
};

Run play(const KeyerHooks& inner, const std::vector<cwEvent>& events) {
  auto recorder = std::make_shared<test::Recorder>();
  recorder->sets.reserve(events.size() + 2);  // the recorder must not reallocate between events
  Keyer keyer(test::recordingHooks(recorder, inner));
  Run run;
  if (const auto error = keyer.cwOpen("COM1", 0, 0); !error.empty()) {
    std::fprintf(stderr, "cw-open: %s\n", error.c_str());
    return run;
  }
  const auto opened = recorder->setCount();
  auto list = events;  // copied before the clock is read: the origin is taken inside cwPlay
  run.before = Clock::now();
  keyer.cwPlay(std::move(list), false);
  while (keyer.cwStatus().busy) std::this_thread::sleep_for(20ms);
  run.engineLate = keyer.cwStatus().late;
  run.sets = recorder->setsCopy();
  run.sets.erase(run.sets.begin(), run.sets.begin() + static_cast<std::ptrdiff_t>(opened));
  keyer.cwClose();
  return run;
}

void lateness(const std::string& label, const KeyerHooks& inner, Beside beside) {
  const auto events = randomRun(20000);
  Competitor competitor(beside == Beside::cpu);
  std::optional<Pollers> pollers;
  static UdpHost* udpHost = nullptr;
  if (beside == Beside::pollers) {
    if (!udpHost) udpHost = new UdpHost;
    pollers.emplace(50, udpHost->host.port(), udpHost->udpPort);
  }
  const auto run = play(inner, events);
  const long polls = pollers ? pollers->polls.load() : 0;
  pollers.reset();
  if (run.sets.size() != events.size()) {
    std::fprintf(stderr, "%s: %zu of %zu events reached the port\n", label.c_str(), run.sets.size(), events.size());
    return;
  }
  // From the Set's own time stamp: a little above the engine's figure, never below it.
  std::vector<double> late;
  const auto origin = run.before + 3ms;
  for (std::size_t i = 0; i < events.size(); ++i)
    late.push_back(std::chrono::duration<double, std::milli>(run.sets[i].at - origin).count() - events[i].t);
  std::string name = "keying lateness, " + label;
  if (beside == Beside::cpu) name += ", beside a CPU-bound process";
  if (beside == Beside::pollers) name += ", beside 50 clients polling /api/udp (" + std::to_string(polls) + " polls)";
  bench::report(name + ", p99", bench::percentile(late, 99), "ms", 0.1);
  bench::report(name + ", worst (engine's late)", run.engineLate, "ms", 1);
}

void parisDuration(const std::string& label, const KeyerHooks& inner) {
  const auto run = play(inner, paris40());
  if (run.sets.size() < 2) return;
  const double total = std::chrono::duration<double>(run.sets.back().at - run.sets.front().at).count();
  bench::report("PARIS x40 at 40 WPM, " + label + ", total duration (ideal 60.000 s)", total, "s", NAN, 4);
  bench::report("PARIS x40 at 40 WPM, " + label + ", deviation from ideal", (total - 60) / 60 * 100, "%", NAN, 4);
}

}  // namespace

int main() {
  const KeyerHooks platform = platformKeyerHooks();
  KeyerHooks recordingOnly;
  recordingOnly.raisePriority = platform.raisePriority;
  for (auto beside : {Beside::nothing, Beside::cpu, Beside::pollers}) lateness("recording setter", recordingOnly, beside);

  const bool tty = ::access("/dev/ttyS0", R_OK | W_OK) == 0;
  if (tty) {
    // Tests and other benchmark runs take turns on the one port.
    const int lock = ::open("/tmp/kordel-ttyS0.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    ::flock(lock, LOCK_EX);
    for (auto beside : {Beside::nothing, Beside::cpu, Beside::pollers}) lateness("/dev/ttyS0", platform, beside);
    parisDuration("/dev/ttyS0", platform);
    ::close(lock);
  } else {
    std::printf("keying on /dev/ttyS0: skipped, no such port\n");
    parisDuration("recording setter", recordingOnly);
  }
  std::_Exit(0);  // the in-process host's threads end with the process
}
