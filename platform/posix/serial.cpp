// Serial ports over termios. A port is opened non-blocking and exclusively,
// set to raw bytes with every kernel translation and flow control off, and
// waited on with poll(): received bytes, the end of what was written and, on
// ports that have them, changes of the modem lines (polled, as the kernel
// has no event for them that can be waited on together with the bytes). An
// eventfd ends a wait from another thread, so a receive thread can always be
// asked to stop.
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "platform/settings.h"

namespace plat {

namespace {

// Kernel modem bits to the port's status bits.
uint32_t LinesFromKernel(int bits) {
  uint32_t s = 0;
  if (bits & TIOCM_CTS) s |= SERIAL_MS_CTS;
  if (bits & TIOCM_DSR) s |= SERIAL_MS_DSR;
  if (bits & TIOCM_RNG) s |= SERIAL_MS_RING;
  if (bits & TIOCM_CAR) s |= SERIAL_MS_RLSD;
  return s;
}

// Only the rates in the table are accepted; for another one the result is false and *out stays
// unset, so callers must check before using it.
bool SpeedOf(int baud, speed_t* out) {
  static const struct {
    int baud;
    speed_t speed;
  } kSpeeds[] = {{110, B110},     {300, B300},     {1200, B1200},   {2400, B2400},   {4800, B4800},
                 {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
  for (const auto& s : kSpeeds)
    if (s.baud == baud) {
      *out = s.speed;
      return true;
    }
  return false;
}

// How long a wait sleeps between looks at what it cannot wait on: the bytes
// leaving the line and the modem lines.
constexpr int kDrainPollMs = 1;
constexpr int kLinesPollMs = 20;

// Owns both descriptors. One thread sits in WaitEvent while others write, purge or change the
// mask: m_ guards pending_ and tx_armed_, the mask and the failure flag are atomic, and
// last_lines_ belongs to the waiting thread.
class PosixSerial : public SerialDevice {
 public:
  PosixSerial(int fd, int wake) : fd_(fd), wake_(wake) {
    saved_ok_ = ::tcgetattr(fd_, &saved_) == 0;
    int bits = 0;
    // Whether the port has modem lines is found by asking for them once. The state read here is
    // the baseline, so the first wait reports changes since the open and not the lines that were
    // already on.
    modem_lines_ = ::ioctl(fd_, TIOCMGET, &bits) == 0;
    last_lines_ = modem_lines_ ? LinesFromKernel(bits) : SERIAL_MS_ALL;
  }

  // Puts back the settings found at the open while the descriptor is still valid. No thread may be
  // inside WaitEvent by now, as both descriptors it polls are closed here.
  ~PosixSerial() override {
    if (saved_ok_) ::tcsetattr(fd_, TCSANOW, &saved_);
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    ::close(wake_);
  }

  bool Configure(int baud, int data_bits) override {
    speed_t speed;
    if (!SpeedOf(baud, &speed)) return false;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return false;
    ::cfmakeraw(&t);
    // cfmakeraw leaves IXOFF, IXANY and INPCK as they were, so they are cleared here by name.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP | ICRNL | INLCR | IGNCR | PARMRK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // 7 gives seven data bits and any other value eight. CLOCAL keeps a missing carrier from
    // counting as a hangup, and CREAD turns the receiver on.
    t.c_cflag |= static_cast<tcflag_t>((data_bits == 7 ? CS7 : CS8) | CLOCAL | CREAD);
    // With both at zero a read returns at once with whatever has arrived, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    // DTR off, RTS on; a port without modem lines has neither.
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIC, &dtr);
    ::ioctl(fd_, TIOCMBIS, &rts);
    return true;
  }

  // Starts from the port's current settings, so the data bits and raw mode set by Configure stay.
  bool SetBaudRate(int baud) override {
    speed_t speed;
    termios t{};
    if (!SpeedOf(baud, &speed) || ::tcgetattr(fd_, &t) != 0) return false;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    return ::tcsetattr(fd_, TCSANOW, &t) == 0;
  }

  // Returns the number of bytes read, 0 when none are waiting, or -1 once the port has failed; a
  // failure is permanent for this object.
  int Read(uint8_t* buf, int max) override {
    if (failed_) return -1;
    for (;;) {
      ssize_t n = ::read(fd_, buf, static_cast<size_t>(max));
      if (n >= 0) return static_cast<int>(n);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      failed_ = true;
      return -1;
    }
  }

  // True means the bytes were accepted, not that they left. If the driver takes 60 of 100, the
  // other 40 stay in pending_ and WaitEvent sends them when the port has room.
  bool Write(const uint8_t* data, int n) override {
    if (failed_) return false;
    {
      std::lock_guard<std::mutex> l(m_);
      pending_.insert(pending_.end(), data, data + n);
      if (!SendPending()) return false;
      tx_armed_ = true;
    }
    // The waiting thread may be asleep with no time limit and without watching for room to write;
    // this makes it look at pending_ and tx_armed_ again. Done after the lock is released, so that
    // it does not wake only to wait for m_.
    Wake();
    return true;
  }

  bool SetModemLines(uint32_t on, uint32_t off) override {
    if (!modem_lines_) return false;
    auto kernel = [](uint32_t lines) {
      return ((lines & SERIAL_LINE_DTR) ? TIOCM_DTR : 0) | ((lines & SERIAL_LINE_RTS) ? TIOCM_RTS : 0);
    };
    // Lines are raised before others are lowered, so one named in both ends up off. A side with no
    // lines makes no call and counts as done.
    int set = kernel(on), clear = kernel(off);
    return (!set || ::ioctl(fd_, TIOCMBIS, &set) == 0) && (!clear || ::ioctl(fd_, TIOCMBIC, &clear) == 0);
  }

  uint32_t ModemStatus() override {
    if (!modem_lines_) return SERIAL_MS_ALL;
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) return SERIAL_MS_ALL;
    return LinesFromKernel(bits);
  }

  // A mask of 0 makes WaitEvent return 0, which is how another thread ends the wait.
  void SetEventMask(uint32_t mask) override {
    mask_ = mask;
    Wake();
  }

  // Blocks until an event in the mask happens and returns those bits, or 0 when the mask is 0 or
  // the port failed. Events outside the mask are dropped, not kept for a later call.
  uint32_t WaitEvent() override {
    for (;;) {
      uint32_t mask = mask_;
      if (!mask || failed_) return 0;
      uint32_t events = 0;
      bool draining = false, sending = false;
      {
        std::lock_guard<std::mutex> l(m_);
        if (!SendPending()) return 0;
        sending = !pending_.empty();
        // TXEMPTY comes once per run of writes, when neither pending_ nor the driver's queue holds
        // a byte. With 12 bytes still in the driver it stays armed and the next round looks again.
        if (tx_armed_ && !sending && OutQueue() == 0) {
          tx_armed_ = false;
          events |= SERIAL_EV_TXEMPTY;
        }
        draining = tx_armed_;
      }
      if (modem_lines_) {
        // The XOR leaves the lines that differ from the last look, so rising and falling both
        // count: CTS and DSR before and DSR alone now gives only the CTS event.
        uint32_t lines = ModemStatus(), changed = lines ^ last_lines_;
        last_lines_ = lines;
        if (changed & SERIAL_MS_CTS) events |= SERIAL_EV_CTS;
        if (changed & SERIAL_MS_DSR) events |= SERIAL_EV_DSR;
        if (changed & SERIAL_MS_RING) events |= SERIAL_EV_RING;
        if (changed & SERIAL_MS_RLSD) events |= SERIAL_EV_RLSD;
      }
      // Room to write is asked for only while bytes wait; an idle port nearly always has room, and
      // poll would then return at once every time.
      pollfd fds[2] = {{fd_, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0}, {wake_, POLLIN, 0}};
      // An event already found still gets a poll with no wait, so that received bytes can be
      // reported along with it. Otherwise the sleep is 1 ms while output drains, 20 ms to watch
      // modem lines, and unlimited when neither applies.
      int timeout = (events & mask) ? 0 : draining ? kDrainPollMs : modem_lines_ ? kLinesPollMs : -1;
      int r = ::poll(fds, 2, timeout);
      if (r < 0 && errno != EINTR) {
        failed_ = true;
        return 0;
      }
      if (r > 0) {
        if (fds[1].revents & POLLIN) {
          // Reading sets the eventfd's counter back to zero, so several wakes become one and the
          // next poll can sleep again.
          uint64_t v;
          [[maybe_unused]] ssize_t got = ::read(wake_, &v, sizeof v);
        }
        if (fds[0].revents & POLLIN) events |= SERIAL_EV_RXCHAR;
        // The line is gone (an unplugged adapter, a peer that closed its end).
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
          failed_ = true;
          return 0;
        }
      }
      if (events & mask) return events & mask;
    }
  }

  void Purge() override {
    std::lock_guard<std::mutex> l(m_);
    pending_.clear();
    // Disarmed as well, so discarded bytes do not produce a TXEMPTY.
    tx_armed_ = false;
    ::tcflush(fd_, TCIOFLUSH);
  }

 private:
  // The count stays in the eventfd until it is read, so a wake that comes between the mask check
  // and the poll is not lost.
  void Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(wake_, &one, sizeof one);
  }

  // Hands the driver what it takes of the waiting bytes; false when the port
  // failed. Holds m_.
  bool SendPending() {
    size_t done = 0;
    while (done < pending_.size()) {
      ssize_t w = ::write(fd_, pending_.data() + done, pending_.size() - done);
      if (w > 0) {
        done += static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      // The driver is full: what is left stays in pending_, in order, for the next call.
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      failed_ = true;
      pending_.clear();
      return false;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
    return true;
  }

  int OutQueue() {
    int n = 0;
    // A port that cannot tell its queue length counts as empty; otherwise TXEMPTY would never come
    // for it.
    return ::ioctl(fd_, TIOCOUTQ, &n) == 0 ? n : 0;
  }

  int fd_, wake_;
  termios saved_{};
  bool saved_ok_ = false;
  bool modem_lines_ = false;
  uint32_t last_lines_ = SERIAL_MS_ALL;  // read only by the waiting thread
  std::mutex m_;
  std::vector<uint8_t> pending_;  // written, not yet taken by the driver
  bool tx_armed_ = false;         // written since the last TXEMPTY
  std::atomic<uint32_t> mask_{0};
  std::atomic<bool> failed_{false};
};

std::unique_ptr<SerialDevice> OpenReal(const std::string& node, std::string* error) {
  auto fail = [&](const char* why) -> std::unique_ptr<SerialDevice> {
    if (error) *error = why;
    return nullptr;
  };
  if (node.empty()) return fail("there is no such device");
  // O_NOCTTY keeps the port from becoming the program's controlling terminal, and O_NONBLOCK keeps
  // the open from waiting for a carrier.
  int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
      case ENXIO:
      case ENODEV: return fail("there is no such device");
      case EACCES:
      case EPERM: return fail("this user may not use it");
      case EBUSY: return fail("it is in use by another program");
      default: return fail(std::strerror(errno));
    }
  }
  if (!::isatty(fd)) {
    ::close(fd);
    return fail("it is not a serial port");
  }
  // The lock turns away other programs that also use flock, while TIOCEXCL below makes later
  // ordinary opens fail with EBUSY, whether they lock or not.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return fail("it is in use by another program");
  }
  ::ioctl(fd, TIOCEXCL);
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    ::close(fd);
    return fail(std::strerror(errno));
  }
  // From here the object owns both descriptors; each earlier failure closes what it had opened.
  return std::make_unique<PosixSerial>(fd, wake);
}

std::mutex g_opener_m;
SerialOpener g_opener;
std::mutex g_override_m;
std::map<std::string, std::string> g_overrides;

// The ports this machine has, in the order the names take them.
std::vector<std::string> FoundPorts() {
  std::vector<std::string> found;
  for (int i = 0; i < 32; i++) {
    // An 8250 port without a UART behind it reads type 0.
    std::ifstream type("/sys/class/tty/ttyS" + std::to_string(i) + "/type");
    int t = 0;
    if (type >> t && t != 0) found.push_back("/dev/ttyS" + std::to_string(i));
  }
  for (const char* kind : {"/dev/ttyUSB", "/dev/ttyACM"})
    for (int i = 0; i < 16; i++) {
      // USB adapters come after the built-in ports. With ttyS0 and ttyUSB0 present, COM1 is ttyS0
      // and COM2 is ttyUSB0, as gaps take no number.
      std::string node = kind + std::to_string(i);
      if (::access(node.c_str(), F_OK) == 0) found.push_back(node);
    }
  return found;
}

}  // namespace

std::string SerialNodeKey(const std::string& name) {
  return "Software\\Dorwick Zelmar Company\\Tessary Benchkit\\Comm Ports\\" + name;
}

bool bPortTableName(const std::string& name) {
  if (name == "IOBOARD" || name == "HEADPTR" || name == "TRACKER") return true;
  return name.size() == 4 && name.compare(0, 3, "COM") == 0 && name[3] >= '1' && name[3] <= '8';
}

void SetSerialNodeOverride(const std::string& name, const std::string& node) {
  std::lock_guard<std::mutex> l(g_override_m);
  // An empty node is kept too, and leaves the name without a port whatever the settings say.
  g_overrides[name] = node;
}

// An override wins, then a non-empty setting, then for COM1 to COM8 the ports found: COM3 takes
// the third, or "" when there are fewer. Other names have no such fallback.
std::string SerialNodeFor(const std::string& name) {
  std::string node;
  {
    std::lock_guard<std::mutex> l(g_override_m);
    auto it = g_overrides.find(name);
    if (it != g_overrides.end()) return it->second;
  }
  if (GetSetting(SerialNodeKey(name), node) && !node.empty()) return node;
  if (name.size() != 4 || name.compare(0, 3, "COM") != 0 || name[3] < '1' || name[3] > '8') return "";
  std::vector<std::string> found = FoundPorts();
  size_t n = static_cast<size_t>(name[3] - '1');
  return n < found.size() ? found[n] : "";
}

std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& node, std::string* error) {
  SerialOpener opener;
  {
    std::lock_guard<std::mutex> l(g_opener_m);
    // Copied so that the opener runs without the lock; it may be slow or call SetSerialOpener
    // itself.
    opener = g_opener;
  }
  return opener ? opener(node, error) : OpenReal(node, error);
}

// An empty opener brings back the real ports.
void SetSerialOpener(SerialOpener opener) {
  std::lock_guard<std::mutex> l(g_opener_m);
  g_opener = std::move(opener);
}

}  // namespace plat
