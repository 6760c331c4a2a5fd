// The UDP listener for digital-mode programs: a socket bound on the loopback address on the
// page's request, a reader thread that keeps the latest WSJT-X Status and queues ADIF texts,
// and the route through which the page collects both.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"

namespace kordel {

constexpr std::uint32_t kWsjtxMagic = 0xADBCCBDA;
constexpr std::size_t kUdpQueueLimit = 2000;

// The station the digital-mode program has selected, from its last accepted Status message.
struct UdpStatus {
  std::uint64_t n = 0;  // Status messages accepted since the host started
  std::uint64_t dial = 0;
  std::string mode;  // exactly as received
  std::string dx;    // trimmed, upper case
};

// The fields a Status message (type 1) carries; views into the datagram.
struct StatusFields {
  std::uint64_t dial = 0;
  std::string_view mode, dx;
};

// A Status message whose Id, dial frequency, Mode and DX call all lie inside the datagram.
std::optional<StatusFields> udpParseStatus(std::string_view datagram);
// The ADIF text of a Logged ADIF message (type 12), or of a plain datagram that holds both
// "<EOR>" and "<CALL:" in any letter case. A WSJT-X message of another type carries none.
std::optional<std::string_view> udpAdif(std::string_view datagram);

// What one poll hands to the page.
struct UdpPoll {
  int port = 0;
  std::string error;
  std::vector<std::string> items;
  UdpStatus status;
  // The sequence number of the last text in items; with none, of the last text queued so far.
  // Texts are numbered one by one as they are queued.
  std::uint64_t seq = 0;
};

class UdpListener {
 public:
  UdpListener();
  ~UdpListener();
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;

  // Listens on 127.0.0.1:port; the same port again keeps the socket, 0 stops listening.
  void udpStart(int port);
  // The port, the last bind error, the queued texts (emptying the queue) and the status.
  UdpPoll udpTake();
  // The same, but the queue keeps every text the page has not acknowledged: texts numbered up to
  // ack leave it, the rest are handed out and stay until a later poll acknowledges them. So a
  // reply lost on the way, or a page reloaded before it merged one, loses nothing.
  UdpPoll udpTakeAcked(std::uint64_t ack);
  // Every datagram the reader has taken off its sockets, kept or not, since the listener was made.
  // Unlike a poll it empties nothing, so a sender can tell when the reader has caught up.
  std::uint64_t datagramsRead();

 private:
  struct State;
  struct Reader;
  std::shared_ptr<State> state_;
  std::mutex startMutex_;  // guards reader_: one port change at a time, from close to bind
  std::unique_ptr<Reader> reader_;
};

// POST /api/udp, optional query "port" and "ack" (the last sequence number the page merged; with
// it the reply carries "seq" and the queue is kept, see udpTakeAcked).
void addUdpRoutes(Routes& routes, const Config& config, UdpListener& listener);

}  // namespace kordel
