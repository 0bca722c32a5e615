// An X desktop of a test's own: a virtual X server (Xvfb) with one screen of
// a chosen size and a window manager (openbox) that frames, places and reports
// windows as a user's desktop does, on its own time. A window test run on it
// meets the frame as it comes, not the offscreen platform's none.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testenv {

class XDesktop {
 public:
  static bool Installed() {
    return std::filesystem::exists("/usr/bin/Xvfb") && std::filesystem::exists("/usr/bin/openbox") &&
           std::filesystem::exists("/usr/bin/xprop");
  }

  // The server on a display number it chooses itself, then the window
  // manager on it; dir holds their logs and the window manager's home.
  XDesktop(const std::string& dir, int width, int height) : dir_(dir) {
    std::filesystem::create_directories(dir);
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_ = Spawn([&] {
      ::close(fds[0]);
      ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", std::to_string(fds[1]).c_str(), "-screen", "0", screen.c_str(),
              "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    }, "server.log");
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    // openbox runs its startup command once it manages windows: a window
    // mapped while it is still starting is never framed, nor shown.
    const std::string started = dir_ + "/wm.started";
    wm_ = Spawn([&] {
      ::setenv("DISPLAY", display_.c_str(), 1);
      ::setenv("HOME", dir_.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
      const std::string touch = "/usr/bin/touch '" + started + "'";
      ::execl("/usr/bin/openbox", "openbox", "--sm-disable", "--startup", touch.c_str(), static_cast<char*>(nullptr));
    }, "wm.log");
    // Ready once the window manager has claimed the screen and started; a
    // loaded machine may take many seconds to start it.
    for (int i = 0; i < 1200 && !ready_; i++) {
      ready_ = std::filesystem::exists(started) &&
               Shell("DISPLAY=" + display_ + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window");
      if (!ready_) ::usleep(50000);
    }
  }
  ~XDesktop() {
    for (pid_t pid : {wm_, server_})
      if (pid > 0) {
        // A server or window manager that does not end on its own is ended.
        ::kill(pid, SIGTERM);
        int i = 0;
        while (::waitpid(pid, nullptr, WNOHANG) == 0) {
          if (++i == 100) ::kill(pid, SIGKILL);
          ::usleep(50000);
        }
      }
  }
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Display() const { return display_; }
  std::string Logs() const {
    std::string all;
    for (const char* f : {"server.log", "wm.log"}) {
      std::ifstream in(dir_ + "/" + f);
      all += std::string(f) + ":\n" + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

 private:
  template <class Exec>
  pid_t Spawn(Exec exec, const char* log) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int fd = ::open((dir_ + "/" + log).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      exec();
      ::_exit(127);
    }
    return pid;
  }
  static bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

  std::string dir_, display_;
  pid_t server_ = -1, wm_ = -1;
  bool ready_ = false;
};

}  // namespace testenv
