// The /api/rig round trip as the page makes it every 500 ms: the guarded POST, the host's talk with
// Hamlib's rigctld (dummy radio) over the kept connection, and the JSON reply. A read, and a set
// of the frequency with the read back. The same talk straight to rigctld, without the host, is
// measured beside it: the dummy radio takes its own time over a set, and that is not the host's.
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "report.h"
#include "rig.h"
#include "rigctld.h"
#include "service_client.h"

using namespace kordel;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<double> timeRuns(const std::function<void()>& run, int count) {
  std::vector<double> ms;
  for (int i = 0; i < count + 20; ++i) {
    const auto t0 = Clock::now();
    run();
    const auto t1 = Clock::now();
    if (i >= 20) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());  // after a warm-up
  }
  return ms;
}

std::function<void()> request(std::uint16_t hostPort, const std::string& target) {
  return [=] {
    if (test::post(hostPort, target).status != 200) std::_Exit(1);
  };
}

// The host's talk without the host: the commands and their answer lines on one kept connection.
struct Direct {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket{io};
  std::string buffer;
  void talk(const std::string& command, int lines) {
    boost::asio::write(socket, boost::asio::buffer(command));
    for (int i = 0; i < lines; ++i) buffer.erase(0, boost::asio::read_until(socket, boost::asio::dynamic_buffer(buffer), '\n'));
  }
};

void report(const std::string& what, const std::vector<double>& ms, double budget) {
  const auto count = " of " + std::to_string(ms.size());
  bench::report(what + ", median" + count, bench::percentile(ms, 50), "ms", budget);
  bench::report(what + ", p99" + count, bench::percentile(ms, 99), "ms");
}

}  // namespace

int main() {
  auto& host = *new test::TestHost;
  addRigRoutes(host.routes, host.config);
  host.start();
  test::Rigctld rigctld;
  const auto base = "/api/rig?host=127.0.0.1&port=" + std::to_string(rigctld.port());

  Direct direct;
  direct.socket.connect({boost::asio::ip::address_v4::loopback(), rigctld.port()});

  report("/api/rig read round trip to rigctld -m 1", timeRuns(request(host.port(), base), 500), 5);
  report("the same read straight to rigctld", timeRuns([&] { direct.talk("f\n", 1), direct.talk("m\n", 2); }, 500), NAN);
  // No budget here: the dummy radio itself spends some 60 ms on a set, as the straight talk shows.
  report("/api/rig set and read round trip to rigctld -m 1", timeRuns(request(host.port(), base + "&freq=144300000"), 100), NAN);
  report("the same set and read straight to rigctld",
         timeRuns([&] { direct.talk("F 144300000\n", 1), direct.talk("f\n", 1), direct.talk("m\n", 2); }, 100), NAN);
  rigctld.stop();
  std::_Exit(0);  // the server threads end with the process
}
