// Hamlib's rigctld with its dummy radio (-m 1) as a child process on a free loopback port, and a
// direct line to it, one kept connection, that checks what the radio holds without going through the host.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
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

  // Starts it on this object's port (again, after stop) and waits until it answers on the line.
  void start() {
    const std::string port = std::to_string(port_);
    const char* argv[] = {"rigctld", "-m", "1", "-T", "127.0.0.1", "-t", port.c_str(), nullptr};
    if (const int rc = posix_spawnp(&pid_, "rigctld", nullptr, nullptr, const_cast<char**>(argv), environ))
      throw std::runtime_error("cannot start rigctld (" + std::string(std::strerror(rc)) +
                               "): the tests need Debian's libhamlib-utils (scripts/bootstrap.sh test)");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!openLine()) {
      if (std::chrono::steady_clock::now() > end) throw std::runtime_error("rigctld does not take connections");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void stop() {
    if (pid_ <= 0) return;
    boost::system::error_code ignored;
    line_.close(ignored);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  // One command as rigctl sends it; the first `lines` lines of the answer.
  std::string ask(const std::string& command, int lines = 1) {
    boost::asio::write(line_, boost::asio::buffer(command + "\n"));
    std::string answer;
    for (int i = 0; i < lines; ++i) {
      const auto n = boost::asio::read_until(line_, boost::asio::dynamic_buffer(pending_), '\n');
      answer += pending_.substr(0, n);
      pending_.erase(0, n);
    }
    answer.pop_back();
    return answer;
  }

 private:
  static std::uint16_t freePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
  }

  // The direct line stays open until stop. Connections that come and go would upset rigctld 4.5:
  // when a client leaves, it closes that client's descriptor number twice, and a connection
  // accepted in between (the host's, say) is closed under it.
  bool openLine() {
    boost::system::error_code ec;
    line_.close(ec);
    pending_.clear();
    line_.connect({boost::asio::ip::address_v4::loopback(), port_}, ec);
    if (ec) return false;
    try {
      ask("f");  // ready means it answers, not only that it accepts
      return true;
    } catch (const boost::system::system_error&) {
      return false;
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket line_{io_};
  std::string pending_;  // what rigctld sent past the last line taken
  std::uint16_t port_;
  pid_t pid_ = 0;
};

}  // namespace kordel::test
