// The rig route's parameters and rigctld's answer lines, one per line: host, port, freq, mode, a
// frequency answer and a report. An accepted host is this computer or a private LAN, whatever
// the text; a mode can never carry a second command into the line the host sends, and a mode
// rigctld names is plain text.
#include <boost/asio/ip/address.hpp>
#include <string>

#include "fuzz.h"
#include "rig.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kordel;
  const auto in = fuzz::parts(fuzz::bytes(data, size), 6);
  if (const auto host = rigAddress(in[0])) {
    const auto b = host->to_bytes();
    const bool loopback = b[0] == 127, ten = b[0] == 10, lan172 = b[0] == 172 && b[1] >= 16 && b[1] <= 31,
               lan192 = b[0] == 192 && b[1] == 168;
    FUZZ_CHECK(loopback || ten || lan172 || lan192);
    boost::system::error_code ec;
    const auto parsed = boost::asio::ip::make_address(std::string(in[0]), ec);
    FUZZ_CHECK(!ec && (parsed.is_v4() ? parsed.to_v4() == *host : parsed.to_v6().is_v4_mapped()));
  }
  if (const auto port = parsePort(in[1])) FUZZ_CHECK(*port >= 1 && parseWhole(in[1]) == *port);
  if (const auto freq = parseRigFreq(in[2])) FUZZ_CHECK(*freq >= 1 && *freq <= kRigMaxFreq);
  if (isRigMode(in[3])) {
    FUZZ_CHECK(!in[3].empty() && in[3].size() <= 12);
    for (const char c : in[3]) FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
  }
  if (isRigModeName(in[3])) {
    FUZZ_CHECK(in[3].size() <= 16);
    for (const char c : in[3]) FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-');
  }
  if (const auto hz = parseRigFreqAnswer(in[4])) {
    FUZZ_CHECK(*hz >= 0 && *hz <= kRigMaxFreq);
    const auto whole = in[4].substr(0, in[4].find('.'));
    FUZZ_CHECK(!whole.empty() && whole.find_first_not_of("0123456789") == std::string_view::npos);
  }
  if (const auto code = parseRigReport(in[5])) FUZZ_CHECK(in[5].starts_with("RPRT ") && parseWhole(in[5].substr(5)) == *code);
  return 0;
}
