// Rig control: the relay to Hamlib's rigctld, which shares the radio between this log and other
// programs. The page reads and sets the radio's frequency and mode through one guarded route; the
// host speaks rigctld's plain text protocol over one kept TCP connection per address.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address_v4.hpp>

#include "app.h"

namespace kordel {

// rigctld's own port, used when the page names none.
constexpr std::uint16_t kRigctldPort = 4532;
// The highest frequency the route sets or believes, in Hz (300 GHz, the top of the microwave bands).
constexpr std::int64_t kRigMaxFreq = 300'000'000'000;

// An IPv4 address on this computer (127.0.0.0/8) or on a private LAN (10/8, 172.16/12, 192.168/16):
// the radio's daemon is somewhere in the shack, and nothing else is ever contacted.
std::optional<boost::asio::ip::address_v4> rigAddress(std::string_view text);

// A frequency to set: a whole number of Hz from 1 to kRigMaxFreq.
std::optional<std::int64_t> parseRigFreq(std::string_view text);

// A mode to set: 1 to 12 characters A-Z, 0-9 (USB, CW, PKTUSB, ...).
bool isRigMode(std::string_view text);

// A mode as rigctld names the radio's: 0 to 16 characters A-Z, 0-9 and '-' (D-STAR, NXDN-N; empty
// when the radio has none). Taken as the radio's own text, whether or not the log knows it.
bool isRigModeName(std::string_view text);

// rigctld's answer to "f": the frequency in Hz, a whole number from 0 to kRigMaxFreq (a fraction
// of a Hz, which some versions print, is dropped).
std::optional<std::int64_t> parseRigFreqAnswer(std::string_view line);

// rigctld's report line "RPRT <code>": the code, 0 for success and negative for an error.
std::optional<int> parseRigReport(std::string_view line);

// POST /api/rig?host=HOST&port=PORT&freq=HZ&mode=MODE: sets what is given (frequency first),
// then answers {"freq", "mode", "passband"} as rigctld reads them back. Within 1 s always: a
// radio that answers later is waited for on the same connection by the next request.
void addRigRoutes(Routes& routes, const Config& config);

}  // namespace kordel
