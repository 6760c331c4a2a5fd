// The few system facilities whose form differs between Windows and POSIX. Each is
// implemented in platform_windows.cpp and platform_posix.cpp.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kordel {

// Runs first in main: timer resolution and the Windows hooks of the keying engine.
void startupHooks();

// The folder that holds the running executable.
std::filesystem::path exeDir();

// An environment variable, or nothing when unset.
std::optional<std::string> env(const char* name);

// Starts a program with this argument vector, not waiting for it; false when it did not start.
bool startProcess(const std::filesystem::path& program, const std::vector<std::string>& args);

// The browsers to try, in order (Windows: Edge, then Chrome, from the install folders).
std::vector<std::filesystem::path> browsers();

// The system's URL handler, started when no browser started; its outcome is not looked at.
void openWithSystem(const std::string& url);

// Tells the user where the page is, where the platform has a console for it.
void announce(const std::string& url);

}  // namespace kordel
