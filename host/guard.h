// The request guard in front of every service route: only the page this host served, sending
// its marker header, reaches a service; other pages in the same browser are refused.
#pragma once
#include <string_view>

#include "app.h"

namespace kordel {

// The marker header and its fixed value; the page sends the same one (API_MARK in core.js).
constexpr std::string_view kMarkerHeader = "X-Kordel";
constexpr std::string_view kMarker = "K";

// POST, the marker, our own address as Host, and no Origin or our own: all four must hold.
bool guard(const Request& request, const Config& config);

// The route behind the guard: a request that fails it gets 403 "forbidden" and the handler
// never runs. config must outlive the route (the bound port is read from it on each request).
Handler guarded(const Config& config, Handler handler);

}  // namespace kordel
