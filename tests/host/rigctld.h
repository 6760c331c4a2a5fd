// Hamlib's rigctld with its dummy radio (-m 1) as a child process on a free loopback port, and a
// direct line to it that checks what the radio holds without going through the host.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace kordel::test {

class Rigctld {
 public:
  Rigctld() : port_(freePort()) { start(); }
  ~Rigctld() { stop(); }
  Rigctld(const Rigctld&) = delete;
  Rigctld& operator=(const Rigctld&) = delete;

  std::uint16_t port() const { return port_; }

  // Starts it on this object's port (again, after stop) and waits until it takes connections.
  void start() {
    const std::string port = std::to_string(port_);
    const char* argv[] = {"rigctld", "-m", "1", "-T", "127.0.0.1", "-t", port.c_str(), nullptr};
    if (const int rc = posix_spawnp(&pid_, "rigctld", nullptr, nullptr, const_cast<char**>(argv), environ))
      throw std::runtime_error("cannot start rigctld (" + std::string(std::strerror(rc)) +
                               "): the tests need Debian's libhamlib-utils (scripts/bootstrap.sh test)");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts()) {
      if (std::chrono::steady_clock::now() > end) throw std::runtime_error("rigctld does not take connections");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  // One command on a connection of its own, as rigctl sends it; the first `lines` lines of the answer.
  std::string ask(const std::string& command, int lines = 1) const {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::address_v4::loopback(), port_});
    boost::asio::write(socket, boost::asio::buffer(command + "\n"));
    std::string answer;
    while (std::count(answer.begin(), answer.end(), '\n') < lines) {
      char buf[256];
      answer.append(buf, socket.read_some(boost::asio::buffer(buf)));
    }
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }

 private:
  static std::uint16_t freePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
  }

  bool accepts() const {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::address_v4::loopback(), port_}, ec);
    return !ec;
  }

  std::uint16_t port_;
  pid_t pid_ = 0;
};

}  // namespace kordel::test
