// Tests and benchmarks that key /dev/ttyS0 take turns on it: each holds this lock (the node tests
// and the keying benchmark take the same file) while it uses the port.
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kordel::test {

struct PortLock {
  int fd = ::open("/tmp/kordel-ttyS0.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
  PortLock() { ::flock(fd, LOCK_EX); }
  ~PortLock() { ::close(fd); }
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;
};

}  // namespace kordel::test
