// The /api/udp poll round trip, as the page makes it every 700 ms: the guarded POST and its JSON
// reply, on one kept-alive connection as the browser keeps it, and on a new connection each time;
// a Status and a Logged ADIF datagram arrive between polls.
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <functional>
#include <thread>

#include "report.h"
#include "service_client.h"
#include "udp.h"

using namespace kordel;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

std::string u32(std::uint32_t v) {
  std::string out;
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(v >> s & 0xFF);
  return out;
}
std::string str(const std::string& s) { return u32(static_cast<std::uint32_t>(s.size())) + s; }
std::string header(std::uint32_t type) { return u32(kWsjtxMagic) + u32(2) + u32(type); }

namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// One poll on a connection that stays open between polls.
int pollKeptAlive(tcp::socket& socket, boost::beast::flat_buffer& buffer, std::uint16_t port) {
  bhttp::request<bhttp::string_body> req{bhttp::verb::post, "/api/udp", 11};
  req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
  req.set(std::string(kMarkerHeader), std::string(kMarker));
  req.keep_alive(true);
  req.prepare_payload();
  bhttp::write(socket, req);
  bhttp::response<bhttp::string_body> res;
  bhttp::read(socket, buffer, res);
  return res.result_int();
}

using Poll = std::function<int()>;

std::vector<double> timePolls(const Poll& poll, udp::socket& sender, const udp::endpoint& to,
                              const std::string& status, const std::string& logged) {
  std::vector<double> ms;
  for (int i = 0; i < 2200; ++i) {
    sender.send_to(asio::buffer(status), to);
    sender.send_to(asio::buffer(logged), to);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto t0 = Clock::now();
    if (poll() != 200) std::_Exit(1);
    const auto t1 = Clock::now();
    if (i >= 200) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());  // after a warm-up
  }
  return ms;
}

}  // namespace

int main() {
  auto& host = *new test::TestHost;
  UdpListener listener;
  addUdpRoutes(host.routes, host.config, listener);
  host.start();

  asio::io_context io;
  udp::socket sender(io, udp::endpoint(udp::v4(), 0));
  const auto port = udp::socket(io, udp::endpoint(asio::ip::address_v4::loopback(), 0)).local_endpoint().port();
  test::post(host.port(), "/api/udp?port=" + std::to_string(port));
  const udp::endpoint to(asio::ip::address_v4::loopback(), port);
  const auto status = header(1) + str("WSJT-X") + u32(0) + u32(144174000) + str("FT8") + str("OZ1ABC");
  const auto logged = header(12) + str("WSJT-X") +
                      str("<call:6>OZ1ABC <gridsquare:4>JO65 <mode:3>FT8 <qso_date:8>20261216 <time_on:6>190000 <eor>");

  tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), host.port()});
  boost::beast::flat_buffer buffer;
  auto ms = timePolls([&] { return pollKeptAlive(socket, buffer, host.port()); }, sender, to, status, logged);
  bench::report("/api/udp poll round trip, kept-alive connection, median of 2000", bench::percentile(ms, 50), "ms");
  bench::report("/api/udp poll round trip, kept-alive connection, p99 of 2000", bench::percentile(ms, 99), "ms", 2);
  ms = timePolls([&] { return test::post(host.port(), "/api/udp").status; }, sender, to, status, logged);
  bench::report("/api/udp poll round trip, new connection each, median of 2000", bench::percentile(ms, 50), "ms");
  bench::report("/api/udp poll round trip, new connection each, p99 of 2000", bench::percentile(ms, 99), "ms", 2);
  std::_Exit(0);  // the server and reader threads end with the process
}
