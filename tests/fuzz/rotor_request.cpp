// The rotor route's parameters: az, host and port on three lines. An accepted azimuth lies in
// 0..360 and its message carries it to the tenth; an accepted host has an IPv4 form.
#include <boost/asio/ip/address.hpp>
#include <cmath>
#include <cstdlib>
#include <string>

#include "fuzz.h"
#include "rotor.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kordel;
  const auto in = fuzz::parts(fuzz::bytes(data, size), 3);
  if (const auto az = parseAzimuth(in[0])) {
    FUZZ_CHECK(*az >= 0 && *az <= 360 && !std::signbit(*az));
    const auto message = rotorMessage(*az);
    constexpr std::string_view open = "<PST><AZIMUTH>", close = "</AZIMUTH></PST>";
    FUZZ_CHECK(message.starts_with(open) && message.ends_with(close));
    const std::string number = message.substr(open.size(), message.size() - open.size() - close.size());
    const auto point = number.find('.');
    FUZZ_CHECK(point != std::string::npos && point + 2 == number.size() && point >= 1 && point <= 3);
    FUZZ_CHECK(number.find_first_not_of("0123456789.") == std::string::npos);
    FUZZ_CHECK(std::abs(std::strtod(number.c_str(), nullptr) - *az) <= 0.05 + 1e-9);
  }
  if (const auto host = rotorAddress(in[1])) {
    boost::system::error_code ec;
    const auto parsed = boost::asio::ip::make_address(std::string(in[1]), ec);
    FUZZ_CHECK(!ec && (parsed.is_v4() || parsed.to_v6().is_v4_mapped()));
  }
  if (const auto port = parseWhole(in[2])) (void)port;
  return 0;
}
