// File systems mounted for one test, inside a mount namespace of the test's
// own.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <string>
#include <vector>

namespace testenv {

// A file system mounted for one test inside a mount namespace of the test's
// own, which its children share, so nothing stays mounted on the machine.
// Machines that allow none make the test skip.
class Mounts {
 public:
  ~Mounts() {
    for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }
  bool Tmpfs(const std::string& dir, const char* size) {
    std::string opts = std::string("size=") + size;
    return Private() && Done(dir, ::mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0);
  }
  // Takes one of them away again.
  void Unmount(const std::string& dir) {
    for (auto it = dirs_.begin(); it != dirs_.end(); ++it)
      if (*it == dir) {
        ::umount2(dir.c_str(), MNT_DETACH);
        dirs_.erase(it);
        return;
      }
  }
  bool ReadOnly(const std::string& dir) {
    if (!Private() || ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    dirs_.push_back(dir);
    return ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }

 private:
  static bool Private() {
    static bool done = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return done;
  }
  bool Done(const std::string& dir, bool ok) {
    if (ok) dirs_.push_back(dir);
    return ok;
  }
  std::vector<std::string> dirs_;
};

}  // namespace testenv
