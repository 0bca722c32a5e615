// Infrared function records of the sibling device: a name, NUL, and a
// big-endian signal timed by another clock, either a carrier form (period,
// mark, bursts with gaps or 16-bit time stamps) or a run of 16-bit transition
// stamps. Converted into this device's carrier or raw record behind the name.
// Every read is bounded by the record's length; a signal that cannot be read
// (no end, a negative gap, a stamp run that goes backwards) is dropped and
// counted, the name kept.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/infrared.h"
#include "runtime/buffers.h"
#include "runtime/progerror.h"

int ir_import_dropped = 0;

namespace {

enum {
  STAMP_SEARCH = 32,  // odd words looked at for the next stamp
  TOP_NIBBLE = 0xF000,
  CLOCK_WRAP = 65536,
};

int64_t Convert(int64_t t) { return (t * 887 + 5) / 1000; }

// The signal's bytes with bounded big-endian reads.
struct Signal {
  const uint8_t* p;
  int len;
  bool ok = true;

  uint32_t U16(int at) {
    if (at < 0 || at + 2 > len) return ok = false, 0;
    return static_cast<uint32_t>(p[at]) << 8 | p[at + 1];
  }
  uint32_t U32(int at) {
    if (at < 0 || at + 4 > len) return ok = false, 0;
    return static_cast<uint32_t>(p[at]) << 24 | static_cast<uint32_t>(p[at + 1]) << 16 |
           static_cast<uint32_t>(p[at + 2]) << 8 | p[at + 3];
  }
};

// The converted record's integers; false when it would pass IR_RECORD_MAX.
struct Out {
  std::vector<int32_t> ints;
  bool Put(int64_t v) {
    if (static_cast<int>(ints.size() + 1) * 4 > IR_RECORD_MAX) return false;
    ints.push_back(static_cast<int32_t>(v));
    return true;
  }
};

bool CarrierForm(Signal s, Out& out) {
  const int64_t period = s.U16(4), mark = s.U16(6);
  int64_t t = s.U16(8);
  if (!s.ok || Convert(period) <= 0 || Convert(mark) <= 0) return false;
  out.Put(IR_CARRIER_RECORD);
  out.Put(0);
  out.Put(Convert(period));
  out.Put(Convert(mark));
  for (int at = 10;;) {
    uint32_t f = s.U32(at);
    if (!s.ok) return false;  // no end marker within the record
    at += 4;
    if ((f & ~IR_COUNT_MASK) == IR_END_MARK) {
      if (!out.Put(static_cast<int32_t>((f & IR_COUNT_MASK) | IR_END_MARK))) return false;
      break;
    }
    int64_t g = 0;
    bool explicit_gap = f >= IR_BURST_MARK;
    if (explicit_gap) {
      g = static_cast<int32_t>(s.U32(at));
      at += 4;
    }
    int64_t d = s.U16(at);
    at += 2;
    if (!s.ok) return false;
    if (!explicit_gap) {
      int64_t n = f;
      g = mark + d - t - period * (n + 1);
      if (d < t + period * n) g += CLOCK_WRAP;  // the 16-bit clock wrapped
    }
    if (g < 0) return false;
    if (g) {
      if (!out.Put(static_cast<int32_t>((f & IR_COUNT_MASK) | IR_BURST_MARK)) || !out.Put(Convert(g))) return false;
      t = d;
    }
  }
  out.ints[1] = static_cast<int32_t>(out.ints.size());
  return true;
}

// The difference to the next transition stamp from the stamp at word pos;
// false when there is none. pos moves to it.
bool NextStamp(Signal& s, int words, int& pos, int64_t& diff) {
  const uint32_t current = s.U16(pos * 2);
  int64_t wraps = 0;
  for (int k = 1; k < 2 * STAMP_SEARCH; k += 2) {
    if (pos + k >= words) return false;
    uint32_t w = s.U16((pos + k) * 2);
    if (w) {
      uint32_t before = s.U16((pos + k - 1) * 2);
      if ((w & TOP_NIBBLE) == 0 && (before & TOP_NIBBLE) == TOP_NIBBLE) wraps++;
      pos += k;
      diff = static_cast<int64_t>(w) - current + CLOCK_WRAP * wraps;
      return true;
    }
    if (pos + k + 1 < words && s.U16((pos + k + 1) * 2) == 0) {
      if (pos + k + 2 >= words || (s.U16((pos + k + 2) * 2) & TOP_NIBBLE) != TOP_NIBBLE) wraps++;
    }
  }
  return false;
}

bool PulseForm(Signal s, Out& out) {
  int bytes = static_cast<int>(s.U16(2));
  if (!s.ok) return false;
  bytes = std::min(bytes, s.len);
  const int words = bytes / 2;
  out.Put(IR_RAW_RECORD);
  out.Put(0);
  int pos = 2;  // the first stamp, at offset 4
  if (pos >= words) return false;
  for (;;) {
    int64_t m = 0, sp = 0;
    if (!NextStamp(s, words, pos, m)) {
      if (out.ints.size() >= 4) out.ints.back() = -1;  // the signal ended after a space
      break;
    }
    bool last = !NextStamp(s, words, pos, sp) || pos * 2 > bytes - 4;
    if (m <= 0 || (!last && sp <= 0)) return false;  // stamps that do not move on
    if (!out.Put(Convert(m)) || !out.Put(last ? -1 : Convert(sp))) return false;
    if (last) break;
  }
  if (!s.ok || out.ints.size() < 4) return false;
  out.ints[1] = static_cast<int32_t>(out.ints.size());
  return true;
}

}  // namespace

void ImportIrSignal(char* record, int* length) {
  if (!record || !length) return;
  int len = std::min(*length, static_cast<int>(IR_RECORD_BYTES));
  if (len <= 0) return;
  const void* nul = std::memchr(record, 0, static_cast<size_t>(len));
  if (!nul) {
    // A name without its end: kept (cut to a name's length), no signal.
    int n = std::min(len, static_cast<int>(IRNAMELEN));
    record[n] = 0;
    *length = n + 1;
    ir_import_dropped++;
    return;
  }
  const int name_len = static_cast<int>(static_cast<const char*>(nul) - record);
  if (len < name_len + 3) return;
  char* work = BufAlloc(IR_IMPORT_OWNER, IR_RECORD_BYTES);
  if (!work) {
    ProgramError("tempbuf", __FILE__, __LINE__);
    return;
  }
  std::memcpy(work, record, static_cast<size_t>(len));
  int start = name_len + 1;
  // The signal starts at an even offset; a full buffer takes no pad byte.
  if (name_len % 2 == 0 && len < IR_RECORD_BYTES) {
    std::memmove(work + start + 1, work + start, static_cast<size_t>(len - start));
    work[start++] = 0;
    len++;
  }
  Signal s{reinterpret_cast<const uint8_t*>(work) + start, len - start};
  Out out;
  bool ok = s.U16(0) == 1 ? CarrierForm(s, out) : PulseForm(s, out);
  int bytes = ok ? static_cast<int>(out.ints.size()) * 4 : 0;
  if (bytes) {
    // Only a record this device can send is kept: a carrier form that ends
    // before its first burst (or has only zero gaps) gives none.
    std::vector<char> image(static_cast<size_t>(bytes));
    for (size_t i = 0; i < out.ints.size(); i++) SetIrRecordInt(image.data(), static_cast<int>(i), out.ints[i]);
    if (IrRecordBytes(image.data(), bytes) != bytes) bytes = 0;
  }
  if (bytes + IRNAMELEN + 10 + 4 >= BUF8K_SIZE) {
    ProgramError("length + IRNAMELEN + 10 + 4 < BUF8K", __FILE__, __LINE__);
    bytes = 0;
  }
  int at = name_len + 1;
  if (bytes) {
    int aligned = (at + 3) & ~3;
    std::memset(record + at, 0, static_cast<size_t>(aligned - at));
    for (size_t i = 0; i < out.ints.size(); i++) SetIrRecordInt(record + aligned, static_cast<int>(i), out.ints[i]);
    *length = aligned + bytes;
  } else {
    ir_import_dropped++;
    *length = at;
  }
  BufFree(&work);
}
