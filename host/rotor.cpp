#include "rotor.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/buffer.hpp>
#include <charconv>
#include <nlohmann/json.hpp>

#include "guard.h"
#include "text.h"

namespace kordel {

namespace asio = boost::asio;
using udp = asio::ip::udp;

std::optional<double> parseAzimuth(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);  // from_chars takes a minus sign only
  if (text.empty() || text.front() == '+') return std::nullopt;
  double az = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), az);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!(az >= 0 && az <= 360)) return std::nullopt;  // also refuses nan
  return az + 0.0;  // -0 becomes 0: the message carries no sign
}

std::optional<asio::ip::address_v4> rotorAddress(std::string_view text) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  if (address.is_v4()) return address.to_v4();
  if (address.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  return std::nullopt;
}

std::string rotorMessage(double az) {
  // to_chars rounds the exact binary value to the nearest tenth, an exact half to even.
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, az, std::chars_format::fixed, 1).ptr;
  return "<PST><AZIMUTH>" + std::string(digits, end) + "</AZIMUTH></PST>";
}

namespace {

// One datagram on a socket of its own, connected to the destination; the system's text on failure.
std::string sendDatagram(const udp::endpoint& to, const std::string& payload) {
  asio::io_context io;
  udp::socket socket(io);
  boost::system::error_code ec;
  socket.open(udp::v4(), ec);
  if (!ec) socket.connect(to, ec);  // a UDP connect only fixes the destination: it never waits
  if (!ec) socket.send(asio::buffer(payload), 0, ec);
  return ec ? ec.message() : std::string();
}

}  // namespace

void addRotorRoutes(Routes& routes, const Config& config) {
  routes["/api/rotor"] = guarded(config, [](const Request& req) {
    const auto az = parseAzimuth(queryValue(req.query, "az").value_or(""));
    if (!az) return errorReply(400, "bad az");
    auto hostText = queryValue(req.query, "host").value_or("");
    if (hostText.empty()) hostText = "127.0.0.1";
    const auto host = rotorAddress(hostText);
    if (!host) return errorReply(400, "bad host");
    const auto port = parsePort(queryValue(req.query, "port").value_or(""));
    if (!port) return errorReply(400, "bad port");
    const auto message = rotorMessage(*az);
    if (auto error = sendDatagram({*host, *port}, message); !error.empty())
      return errorReply(502, error);
    return jsonReply({{"sent", message}});
  });
}

}  // namespace kordel
