// UTF-8 and UTF-16 conversions for the Windows units.
#pragma once
#include <string>
#include <string_view>

namespace kordel {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

}  // namespace kordel
