// A pseudo-terminal as the far end of a serial line: the test holds the
// master; the near end's node is what a device port is mapped to.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

namespace testenv {

class PtyPeer {
 public:
  PtyPeer() {
    char name[128];
    int slave = -1;
    if (::openpty(&master_, &slave, name, nullptr, nullptr) == 0) {
      ::close(slave);
      node_ = name;
      ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
  }
  ~PtyPeer() {
    if (master_ >= 0) ::close(master_);
  }
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  int master() const { return master_; }
  const std::string& node() const { return node_; }
  // Writes all of bytes (waiting while the line is full); false when it cannot
  // (a second without room, or nobody at the other end).
  bool Send(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::write(master_, bytes.data() + at, bytes.size() - at);
      if (n > 0) {
        at += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      // With no slave open the master reports a hang-up, never room: give up
      // instead of spinning.
      pollfd p = {master_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0 || !(p.revents & POLLOUT)) return false;
    }
    return true;
  }
  // Bytes received until n have come or timeout_ms passed.
  std::string Receive(size_t n, int timeout_ms) {
    std::string got;
    auto start = std::chrono::steady_clock::now();
    while (got.size() < n && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeout_ms)) {
      pollfd p = {master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      ssize_t r = ::read(master_, buf, std::min(sizeof buf, n - got.size()));
      if (r > 0) got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  // Waits until the near end has been opened and put in raw mode (a fresh
  // pseudo-terminal is canonical), then a little longer for the purge that
  // follows the set-up: bytes sent before that are thrown away by the opener.
  bool WaitUntilRaw(int timeout_ms) {
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeout_ms)) {
      termios t{};
      if (::tcgetattr(master_, &t) == 0 && !(t.c_lflag & ICANON)) {
        ::usleep(500 * 1000);
        return true;
      }
      ::usleep(10 * 1000);
    }
    return false;
  }
  // What has come so far, without waiting.
  std::string Drain() {
    std::string got;
    char buf[4096];
    for (ssize_t r; (r = ::read(master_, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(r));
    return got;
  }

 private:
  int master_ = -1;
  std::string node_;
};

}  // namespace testenv
