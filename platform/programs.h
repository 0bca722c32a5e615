// Other programs of the desktop: found on PATH and started with an argument
// list (never through a shell).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plat {

// A regular file the user may run.
bool IsExecutableFile(const std::string& path);
// The first executable NAME in the folders of $PATH, or "".
std::string FindOnPath(const std::string& name);
// Replaces each %NAME% by the environment variable's value ("" when unset);
// a lone % stays.
std::string ExpandEnvironment(const std::string& text);
// How long a started program is watched. An end with an error within it is a
// failure to do its work (not found, nothing to do it with: a desktop helper
// can take seconds to find that no viewer is there); a program that is still
// running then has shown the user what it was started for, and how it ends
// later is its own affair.
constexpr int kWatchMs = 30000;
// Called on another thread with the wait status of a started program that
// ended with an error while it was watched: an exit code other than 0, or a
// signal.
using QuickFailure = std::function<void(int wait_status)>;
// Starts argv[0] (a path) with argv, in a process group of its own, with the
// program's standard files; the child is reaped when it ends, and failed, when
// given, is told of an end with an error while it is watched. The child's process id, or
// -1 (errno says why) when it could not be started.
int SpawnProgram(const std::vector<std::string>& argv, QuickFailure failed = nullptr);
// How a program ended, in words: "exit code 3", "signal 9 (Killed)".
std::string EndInWords(int wait_status);
// The transcript form of a program start: run "PROGRAM" "ARG"...
std::string RunLine(const std::vector<std::string>& argv);

}  // namespace plat
