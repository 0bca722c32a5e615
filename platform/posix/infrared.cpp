// The infrared transceiver on Linux: a LIRC node (mode2 words read, pulse
// lengths written after LIRC_SET_SEND_CARRIER), or a plain file of mode2 words
// standing for the receiver with a file that sends are appended to.
#include "platform/infrared.h"

#include <fcntl.h>
#include <linux/lirc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/serial.h"

namespace plat {

namespace {

// Guards only the copying and replacing of the opener. OpenInfrared calls its own copy after
// unlocking, so a slow opener does not hold up SetInfraredOpener.
std::mutex g_opener_m;
InfraredOpener g_opener;

using Clock = std::chrono::steady_clock;

int64_t ElapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// A LIRC character device.
class LircDevice : public InfraredDevice {
 public:
  // Takes ownership of fd, which the destructor closes. The descriptor must be non-blocking, as
  // OpenReal opens it, because Capture drains it with bare reads.
  LircDevice(int fd, uint32_t features) : fd_(fd), features_(features) {}
  ~LircDevice() override { ::close(fd_); }

  bool CanReceive() const override { return features_ & LIRC_CAN_REC_MODE2; }
  bool CanSend() const override { return features_ & LIRC_CAN_SEND_PULSE; }

  // Skips everything before the first pulse, then gathers words until a timeout word, a space of
  // at least end_space_us, a quiet line or max_us ends the signal. A stop or a poll error returns
  // false even when mode2 already holds part of a signal, so the caller must go by the result.
  bool Capture(std::vector<uint32_t>& mode2, int wait_ms, int end_space_us, int max_us,
               const std::function<bool()>& stop) override {
    mode2.clear();
    uint32_t mode = LIRC_MODE_MODE2;
    if (!CanReceive() || ::ioctl(fd_, LIRC_SET_REC_MODE, &mode) != 0) return false;
    // What waited before the user pressed anything is not the signal.
    uint32_t w;
    // Ends when the queue is empty, since a non-blocking read then fails; a blocking descriptor
    // would hang here.
    while (::read(fd_, &w, sizeof w) == static_cast<ssize_t>(sizeof w)) {
    }
    auto start = Clock::now();
    int64_t signal_us = 0;
    bool started = false;
    for (;;) {
      if (stop && stop()) return false;
      // wait_ms limits only the wait for the first pulse; once the signal has started it no longer
      // applies.
      if (!started && ElapsedMs(start) > wait_ms) return false;
      pollfd p = {fd_, POLLIN, 0};
      // Waits in slices of 50 ms so that stop and wait_ms are looked at again even while nothing
      // arrives.
      int r = ::poll(&p, 1, 50);
      if (r < 0) return false;
      if (r == 0) {
        // Quiet for longer than the end space: the signal is over.
        if (started && ElapsedMs(last_) * 1000 > end_space_us) break;
        continue;
      }
      ssize_t n = ::read(fd_, &w, sizeof w);
      if (n != static_cast<ssize_t>(sizeof w)) continue;
      last_ = Clock::now();
      // The top byte is the type and the low 24 bits are the length: 0x01000384 is a pulse of 900
      // us.
      uint32_t type = w & MODE2_TYPE, value = w & MODE2_VALUE;
      if (type == MODE2_PULSE) started = true;
      if (!started) continue;
      // The word that ends the signal is not stored, so the closing gap stays out of mode2.
      if (type == MODE2_TIMEOUT || (type == MODE2_SPACE && static_cast<int>(value) >= end_space_us)) break;
      if (type != MODE2_PULSE && type != MODE2_SPACE) continue;
      mode2.push_back(w);
      signal_us += value;
      // The word that reaches the limit is already stored, so the total may pass max_us by part of
      // that word.
      if (signal_us >= max_us) break;
    }
    return !mode2.empty();
  }

  bool Send(const std::vector<uint32_t>& pulses_us, int carrier_hz) override {
    if (!CanSend() || pulses_us.empty()) return false;
    uint32_t mode = LIRC_MODE_PULSE;
    if (::ioctl(fd_, LIRC_SET_SEND_MODE, &mode) != 0) return false;
    if (features_ & LIRC_CAN_SET_SEND_CARRIER) {
      uint32_t hz = static_cast<uint32_t>(carrier_hz);
      ::ioctl(fd_, LIRC_SET_SEND_CARRIER, &hz);
    }
    std::string bytes = PulseBytes(pulses_us);
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    // A partial write counts as a failure, although some bytes were taken.
    return n == static_cast<ssize_t>(bytes.size());
  }

 private:
  int fd_;
  uint32_t features_;
  // When the last word was read. Capture consults it only after a pulse, so a time left from an
  // earlier capture is not used.
  Clock::time_point last_ = Clock::now();
};

// A file of mode2 words as the receiver (each capture reads the whole file),
// and a file the pulse lengths of each send are appended to.
class FileDevice : public InfraredDevice {
 public:
  // An empty path means that direction is missing.
  FileDevice(std::string receiver, std::string sender) : receiver_(std::move(receiver)), sender_(std::move(sender)) {}
  bool CanReceive() const override { return !receiver_.empty(); }
  bool CanSend() const override { return !sender_.empty(); }

  // Does not wait: the words are already in the file, so stop is asked just once and the wait time
  // is ignored.
  bool Capture(std::vector<uint32_t>& mode2, int, int end_space_us, int max_us,
               const std::function<bool()>& stop) override {
    mode2.clear();
    if (stop && stop()) return false;
    std::ifstream in(receiver_, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int64_t signal_us = 0;
    bool started = false;
    // Trims as LircDevice does. With end_space_us 20000, space 5000, pulse 900, space 450, pulse
    // 560, space 30000 gives 900, 450, 560.
    for (uint32_t w : ParseMode2Bytes(bytes)) {
      uint32_t type = w & MODE2_TYPE, value = w & MODE2_VALUE;
      if (type == MODE2_PULSE) started = true;
      if (!started) continue;
      if (type == MODE2_TIMEOUT || (type == MODE2_SPACE && static_cast<int>(value) >= end_space_us)) break;
      if (type != MODE2_PULSE && type != MODE2_SPACE) continue;
      mode2.push_back(w);
      signal_us += value;
      if (signal_us >= max_us) break;
    }
    return !mode2.empty();
  }

  bool Send(const std::vector<uint32_t>& pulses_us, int) override {
    if (sender_.empty() || pulses_us.empty()) return false;
    std::ofstream out(sender_, std::ios::binary | std::ios::app);
    std::string bytes = PulseBytes(pulses_us);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened leaves the stream failed, so this also reports that case.
    return static_cast<bool>(out);
  }

 private:
  std::string receiver_, sender_;
};

// Follows symbolic links, so a link to a device counts; a missing or empty path gives false.
bool bCharDevice(const std::string& node) {
  struct stat st;
  return ::stat(node.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// A character device becomes a LircDevice and the IRSEND path is then unused; anything else
// becomes a FileDevice, whose paths are not checked until used. With neither path set, the result
// is null and error is left untouched.
std::shared_ptr<InfraredDevice> OpenReal(std::string* error) {
  std::string node = SerialNodeFor("IR"), send = SerialNodeFor("IRSEND");
  if (node.empty() && send.empty()) return nullptr;
  if (!node.empty() && bCharDevice(node)) {
    int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // A node that cannot be opened for writing may still be readable, which is enough to receive.
    if (fd < 0) fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (error) *error = node + ": " + std::strerror(errno);
      return nullptr;
    }
    uint32_t features = 0;
    // Tells a LIRC node from other character devices, which do not answer this request.
    if (::ioctl(fd, LIRC_GET_FEATURES, &features) != 0) {
      if (error) *error = node + ": not an infrared device";
      ::close(fd);
      return nullptr;
    }
    return std::make_shared<LircDevice>(fd, features);
  }
  return std::make_shared<FileDevice>(node, send);
}

}  // namespace

// Reads little-endian words whatever the host's byte order: 84 03 00 01 becomes 0x01000384. One to
// three bytes left at the end are dropped, so 10 bytes give 2 words.
std::vector<uint32_t> ParseMode2Bytes(const std::string& bytes) {
  std::vector<uint32_t> words(bytes.size() / 4);
  for (size_t i = 0; i < words.size(); i++) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data()) + 4 * i;
    words[i] = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
  }
  return words;
}

// Writes each length low byte first, the order ParseMode2Bytes reads: 900 becomes 84 03 00 00.
std::string PulseBytes(const std::vector<uint32_t>& pulses_us) {
  std::string out;
  out.reserve(pulses_us.size() * 4);
  for (uint32_t v : pulses_us)
    for (int b = 0; b < 4; b++) out += static_cast<char>(v >> (8 * b));
  return out;
}

// Returns the lowest-numbered node from 0 to 7, or an empty string. It does not open the node, so
// opening may still fail.
std::string FindLircNode() {
  for (int i = 0; i < 8; i++) {
    std::string node = "/dev/lirc" + std::to_string(i);
    if (bCharDevice(node)) return node;
  }
  return "";
}

std::shared_ptr<InfraredDevice> OpenInfrared(std::string* error) {
  InfraredOpener opener;
  {
    std::lock_guard<std::mutex> l(g_opener_m);
    opener = g_opener;
  }
  return opener ? opener(error) : OpenReal(error);
}

// An empty opener makes OpenInfrared go back to OpenReal. Devices already open are not affected.
void SetInfraredOpener(InfraredOpener opener) {
  std::lock_guard<std::mutex> l(g_opener_m);
  g_opener = std::move(opener);
}

}  // namespace plat
