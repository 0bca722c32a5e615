// Fuzzes the transfer reader: the first byte picks the load (mode, one area or
// the entire device, notebook copy) and the stream (a file, or the cable: the
// bytes as a peer sends them, then silence), the rest is the transfer. Records are
// read until the stream ends; every result must be one a file can give, every
// length must fit its buffer with its NUL, a good record must hold what its
// letter promises, and the pool guards around the buffers must be whole.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "comm/xfr.h"
#include "runtime/buffers.h"
#include "runtime/progerror.h"

namespace {

#define Require(ok)                                                  \
  do {                                                               \
    if (!(ok)) {                                                     \
      std::fprintf(stderr, "xfr_fuzz: line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                  \
    }                                                                \
  } while (0)

// The reader raises no program error on any input; a guard report means a
// buffer was overrun.
void AbortOnReport(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "xfr_fuzz: program error %s (%s:%d)\n", expression, file, line);
  std::abort();
}

const uint8_t kModes[8] = {XFR_MODE_PLAIN, XFR_MODE_ERASE, XFR_MODE_MERGE, XFR_MODE_BITMAPS,
                           XFR_MODE_ICONS, XFR_MODE_PAGE, XFR_MODE_ERASE, XFR_MODE_MERGE};

bool bKeyed(int letter) {
  switch (letter) {
    case 'm': case 'P': case 'd': case 'D': case 'M': case 'X': return true;
    default: return false;
  }
}

// Letters whose good records leave their data with a NUL after it.
bool bCarriesData(int letter) {
  switch (letter) {
    case 'a': case 'A': case 'U': case 'K': case 'k': case 'I': case 'x': case 'n': case 'B': case 'R': case 'b':
      return true;
    default: return bKeyed(letter);
  }
}

void CheckGoodRecord() {
  int letter = xfr_letter;
  if (bKeyed(letter)) Require(xfr_key_len >= 1 && xfr_key_len <= XFR_KEY_SIZE);
  switch (letter) {
    case 'a': Require(xfr_key_len >= 1 && xfr_key_len <= 6 && xfr_data_len <= XFR_AREA_NAME_SIZE); break;
    case 'U': Require(xfr_key_len <= 3 && xfr_data_len == XFR_SETTINGS_SIZE); break;
    case 'K': case 'k': Require(xfr_data[0] < XFR_KEYTAB_BLOCKS && xfr_data_len == 256); break;
    case 'I': Require(xfr_key_len < 128 && xfr_data_len == XFR_ICON_ENTRY_SIZE); break;
    case 'x': Require(xfr_key_len <= xfr_data_len); break;
    case 'n':
      if (doing_xfr != XFR_NOTEBOOK_COPY) {
        Require(xfr_block == xfr_last_block || xfr_block == xfr_last_block + 1);
        Require(xfr_data_len <= XFR_NAMED_BLOCK);
      }
      break;
    case 'N':
      if (doing_xfr == XFR_NOTEBOOK_COPY) break;
      Require(xfr_key_len >= 0 && xfr_key_len < XFR_KEY_SIZE);
      if (xfr_named_type == XFR_NAMED_ICON) Require(xfr_key_len == 8 && xfr_key[8] == 0);
      if (xfr_named_type == XFR_NAMED_RECORDING) Require(xfr_key[1] >= 1 && xfr_key[1] <= 5);
      break;
    default: break;
  }
}

// The cable's far end: the bytes, then nothing more; what the reader answers is dropped.
class CPeer : public CXfrLink {
 public:
  CPeer(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  int ReadByte(int) override { return at_ < size_ ? bytes_[at_++] : XFR_TIMEOUT; }
  int WriteByte(uint8_t) override { return 1; }
  int WriteString(const char*, int) override { return 1; }
  void FlushInput() override {}

 private:
  const uint8_t* bytes_;
  size_t size_, at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    program_error_sink = AbortOnReport;
    InitBufferPools();
    return AllocXfrBuffers() == 1;
  }();
  Require(ready);
  if (size < 1) return 0;

  int fd = memfd_create("xfr_fuzz", 0);
  Require(fd >= 0);
  Require(size == 1 || write(fd, data + 1, size - 1) == static_cast<ssize_t>(size - 1));
  Require(lseek(fd, 0, SEEK_SET) == 0);

  CPeer peer(data + 1, size - 1);
  const bool cable = data[0] & 32;
  CXfrLink* const cable_before = xfr_cable;
  xfr_file_mode = cable ? 0 : 1;
  if (cable) xfr_cable = &peer;
  xfr_mode = kModes[data[0] & 7];
  xfr_target_area = (data[0] & 8) ? 2 : 0;
  doing_xfr = (data[0] & 16) ? XFR_NOTEBOOK_COPY : XFR_RUNNING;
  xfr_version = 0;
  xfr_foreign = 1;
  xfr_last_block = 0;
  hXfrFile = fd;
  ResetXfrReader();

  for (size_t calls = 0;; calls++) {
    Require(calls <= size);  // every call takes at least one byte
    int r = ReceiveXfrRecord();
    Require(r == XFR_GOOD || r == XFR_BAD || r == END_OF_TX || (r <= XFR_NEWER_VERSION && r >= XFR_NOT_PAGE) ||
            (cable ? r == XFR_TIMEOUT || r == XFR_ABORTED : r == XFR_CUT_SHORT));
    if (r < 0) break;
    Require(xfr_data_len >= 0 && xfr_data_len < XFR_DATA_SIZE);
    if (r == XFR_GOOD) {
      if (bCarriesData(xfr_letter)) Require(xfr_data[xfr_data_len] == 0);
      CheckGoodRecord();
      if (xfr_letter == 'n') xfr_last_block = xfr_block;  // as the importer applies a block
      if (xfr_letter == 'N') xfr_last_block = 0;
    }
  }
  CheckBufferGuards();
  xfr_cable = cable_before;
  xfr_file_mode = 1;
  CloseXfrFile();
  doing_xfr = XFR_IDLE;
  return 0;
}
