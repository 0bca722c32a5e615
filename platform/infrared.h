// The infrared transceiver: a LIRC device node (mode2 words in, pulse lengths
// out with the carrier set by ioctl), or for scripted runs a plain file of
// mode2 words as the receiver and a file the sent pulse lengths are appended
// to. The nodes are named in the port table: "IR" (the receiver, and the
// transmitter when it is a LIRC node) and "IRSEND" (a file for sends).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// LIRC mode2 words: the type in the top byte, microseconds in the rest.
enum : uint32_t {
  MODE2_SPACE = 0x00000000u,
  MODE2_PULSE = 0x01000000u,
  MODE2_FREQUENCY = 0x02000000u,
  MODE2_TIMEOUT = 0x03000000u,
  MODE2_TYPE = 0xFF000000u,
  MODE2_VALUE = 0x00FFFFFFu,
};

class InfraredDevice {
 public:
  virtual ~InfraredDevice() = default;
  virtual bool CanReceive() const = 0;
  virtual bool CanSend() const = 0;
  // Waits up to wait_ms for a signal, then reads its mode2 words until a
  // space of end_space_us, max_us in all, or stop() says so (checked often).
  // False when nothing came or the device failed.
  virtual bool Capture(std::vector<uint32_t>& mode2, int wait_ms, int end_space_us, int max_us,
                       const std::function<bool()>& stop) = 0;
  // Sends pulse, space, pulse ... lengths (microseconds, an odd count) on a
  // carrier of carrier_hz. False when the device refused.
  virtual bool Send(const std::vector<uint32_t>& pulses_us, int carrier_hz) = 0;
};

// The transceiver of the port table's "IR" (and "IRSEND") nodes; null, with
// the reason in *error when one is named, when there is none.
std::shared_ptr<InfraredDevice> OpenInfrared(std::string* error);
// The first /dev/lirc* node of this machine ("" none): the desktop backend
// takes it when the port table names none.
std::string FindLircNode();
// Tests put a fake in place of the real opener; null restores it.
using InfraredOpener = std::function<std::shared_ptr<InfraredDevice>(std::string* error)>;
void SetInfraredOpener(InfraredOpener opener);

// The words of a mode2 file (4-byte little-endian words, a partial last word
// dropped), and the bytes a LIRC node takes for pulse lengths.
std::vector<uint32_t> ParseMode2Bytes(const std::string& bytes);
std::string PulseBytes(const std::vector<uint32_t>& pulses_us);

}  // namespace plat
