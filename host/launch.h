// Opening the page: the browser's arguments, the Windows candidate list, and the launch order.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kordel {

// The 15 arguments, in order, for an application window on the page with its own profile folder.
std::vector<std::string> browserArguments(const std::filesystem::path& profile, const std::string& page);

// Edge under ProgramFiles(x86), then ProgramFiles; Chrome under ProgramFiles, ProgramFiles(x86),
// LocalAppData. Unset or empty variables are skipped; paths are joined with sep and normalised.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
std::vector<std::string> windowsBrowsers(const EnvLookup& env, char sep);

// Starts the first candidate that exists and starts; true when one did.
bool startFirst(const std::vector<std::filesystem::path>& candidates, const std::vector<std::string>& args,
                const std::function<bool(const std::filesystem::path&, const std::vector<std::string>&)>& start);

// The browser on the page with the profile folder, else the system's URL handler.
void launch(const std::filesystem::path& profile, const std::string& page);

}  // namespace kordel
