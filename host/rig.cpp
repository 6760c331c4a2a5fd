#include "rig.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "guard.h"
#include "rotor.h"
#include "text.h"

namespace kordel {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

bool allDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool onRigNetwork(const asio::ip::address_v4& address) {
  const auto b = address.to_bytes();
  return b[0] == 127 || b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168);
}

}  // namespace

std::optional<asio::ip::address_v4> rigAddress(std::string_view text) {
  const auto address = rotorAddress(text);
  if (!address || !onRigNetwork(*address)) return std::nullopt;
  return address;
}

std::optional<std::int64_t> parseRigFreq(std::string_view text) {
  const auto hz = parseWhole(text);
  if (!hz || *hz < 1 || *hz > kRigMaxFreq) return std::nullopt;
  return hz;
}

bool isRigMode(std::string_view text) {
  return !text.empty() && text.size() <= 12 &&
         text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") == std::string_view::npos;
}

bool isRigModeName(std::string_view text) {
  return text.size() <= 16 && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") == std::string_view::npos;
}

std::optional<std::int64_t> parseRigFreqAnswer(std::string_view line) {
  const auto point = line.find('.');
  if (point != std::string_view::npos && !allDigits(line.substr(point + 1))) return std::nullopt;
  const auto whole = line.substr(0, point);
  if (!allDigits(whole)) return std::nullopt;  // no sign: parseWhole alone would take one
  const auto hz = parseWhole(whole);
  if (!hz || *hz > kRigMaxFreq) return std::nullopt;
  return hz;
}

std::optional<int> parseRigReport(std::string_view line) {
  constexpr std::string_view head = "RPRT ";
  if (!line.starts_with(head)) return std::nullopt;
  const auto code = parseWhole(line.substr(head.size()));
  if (!code || *code < -1000 || *code > 1000) return std::nullopt;
  return static_cast<int>(*code);
}

namespace {

using Clock = std::chrono::steady_clock;

// The longest a request waits for rigctld, everything included (the queue for the connection too).
constexpr auto kRigWait = std::chrono::seconds(1);
// How long rigctld may owe an answer before its connection is taken for dead (a hung daemon, a
// cable pulled on the way to another computer): far beyond the slowest radio's answer.
constexpr auto kRigGiveUp = std::chrono::seconds(10);
// No answer line of rigctld's comes near this; a longer one is garbage, not worth buffering.
constexpr std::size_t kLongestAnswer = 256;

struct RigReading {
  std::int64_t freq = 0;
  std::string mode;
  std::int64_t passband = 0;
};

struct RigOrder {
  std::optional<std::int64_t> freq;
  std::optional<std::string> mode;
};

// Why a talk with rigctld ended early: the reply's message, and what it means for the connection.
struct Fault {
  enum Kind {
    Refused,  // rigctld said no (RPRT -n): the connection is fine and in step
    Late,     // no answer in time: it is still owed, and the next request reads it on this connection
    Broken,   // the other end closed or reset it: one fresh try is worth it
    Lost,     // garbage, or a command half written: what comes next on it cannot be trusted
  } kind;
  std::string message;
};
using Outcome = std::optional<Fault>;  // none when all went well

// What rigctld still owes on a connection for one command: a line (a report, a frequency, a
// passband), or for "m" the mode's line and then the passband's (one report line when it refuses).
enum class Owed { Line, ModeThenPassband };

// A report line with an error code where a value was asked for: the radio could not say.
Outcome refusal(const std::string& line) {
  const auto code = parseRigReport(line);
  if (!code || *code >= 0) return std::nullopt;
  return Fault{Fault::Refused, "refused " + std::to_string(*code)};
}

// One kept connection to one rigctld. The socket lives on an io_context of its own that only the
// thread holding the turn runs, so every wait is an async operation bounded by the request's deadline.
// A radio slower than the deadline costs its request a timeout, never the connection: the answers
// it still owes are read and dropped by the next request before it asks anything. Opening another
// connection instead would leave rigctld busy on the old one, and rigctld 4.5 upsets a newly
// accepted connection when another of its clients leaves.
class RigLink {
 public:
  explicit RigLink(tcp::endpoint to) : to_(std::move(to)) {}

  // One request's talk at a time, in the order the requests came, and a request waits its turn
  // only until its deadline. First come, first served: with a bare flag a waiter that keeps losing
  // the race for it could miss its deadline while later requests go ahead. A queue under a mutex,
  // not a timed mutex: ThreadSanitizer cannot see a timed mutex's lock.
  bool take(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const auto ticket = next_++;
    waiting_.push_back(ticket);
    const bool turn = freed_.wait_until(lock, deadline, [&] { return !busy_ && waiting_.front() == ticket; });
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
    if (!turn) {
      lock.unlock();
      freed_.notify_all();  // it may have stood first in line
      return false;
    }
    busy_ = true;
    return true;
  }
  void give() {
    {
      const std::lock_guard lock(mutex_);
      busy_ = false;
    }
    freed_.notify_all();  // only the first in line goes on; the rest wait again
  }

  // Only between take and give: io_, socket_, pending_, owed_ and askedAt_ belong to the request
  // holding the turn. A connection that breaks during the talk gets one fresh try: a kept one may
  // have died with a restarted rigctld, and rigctld 4.5 itself closes a newly accepted socket when
  // another of its clients leaves at that moment (it closes the leaver's descriptor number twice).
  Outcome talk(const RigOrder& order, RigReading& reading, Clock::time_point deadline) {
    if (!owed_.empty() && Clock::now() - askedAt_ > kRigGiveUp) drop();
    Outcome outcome;
    for (int tries = 2; tries > 0; --tries) {
      outcome = socket_.is_open() ? Outcome() : connect(deadline);
      if (outcome) break;  // nothing to reach: trying again at once finds nothing either
      outcome = exchange(order, reading, deadline);
      if (!outcome || outcome->kind != Fault::Broken) break;
      drop();
    }
    if (outcome && (outcome->kind == Fault::Broken || outcome->kind == Fault::Lost)) drop();
    return outcome;
  }

 private:
  // Runs one started operation until it completes or the deadline passes. A late one is cancelled
  // and the connection kept (the caller decides); its handler runs before this returns, since it
  // refers to this frame.
  template <class Start>
  boost::system::error_code await(Clock::time_point deadline, Start start) {
    std::optional<boost::system::error_code> result;
    start([&result](const boost::system::error_code& ec, auto&&...) { result = ec; });
    io_.restart();
    io_.run_until(deadline);
    if (!result) {
      boost::system::error_code cannot;
      socket_.cancel(cannot);
      if (cannot) drop();  // where cancelling is not possible, closing ends the operation as well
      io_.restart();
      io_.run();
    }
    return *result == asio::error::operation_aborted ? asio::error::timed_out : *result;
  }

  Outcome connect(Clock::time_point deadline) {
    pending_.clear();
    owed_.clear();
    const auto ec = await(deadline, [&](auto done) { socket_.async_connect(to_, done); });
    if (!ec) return std::nullopt;
    // Refused, unreachable or silent until the deadline: either way no connection can be made.
    return Fault{Fault::Broken, "unreachable: " + ec.message()};
  }

  Outcome send(const std::string& command, Owed answer, Clock::time_point deadline) {
    const auto ec = await(deadline, [&](auto done) { asio::async_write(socket_, asio::buffer(command), done); });
    if (ec == asio::error::timed_out) return Fault{Fault::Lost, "timeout"};  // how much went out is unknown
    if (ec) return Fault{Fault::Broken, "unreachable: " + ec.message()};
    if (owed_.empty()) askedAt_ = Clock::now();
    owed_.push_back(answer);
    return std::nullopt;
  }

  // The next line rigctld sends, which settles (part of) the oldest answer owed.
  Outcome line(std::string& out, Clock::time_point deadline) {
    const auto ec = await(deadline, [&](auto done) {
      asio::async_read_until(socket_, asio::dynamic_buffer(pending_, kLongestAnswer), '\n', done);
    });
    if (ec == asio::error::timed_out) return Fault{Fault::Late, "timeout"};
    if (ec == asio::error::not_found) return Fault{Fault::Lost, "bad answer"};  // a line past kLongestAnswer
    if (ec == asio::error::eof && !pending_.empty()) return Fault{Fault::Lost, "bad answer"};
    if (ec) return Fault{Fault::Broken, "unreachable: " + ec.message()};
    const auto lf = pending_.find('\n');
    out = pending_.substr(0, lf);
    pending_.erase(0, lf + 1);
    askedAt_ = Clock::now();  // rigctld is alive: what it owes further counts from here
    if (owed_.empty()) return Fault{Fault::Lost, "bad answer"};  // a line nobody asked for
    if (owed_.front() == Owed::ModeThenPassband && !parseRigReport(out)) owed_.front() = Owed::Line;
    else owed_.pop_front();
    return std::nullopt;
  }

  // What earlier requests gave up waiting for: read and dropped, so that the next line answers
  // this request's own command.
  Outcome catchUp(Clock::time_point deadline) {
    std::string late;
    while (!owed_.empty())
      if (auto fault = line(late, deadline)) return fault;
    return std::nullopt;
  }

  // A set command answers one report line.
  Outcome set(const std::string& command, Clock::time_point deadline) {
    std::string answer;
    if (auto fault = send(command, Owed::Line, deadline)) return fault;
    if (auto fault = line(answer, deadline)) return fault;
    const auto code = parseRigReport(answer);
    if (!code) return Fault{Fault::Lost, "bad answer"};
    if (*code != 0) return Fault{Fault::Refused, "refused " + std::to_string(*code)};
    return std::nullopt;
  }

  // "f" answers the frequency, "m" the mode and then the passband, each on a line of its own; a
  // radio that cannot say answers a report line instead.
  Outcome read(RigReading& reading, Clock::time_point deadline) {
    std::string freq, mode, passband;
    if (auto fault = send("f\n", Owed::Line, deadline)) return fault;
    if (auto fault = line(freq, deadline)) return fault;
    if (auto fault = refusal(freq)) return fault;
    const auto hz = parseRigFreqAnswer(freq);
    if (!hz) return Fault{Fault::Lost, "bad answer"};
    if (auto fault = send("m\n", Owed::ModeThenPassband, deadline)) return fault;
    if (auto fault = line(mode, deadline)) return fault;
    if (auto fault = refusal(mode)) return fault;
    if (!isRigModeName(mode)) return Fault{Fault::Lost, "bad answer"};
    if (auto fault = line(passband, deadline)) return fault;
    const auto width = parseWhole(passband);
    if (!width || *width < 0) return Fault{Fault::Lost, "bad answer"};
    reading = {*hz, mode, *width};
    return std::nullopt;
  }

  Outcome exchange(const RigOrder& order, RigReading& reading, Clock::time_point deadline) {
    if (auto fault = catchUp(deadline)) return fault;
    if (order.freq)
      if (auto fault = set("F " + std::to_string(*order.freq) + "\n", deadline)) return fault;
    if (order.mode)  // passband 0: the radio's normal one for the mode
      if (auto fault = set("M " + *order.mode + " 0\n", deadline)) return fault;
    return read(reading, deadline);
  }

  void drop() {
    boost::system::error_code ignored;
    socket_.close(ignored);
    pending_.clear();
    owed_.clear();
  }

  std::mutex mutex_;  // guards busy_, waiting_ and next_
  std::condition_variable freed_;
  bool busy_ = false;
  std::deque<std::uint64_t> waiting_;  // the tickets of the requests waiting their turn, oldest first
  std::uint64_t next_ = 0;
  const tcp::endpoint to_;
  asio::io_context io_;
  tcp::socket socket_{io_};
  std::string pending_;     // what rigctld sent past the last line taken
  std::deque<Owed> owed_;   // the answers rigctld owes, oldest first
  Clock::time_point askedAt_;  // since when rigctld owes its oldest answer, or last sent a line
};

// The kept connections, one per rigctld address the page has named. They are never removed:
// the page names one or two addresses in a session.
class RigLinks {
 public:
  std::shared_ptr<RigLink> at(const tcp::endpoint& to) {
    const std::lock_guard lock(mutex_);
    auto& link = links_[to];
    if (!link) link = std::make_shared<RigLink>(to);
    return link;
  }

 private:
  std::mutex mutex_;  // guards links_ (the map only; each link guards its own connection)
  std::map<tcp::endpoint, std::shared_ptr<RigLink>> links_;
};

// The present but empty parameter reads as absent, as in the other routes.
std::optional<std::string> givenValue(const Request& req, std::string_view name) {
  auto value = queryValue(req.query, name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

Reply rigReply(RigLinks& links, const Request& req) {
  const auto host = rigAddress(givenValue(req, "host").value_or("127.0.0.1"));
  if (!host) return errorReply(400, "bad host");
  const auto portText = givenValue(req, "port");
  const auto port = portText ? parsePort(*portText) : kRigctldPort;
  if (!port) return errorReply(400, "bad port");
  RigOrder order;
  if (const auto freq = givenValue(req, "freq")) {
    order.freq = parseRigFreq(*freq);
    if (!order.freq) return errorReply(400, "bad freq");
  }
  if ((order.mode = givenValue(req, "mode")) && !isRigMode(*order.mode)) return errorReply(400, "bad mode");

  const auto deadline = Clock::now() + kRigWait;
  const auto link = links.at({*host, *port});
  if (!link->take(deadline)) return errorReply(502, "timeout");  // another request is stuck on it
  // Gives the turn back however the talk ends.
  const std::unique_ptr<RigLink, void (*)(RigLink*)> turn(link.get(), [](RigLink* held) { held->give(); });
  RigReading reading;
  if (const auto fault = link->talk(order, reading, deadline)) return errorReply(502, fault->message);
  return jsonReply({{"freq", reading.freq}, {"mode", reading.mode}, {"passband", reading.passband}});
}

}  // namespace

void addRigRoutes(Routes& routes, const Config& config) {
  auto links = std::make_shared<RigLinks>();
  routes["/api/rig"] = guarded(config, [links](const Request& req) { return rigReply(*links, req); });
}

}  // namespace kordel
