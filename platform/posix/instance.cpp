#include "platform/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/files.h"
#include "platform/platform.h"

namespace plat {

namespace {

int g_lock_fd = -1;
int g_listen_fd = -1;
std::thread g_listener;
std::atomic<bool> g_stop{false};
std::atomic<void (*)()> g_raise_asked{nullptr};

// An abstract socket name derived from the data root, so no file is left behind.
sockaddr_un SocketAddress(const std::string& root, socklen_t& len) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string name = "tessary-" + std::to_string(std::hash<std::string>{}(root));
  a.sun_path[0] = '\0';
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return a;
}

void Listen() {
  while (!g_stop) {
    pollfd p{g_listen_fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    int c = ::accept(g_listen_fd, nullptr, nullptr);
    if (c < 0) continue;
    char b[16];
    ssize_t n = ::read(c, b, sizeof b);
    if (n > 0) {
      if (void (*hook)() = g_raise_asked.load()) hook();
      else PostMessage(MSG_HOST_RAISE);
    }
    ::close(c);
  }
}

}  // namespace

InstanceResult ClaimInstance(const std::string& data_root) {
  std::string lock_path = data_root + "/.tessary.lock";
  // The lock is only held, never written: one that is there is opened as it
  // is; a missing one is made as the root's other files are (private).
  g_lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
  if (g_lock_fd < 0 && errno == ENOENT) g_lock_fd = OpenHostFileToWrite(lock_path, O_RDWR);
  if (g_lock_fd < 0) return InstanceResult::Failed;
  char real[4096];
  std::string key = ::realpath(data_root.c_str(), real) ? real : data_root;
  socklen_t len;
  sockaddr_un addr = SocketAddress(key, len);
  if (::flock(g_lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(g_lock_fd);
    g_lock_fd = -1;
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0) {
      if (::connect(s, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
        ssize_t w = ::write(s, "raise", 5);
        (void)w;
      }
      ::close(s);
    }
    return InstanceResult::OtherRunning;
  }
  g_listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (g_listen_fd >= 0 && ::bind(g_listen_fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      ::listen(g_listen_fd, 4) == 0) {
    g_stop = false;
    g_listener = std::thread(Listen);
  } else if (g_listen_fd >= 0) {
    ::close(g_listen_fd);
    g_listen_fd = -1;
  }
  return InstanceResult::First;
}

void SetRaiseAskedHook(void (*hook)()) { g_raise_asked.store(hook); }

void ReleaseInstance() {
  g_stop = true;
  if (g_listener.joinable()) g_listener.join();
  if (g_listen_fd >= 0) ::close(g_listen_fd);
  g_listen_fd = -1;
  if (g_lock_fd >= 0) ::close(g_lock_fd);
  g_lock_fd = -1;
}

}  // namespace plat
