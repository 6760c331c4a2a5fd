// The POSIX side of the keying engine: COMn keys /dev/ttyS<n-1> through the modem-control
// ioctls, and the run thread asks for real-time scheduling where the system grants it.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "cw.h"

namespace kordel {

namespace {

std::string errnoText() { return std::strerror(errno); }

class ttyPort : public lineSetter {
 public:
  explicit ttyPort(int fd) : fd_(fd) {}

  std::string Set(bool dtr, bool rts) override {
    std::string error = line(TIOCM_DTR, dtr);
    if (auto e = line(TIOCM_RTS, rts); !e.empty()) error = std::move(e);
    return error;
  }

  std::string Close() override { return ::close(fd_) == 0 ? std::string() : errnoText(); }

  // An unplugged USB adapter fails every ioctl on its descriptor from then on.
  std::string Check() override {
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) == 0) return {};
    return "TIOCMGET fejlede: " + errnoText();
  }

 private:
  std::string line(int bit, bool on) {
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0) return {};
    return std::string(on ? "TIOCMBIS" : "TIOCMBIC") + " fejlede: " + errnoText();
  }

  int fd_;
};

// COM1 is /dev/ttyS0; the name has passed the route's check (COM and one to three digits).
std::string devicePath(const std::string& name) {
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(name.data() + std::min<std::size_t>(3, name.size()), name.data() + name.size(), n);
  if (ec != std::errc() || end != name.data() + name.size() || n == 0) return {};
  return "/dev/ttyS" + std::to_string(n - 1);
}

OpenedPort openTty(const std::string& name, bool dtr, bool rts) {
  const auto path = devicePath(name);
  if (path.empty()) return {nullptr, name + ": " + std::strerror(ENOENT)};
  // Non-blocking: the open must not wait for carrier; no controlling terminal for the host.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {nullptr, path + ": " + errnoText()};
  auto port = std::make_unique<ttyPort>(fd);
  // Opening a tty raises DTR and RTS, which keys the transmitter: the resting levels come first.
  port->Set(dtr, rts);
  // Hardware flow control would hand RTS to the driver; the program alone drives the lines.
  termios tio{};
  if (::tcgetattr(fd, &tio) == 0) {
    tio.c_cflag &= ~CRTSCTS;
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  return {std::move(port), {}};
}

void raisePriority() {
  sched_param param{};
  param.sched_priority = 20;  // above every normal thread, below the kernel's interrupt threads (50)
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // refused without the right: kept as is
}

}  // namespace

KeyerHooks platformKeyerHooks() {
  KeyerHooks hooks;
  hooks.openPort = openTty;
  hooks.raisePriority = raisePriority;
  return hooks;
}

}  // namespace kordel
