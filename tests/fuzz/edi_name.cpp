// The EDI file name check: the name the page asks to save under. Held against the rule written
// as a regular expression; a name that passes is one plain path element inside the folder.
#include <filesystem>
#include <regex>
#include <string>

#include "edi_files.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kordel;
  const std::string name(fuzz::bytes(data, size));
  static const std::regex rule(R"(^[A-Za-z0-9._-]{1,100}\.edi$)");
  const bool expected = std::regex_match(name, rule) && name.front() != '.';
  const bool valid = validEdiName(name);
  FUZZ_CHECK(valid == expected);
  if (valid) {
    const std::filesystem::path path(name);
    FUZZ_CHECK(path.filename() == path && !path.has_parent_path() && !path.has_root_path());
    FUZZ_CHECK(name != "." && name != "..");
  }
  return 0;
}
