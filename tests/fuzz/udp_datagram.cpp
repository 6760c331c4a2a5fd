// The datagram reader: any bytes a local program sends to the UDP port, read as a WSJT-X Status
// message and as a carrier of ADIF text. What it takes must lie inside the datagram.
#include <algorithm>
#include <cctype>

#include "fuzz.h"
#include "udp.h"

namespace {

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

bool hasNoCase(std::string_view text, std::string_view upper) {
  return std::search(text.begin(), text.end(), upper.begin(), upper.end(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) == b;
         }) != text.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kordel;
  const auto datagram = fuzz::bytes(data, size);
  const bool wsjtx = size >= 12 && static_cast<unsigned char>(datagram[0]) == 0xAD &&
                     static_cast<unsigned char>(datagram[1]) == 0xBC && static_cast<unsigned char>(datagram[2]) == 0xCB &&
                     static_cast<unsigned char>(datagram[3]) == 0xDA;
  if (const auto status = udpParseStatus(datagram)) {
    FUZZ_CHECK(wsjtx && datagram.substr(8, 4) == std::string_view("\0\0\0\1", 4));
    FUZZ_CHECK(inside(status->mode, datagram) && inside(status->dx, datagram));
  }
  if (const auto adif = udpAdif(datagram)) {
    FUZZ_CHECK(!adif->empty() && inside(*adif, datagram));
    if (wsjtx) {
      FUZZ_CHECK(datagram.substr(8, 4) == std::string_view("\0\0\0\14", 4));
    } else {
      // A plain datagram is taken whole, and only with both tags in it.
      FUZZ_CHECK(adif->size() == size && hasNoCase(datagram, "<EOR>") && hasNoCase(datagram, "<CALL:"));
    }
  } else if (!wsjtx) {
    FUZZ_CHECK(!(hasNoCase(datagram, "<EOR>") && hasNoCase(datagram, "<CALL:")));
  }
  return 0;
}
