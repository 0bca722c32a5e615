// Whole-program runs for the start benchmarks, and the files a start of the
// device reads: the minimal program of their limits reads the same files.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Runs argv with the environment entries set (NAME, VALUE), its output thrown
// away; its exit status (-1 when it did not exit).
inline int RunQuietly(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every regular file of the seeded folder's VOC and SYSTEM folders, the
// toolbox, the maps, the settings (config: the XDG_CONFIG_HOME of the run) and
// the speech data a voice needs.
inline std::vector<std::string> StartReads(const std::filesystem::path& root, const std::filesystem::path& config) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const fs::path& dir : {root / "VOC", root / "SYSTEM"})
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path().string());
  for (const fs::path& f : {root / "VOC" / "Default" / "Toolbox.xfr", root / "Maps.def", config / "tessary" / "settings.ini"})
    if (fs::is_regular_file(f)) files.push_back(f.string());
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/espeak-ng-data", "/usr/lib/aarch64-linux-gnu/espeak-ng-data",
                          "/usr/share/espeak-ng-data"}) {
    if (!fs::is_directory(dir)) continue;
    for (const char* f : {"phontab", "phonindex", "phondata", "intonations", "en_dict", "lang/gmw/en"})
      if (fs::is_regular_file(fs::path(dir) / f)) files.push_back((fs::path(dir) / f).string());
    break;
  }
  return files;
}
