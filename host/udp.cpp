#include "udp.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <cctype>
#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>
#include <thread>

#include "guard.h"
#include "text.h"

namespace kordel {

namespace asio = boost::asio;
using udp = asio::ip::udp;

// ---- datagrams ----

namespace {

// Reads the big-endian fields of a WSJT-X message; every read fails once one would pass the end.
struct Cursor {
  std::string_view data;
  std::size_t at = 0;

  bool u32(std::uint32_t& out) {
    std::uint64_t v = 0;
    if (!bigEndian(4, v)) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  bool u64(std::uint64_t& out) { return bigEndian(8, out); }
  // A length and that many bytes; the length 0xFFFFFFFF is a null string, read as empty.
  bool text(std::string_view& out) {
    std::uint32_t length = 0;
    if (!u32(length)) return false;
    if (length == 0xFFFFFFFF) {
      out = {};
      return true;
    }
    if (length > data.size() - at) return false;
    out = data.substr(at, length);
    at += length;
    return true;
  }

 private:
  bool bigEndian(std::size_t width, std::uint64_t& out) {
    if (width > data.size() - at) return false;
    out = 0;
    for (std::size_t i = 0; i < width; ++i) out = out << 8 | static_cast<unsigned char>(data[at + i]);
    at += width;
    return true;
  }
};

// The message type of a datagram with the WSJT-X header, or none.
std::optional<std::uint32_t> wsjtxType(std::string_view datagram) {
  Cursor c{datagram};
  std::uint32_t magic = 0, schema = 0, type = 0;
  if (datagram.size() < 12 || !c.u32(magic) || magic != kWsjtxMagic) return std::nullopt;
  c.u32(schema);
  c.u32(type);
  return type;
}

bool containsNoCase(std::string_view text, std::string_view upperNeedle) {
  const auto it = std::search(text.begin(), text.end(), upperNeedle.begin(), upperNeedle.end(),
                              [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
  return it != text.end();
}

std::string trimmedUpper(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<StatusFields> udpParseStatus(std::string_view datagram) {
  if (wsjtxType(datagram) != 1u) return std::nullopt;
  Cursor c{datagram, 12};
  std::string_view id;
  StatusFields f;
  if (!c.text(id) || !c.u64(f.dial) || !c.text(f.mode) || !c.text(f.dx)) return std::nullopt;
  return f;
}

std::optional<std::string_view> udpAdif(std::string_view datagram) {
  if (const auto type = wsjtxType(datagram)) {
    if (*type != 12) return std::nullopt;
    Cursor c{datagram, 12};
    std::string_view id, adif;
    if (!c.text(id) || !c.text(adif) || adif.empty()) return std::nullopt;
    return adif;
  }
  if (containsNoCase(datagram, "<EOR>") && containsNoCase(datagram, "<CALL:")) return datagram;
  return std::nullopt;
}

// ---- the listener ----

struct UdpListener::State {
  std::mutex mutex;  // the UDP mutex: guards every field below
  int port = 0;
  std::string error;
  std::deque<std::string> queue;  // numbered last - size + 1 up to last
  // The number of the last text queued. Numbering starts from the host's start time in
  // milliseconds times 1000, so a number that a page acknowledged to an earlier run of the host is
  // below every number of this one and acknowledges nothing here.
  std::uint64_t last = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::system_clock::now().time_since_epoch())
                                                      .count()) *
                       1000;
  UdpStatus status;
  std::uint64_t read = 0;

  void take(std::string_view datagram) {
    const auto f = udpParseStatus(datagram);
    const auto text = udpAdif(datagram);
    std::lock_guard lock(mutex);
    ++read;
    if (f) {
      ++status.n;
      status.dial = f->dial;
      status.mode.assign(f->mode);
      status.dx = trimmedUpper(f->dx);
    }
    if (text && queue.size() < kUdpQueueLimit) {
      queue.emplace_back(*text);
      ++last;
    }
  }
};

// One bound socket and its reader thread. The socket is used only on that thread: closing it is
// posted there, so a blocked receive ends with an error and the thread with it.
struct UdpListener::Reader {
  asio::io_context io;
  udp::socket socket{io};
  std::vector<char> buffer = std::vector<char>(65535);
  std::shared_ptr<State> state;
  std::thread thread;

  explicit Reader(std::shared_ptr<State> s) : state(std::move(s)) {}

  std::string bind(int port) {
    boost::system::error_code ec;
    socket.open(udp::v4(), ec);
    if (!ec) socket.bind({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
    return ec ? ec.message() : std::string();
  }

  void receive() {
    socket.async_receive(asio::buffer(buffer), [this](const boost::system::error_code& ec, std::size_t n) {
      if (ec) return;  // the socket closed, or broke: this reader ends
      state->take(std::string_view(buffer.data(), n));
      receive();
    });
  }

  void start() {
    receive();
    thread = std::thread([this] { io.run(); });
  }

  // Returns once the thread has ended and the port is free again.
  ~Reader() {
    asio::post(io, [this] {
      boost::system::error_code ignored;
      socket.close(ignored);
    });
    if (thread.joinable()) thread.join();
    boost::system::error_code ignored;
    socket.close(ignored);  // a reader that ended on its own error left it open
  }
};

UdpListener::UdpListener() : state_(std::make_shared<State>()) {}

UdpListener::~UdpListener() {
  std::lock_guard lock(startMutex_);
  reader_.reset();
}

void UdpListener::udpStart(int port) {
  std::lock_guard start(startMutex_);
  {
    std::lock_guard lock(state_->mutex);
    if (reader_ && state_->port == port) return;
  }
  // Joined without the UDP mutex held: the reader may be waiting for it to queue a text.
  reader_.reset();
  {
    std::lock_guard lock(state_->mutex);
    state_->port = 0;
    state_->error.clear();
  }
  if (port == 0) return;
  auto reader = std::make_unique<Reader>(state_);
  if (auto error = reader->bind(port); !error.empty()) {
    std::lock_guard lock(state_->mutex);
    state_->error = error;
    return;
  }
  reader->start();
  reader_ = std::move(reader);
  std::lock_guard lock(state_->mutex);
  state_->port = port;
}

UdpPoll UdpListener::udpTake() {
  UdpPoll poll;
  std::deque<std::string> taken;
  {
    std::lock_guard lock(state_->mutex);
    poll.port = state_->port;
    poll.error = state_->error;
    taken.swap(state_->queue);
    poll.status = state_->status;
    poll.seq = state_->last;
  }
  poll.items.assign(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
  return poll;
}

UdpPoll UdpListener::udpTakeAcked(std::uint64_t ack) {
  UdpPoll poll;
  std::lock_guard lock(state_->mutex);
  auto& s = *state_;
  // A number past the last one given was not given by this run of the host: it acknowledges nothing.
  if (ack <= s.last) {
    const auto waiting = s.last - ack;  // texts numbered after ack
    while (s.queue.size() > waiting) s.queue.pop_front();
  }
  poll.port = s.port;
  poll.error = s.error;
  poll.items.assign(s.queue.begin(), s.queue.end());
  poll.status = s.status;
  poll.seq = s.last;
  return poll;
}

std::uint64_t UdpListener::datagramsRead() {
  std::lock_guard lock(state_->mutex);
  return state_->read;
}

namespace {

// Members in the documented order (the status record is not alphabetical); "seq" only for a poll
// that acknowledges, so a caller of the plain poll gets exactly what it always got.
std::string pollJson(const UdpPoll& p, bool acked) {
  const auto& s = p.status;
  return "{\"error\":" + jsonText(p.error) + ",\"items\":" + jsonText(p.items) + ",\"port\":" + std::to_string(p.port) +
         ",\"status\":{\"n\":" + std::to_string(s.n) + ",\"dial\":" + std::to_string(s.dial) +
         ",\"mode\":" + jsonText(s.mode) + ",\"dx\":" + jsonText(s.dx) + "}" +
         (acked ? ",\"seq\":" + std::to_string(p.seq) : std::string()) + "}";
}

}  // namespace

void addUdpRoutes(Routes& routes, const Config& config, UdpListener& listener) {
  routes["/api/udp"] = guarded(config, [&listener](const Request& req) {
    const auto port = queryValue(req.query, "port");
    std::optional<std::int64_t> portValue;
    if (port && !port->empty()) {
      portValue = parseWhole(*port);
      if (!portValue || *portValue < 0 || *portValue > 65535) return errorReply(400, "bad port");
    }
    const auto ackText = queryValue(req.query, "ack");
    std::optional<std::int64_t> ack;
    if (ackText && !ackText->empty()) {
      ack = parseWhole(*ackText);
      if (!ack || *ack < 0) return errorReply(400, "bad ack");
    }
    if (portValue) listener.udpStart(static_cast<int>(*portValue));
    if (ack) return jsonLine(pollJson(listener.udpTakeAcked(static_cast<std::uint64_t>(*ack)), true));
    return jsonLine(pollJson(listener.udpTake(), false));
  });
}

}  // namespace kordel
