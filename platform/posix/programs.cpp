/*
 * Finds executables, fills environment values into text, starts programs and puts the way they
 * ended into words. SpawnProgram takes argv[0] as a path and does no PATH search, so a bare name
 * needs FindOnPath first. Each started program gets a detached thread that waits for it, and the
 * wait status that thread hands to the failure callback is the form EndInWords reads.
 */
#include "platform/programs.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/platform.h"

extern char** environ;

namespace plat {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty entry is the current folder, which is not searched here.
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

std::string ExpandEnvironment(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
    // A % with no partner, or the first of two adjacent ones, is copied as it stands; an unset
    // variable becomes nothing. With A=x, "%A%/50%" gives "x/50%".
    if (end == std::string::npos || end == i + 1) {
      out += text[i++];
      continue;
    }
    const char* v = std::getenv(text.substr(i + 1, end - i - 1).c_str());
    if (v) out += v;
    i = end + 1;
  }
  return out;
}

int SpawnProgram(const std::vector<std::string>& argv, QuickFailure failed) {
  if (argv.empty() || argv[0].empty()) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 puts the program in a process group of its own, so a Ctrl+C at the terminal does not
  // reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0].c_str(), nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  // The program runs on by itself; its end is collected so it leaves no zombie.
  int64_t started = Milliseconds();
  std::thread([pid, started, failed = std::move(failed)] {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // Death by a signal or a nonzero exit counts as an error, reported only within kWatchMs of the
    // start. The callback runs on this thread, not the caller's.
    bool error = got == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (failed && error && Milliseconds() - started < kWatchMs) failed(status);
  }).detach();
  return static_cast<int>(pid);
}

std::string EndInWords(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    int sig = WTERMSIG(wait_status);
    const char* name = strsignal(sig);
    return "signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : "");
  }
  return "exit code " + std::to_string(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : wait_status);
}

std::string RunLine(const std::vector<std::string>& argv) {
  std::string line = "run";
  for (const std::string& a : argv) line += " " + Quote(a);
  return line;
}

}  // namespace plat
