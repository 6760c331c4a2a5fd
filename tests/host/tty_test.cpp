// COM1 keys /dev/ttyS0 through the POSIX line setter. The lines are read back from the serial
// driver's status file, which reports them without opening the port (a second open would raise
// them again). Skipped where the machine has no such port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "cw.h"
#include "port_lock.h"

using namespace kordel;
using namespace std::chrono_literals;

namespace {

// "DTR" and "RTS" as the driver reports them for ttyS0; empty when it cannot be read.
std::string ttyS0Lines() {
  std::ifstream in("/proc/tty/driver/serial");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("0:")) continue;
    const bool dtr = line.find("|DTR") != std::string::npos || line.find(" DTR") != std::string::npos;
    const bool rts = line.find(" RTS") != std::string::npos || line.find("|RTS") != std::string::npos;
    return std::string(dtr ? "DTR" : "-") + (rts ? "RTS" : "-");
  }
  return {};
}

}  // namespace

TEST(TtyPort, Com1KeysTtyS0) {
  if (::access("/dev/ttyS0", R_OK | W_OK) != 0 || ttyS0Lines().empty()) GTEST_SKIP() << "no usable /dev/ttyS0";
  test::PortLock lock;
  Keyer keyer(platformKeyerHooks());
  ASSERT_EQ(keyer.cwOpen("COM1", 0, 1), "");
  EXPECT_EQ(ttyS0Lines(), "-RTS") << "the resting levels replace the ones the open raised";
  keyer.cwIdle(1, 0);
  EXPECT_EQ(ttyS0Lines(), "DTR-");
  ASSERT_EQ(keyer.cwPlay({{0, 0, 0}, {5, 1, 1}}, false), "");
  // A 5 ms run; the deadline only matters when the run never ends.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (keyer.cwStatus().busy && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
  EXPECT_FALSE(keyer.cwStatus().busy);
  EXPECT_EQ(ttyS0Lines(), "DTRRTS");
  EXPECT_EQ(keyer.cwStatus().err, "");
  keyer.cwIdle(0, 0);
  EXPECT_EQ(ttyS0Lines(), "--");
  keyer.cwClose();
  EXPECT_FALSE(keyer.cwStatus().open);
}

TEST(TtyPort, MissingPortGivesTheSystemsMessage) {
  Keyer keyer(platformKeyerHooks());
  EXPECT_EQ(keyer.cwOpen("COM999", 0, 0), "/dev/ttyS998: " + std::generic_category().message(ENOENT));
  EXPECT_EQ(keyer.cwOpen("COM0", 0, 0), "COM0: " + std::generic_category().message(ENOENT));
  EXPECT_FALSE(keyer.cwStatus().open);
}
