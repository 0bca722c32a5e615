// Other programs of the desktop: found on PATH and started with an argument
// list (never through a shell).
#pragma once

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
// Starts argv[0] (a path) with argv, in a process group of its own, with the
// program's standard files; the child is reaped when it ends. The child's
// process id, or -1 (errno says why) when it could not be started.
int SpawnProgram(const std::vector<std::string>& argv);
// The transcript form of a program start: run "PROGRAM" "ARG"...
std::string RunLine(const std::vector<std::string>& argv);

}  // namespace plat
