// The rotor relay: the bearing the page computed, sent as one UDP datagram in PstRotator's
// control format to the address the page names. The host never waits for an answer.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address_v4.hpp>

#include "app.h"

namespace kordel {

// A decimal number from 0 to 360 inclusive.
std::optional<double> parseAzimuth(std::string_view text);

// A dotted IPv4 address, or the IPv6 literal of an IPv4-mapped address (sent to its IPv4 form).
std::optional<boost::asio::ip::address_v4> rotorAddress(std::string_view text);

// "<PST><AZIMUTH>" + the azimuth with one decimal, half to even + "</AZIMUTH></PST>".
std::string rotorMessage(double az);

// POST /api/rotor?az=AZ&host=HOST&port=PORT
void addRotorRoutes(Routes& routes, const Config& config);

}  // namespace kordel
