// The guarded local services the page uses: EDI files, keying, UDP reception, rotor; and the
// small parsing and reply helpers they share.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app.h"

namespace kordel {

// Every service route, each behind the request guard. config must outlive the routes.
void addServiceRoutes(Routes& routes, const Config& config);

// A decimal whole number: an optional sign and digits, nothing else; none when out of range.
std::optional<std::int64_t> parseWhole(std::string_view text);

// The success reply with JSON: 200, Content-Type application/json, the text and one line feed.
// The text comes from jsonText, which escapes < > & and replaces invalid UTF-8.
Reply jsonLine(std::string json);

}  // namespace kordel
