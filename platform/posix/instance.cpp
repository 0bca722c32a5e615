#include "platform/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"

namespace plat {

namespace {

int g_lock_fd = -1;
int g_listen_fd = -1;
std::string g_socket_path;
std::thread g_listener;
std::atomic<bool> g_stop{false};
std::atomic<void (*)()> g_raise_asked{nullptr};

constexpr const char kSocketName[] = ".tessary.socket";

// The socket is a file in the data root, which only the account can enter, so
// no other account reaches it or takes its name first. A path too long for a
// socket address is reached through the root's open folder.
struct SocketAddress {
  sockaddr_un addr{};
  socklen_t len = 0;
  int folder = -1;  // held open for a path through /proc/self/fd
  explicit SocketAddress(const std::string& root) {
    addr.sun_family = AF_UNIX;
    std::string path = root + "/" + kSocketName;
    if (path.size() >= sizeof addr.sun_path) {
      folder = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      path = "/proc/self/fd/" + std::to_string(folder) + "/" + kSocketName;
    }
    if (path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  }
  ~SocketAddress() {
    if (folder >= 0) ::close(folder);
  }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&addr); }
};

// True when the other end of a connected socket runs as this account.
bool PeerIsThisAccount(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// A connection that has sent nothing for this long is closed: a peer that
// connects and stays silent holds up nothing, and at most this many wait at
// once (a new one closes the one that has waited longest).
constexpr int kSilentPeerMs = 2000;
constexpr size_t kMostWaiting = 8;

int64_t MonotonicMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Takes connections without blocking on any of them: each is read once it
// has sent something (any byte asks to come forward), dropped once it closes
// or has been silent too long.
void Listen() {
  struct Waiting {
    int fd;
    int64_t since;
  };
  std::vector<Waiting> waiting;
  while (!g_stop) {
    std::vector<pollfd> fds{{g_listen_fd, POLLIN, 0}};
    for (const Waiting& w : waiting) fds.push_back({w.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 100) < 0) continue;
    const int64_t now = MonotonicMs();
    std::vector<Waiting> still;
    for (size_t i = 0; i < waiting.size(); i++) {
      const Waiting& w = waiting[i];
      bool done = now - w.since >= kSilentPeerMs;
      if (fds[i + 1].revents) {
        char b[16];
        const ssize_t n = ::recv(w.fd, b, sizeof b, MSG_DONTWAIT);
        if (n > 0) {
          if (void (*hook)() = g_raise_asked.load())
            hook();
          else
            PostMessage(MSG_HOST_RAISE);
        }
        done = done || n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
      }
      if (done)
        ::close(w.fd);
      else
        still.push_back(w);
    }
    waiting = std::move(still);
    if (!(fds[0].revents & POLLIN)) continue;
    const int c = ::accept4(g_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) continue;
    if (!PeerIsThisAccount(c)) {
      ::close(c);
      continue;
    }
    if (waiting.size() >= kMostWaiting) {
      ::close(waiting.front().fd);
      waiting.erase(waiting.begin());
    }
    waiting.push_back({c, now});
  }
  for (const Waiting& w : waiting) ::close(w.fd);
}

// Listens at the data root's socket (the lock is held, so a socket file left
// there is one a program that ended without removing it left). False when it
// cannot: the program runs on, and a second start cannot bring it forward.
bool StartListening(const std::string& root) {
  const std::string path = root + "/" + kSocketName;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return false;
    ::unlink(path.c_str());
  }
  SocketAddress addr(root);
  if (addr.len == 0) return false;
  g_listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (g_listen_fd < 0) return false;
  if (::bind(g_listen_fd, addr.get(), addr.len) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(g_listen_fd, 4) != 0) {
    ::close(g_listen_fd);
    g_listen_fd = -1;
    return false;
  }
  g_socket_path = path;
  g_stop = false;
  g_listener = std::thread(Listen);
  return true;
}

// Asks the program that holds the lock to come forward, when it listens as
// this account.
void AskToRaise(const std::string& root) {
  SocketAddress addr(root);
  if (addr.len == 0) return;
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  if (::connect(s, addr.get(), addr.len) == 0 && PeerIsThisAccount(s)) {
    ssize_t w = ::send(s, "raise", 5, MSG_NOSIGNAL);  // a listener that is ending is no fault
    (void)w;
  }
  ::close(s);
}

}  // namespace

InstanceResult ClaimInstance(const std::string& data_root) {
  std::string lock_path = data_root + "/.tessary.lock";
  // The lock is only held, never written: one that is there is opened as it
  // is; a missing one is made as the root's other files are (private).
  g_lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
  if (g_lock_fd < 0 && errno == ENOENT) g_lock_fd = OpenHostFileToWrite(lock_path, O_RDWR);
  if (g_lock_fd < 0) return InstanceResult::Failed;
  if (::flock(g_lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(g_lock_fd);
    g_lock_fd = -1;
    AskToRaise(data_root);
    return InstanceResult::OtherRunning;
  }
  StartListening(data_root);
  return InstanceResult::First;
}

void SetRaiseAskedHook(void (*hook)()) { g_raise_asked.store(hook); }

void RemoveInstanceSocket() {
  if (g_listen_fd >= 0 && !g_socket_path.empty()) ::unlink(g_socket_path.c_str());
}

void ReleaseInstance() {
  g_stop = true;
  if (g_listener.joinable()) g_listener.join();
  if (g_listen_fd >= 0) {
    ::close(g_listen_fd);
    ::unlink(g_socket_path.c_str());
  }
  g_listen_fd = -1;
  if (g_lock_fd >= 0) ::close(g_lock_fd);
  g_lock_fd = -1;
}

}  // namespace plat
