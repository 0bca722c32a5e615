/*
 * Learned captures go in as packed samples and come out as integer records, and any record can be
 * expanded again into microsecond pulse lengths. Compression walks the bits as mark and space
 * runs, tries the burst form first when the opening pulses are regular, and falls back to listing
 * the pairs. Both forms take two passes over the capture, so the reader is started afresh before
 * the second. A record's second integer holds its total integer count, written last and checked
 * before the record is expanded. The built-in table is converted to the same byte layout at
 * compile time.
 */
#include "comm/irsignal.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "runtime/buffers.h"
#include "runtime/progerror.h"

namespace {

#include "comm/irbuiltin.inc"

static_assert(sizeof kBuiltInIrRecords / sizeof kBuiltInIrRecords[0] == IR_BUILTIN_SIGNALS);

// Splits the integers low byte first, so the bytes match what IrRecordInt reads whatever the byte
// order of the machine.
constexpr std::array<std::array<uint8_t, IR_BUILTIN_INTS * 4>, IR_BUILTIN_SIGNALS> BuiltInBytes() {
  std::array<std::array<uint8_t, IR_BUILTIN_INTS * 4>, IR_BUILTIN_SIGNALS> out{};
  for (int r = 0; r < IR_BUILTIN_SIGNALS; r++)
    for (int i = 0; i < IR_BUILTIN_INTS; i++)
      for (int b = 0; b < 4; b++) out[r][i * 4 + b] = static_cast<uint8_t>(kBuiltInIrRecords[r][i] >> (8 * b));
  return out;
}
constexpr auto kBuiltInBytes = BuiltInBytes();

// Names of the built-in functions, "EZ,UC1 ON." .. "EZ,UC16 OFF.".
constexpr std::array<std::array<char, 16>, IR_BUILTIN_FUNCTIONS> BuiltInNames() {
  // The zero fill supplies the terminating null: the longest name, "EZ,UC16 OFF.", takes 12 of the
  // 16 characters.
  std::array<std::array<char, 16>, IR_BUILTIN_FUNCTIONS> out{};
  for (int f = 0; f < IR_BUILTIN_FUNCTIONS; f++) {
    // Even numbers are ON and odd ones OFF: 0 gives unit 1 ON, 31 gives unit 16 OFF.
    int unit = f / 2 + 1, n = 0;
    auto& s = out[f];
    for (char c : {'E', 'Z', ',', 'U', 'C'}) s[n++] = c;
    if (unit >= 10) s[n++] = static_cast<char>('0' + unit / 10);
    s[n++] = static_cast<char>('0' + unit % 10);
    const char* tail = f % 2 ? " OFF." : " ON.";
    for (const char* p = tail; *p; p++) s[n++] = *p;
  }
  return out;
}
constexpr auto kBuiltInNames = BuiltInNames();

// A capture read as (mark, space) pairs from its first mark.
struct PairReader {
  const uint32_t* p;
  const uint32_t* end;
  int bit = 0;
  int first_space = -1;

  // Passes leading all-space words and the space before the first mark;
  // false when the capture holds no mark.
  bool Start(const uint32_t* capture, int words) {
    p = capture;
    end = capture + words;
    bit = 0;
    while (p < end && *p == 0) p++;
    if (p == end) return false;
    // Counts only from the first non-zero word, so it is 0 to 31; whole words of space skipped
    // above are not included.
    first_space = RunLength(&p, end, &bit, 0);
    return first_space >= 0;
  }
  // The next pair; a space of -1 ends the capture (also when it ends inside a mark).
  void Next(int& mark, int& space) {
    // RunLength moves the position even when it fails, so the start is kept to measure a mark cut
    // off by the end: from bit 5 with two words left, 2 * 32 - 5 = 59 samples.
    const uint32_t* at = p;
    int at_bit = bit;
    mark = RunLength(&p, end, &bit, 1);
    if (mark < 0) {
      mark = static_cast<int>((end - at) * 32 - at_bit);
      space = -1;
      return;
    }
    space = RunLength(&p, end, &bit, 0);
  }
};

// Guards of the record writers: the write stops when a position leaves the block.
bool InsideRecord(const int32_t* at, const int32_t* buffer, const int32_t* bufend) {
  if (!DEV_ASSERT_AS(at >= buffer, "bufptr >= buffer")) return false;
  if (!DEV_ASSERT_AS(at < bufend, "bufptr < bufend")) return false;
  return true;
}

struct Record {
  int32_t ints[IR_RECORD_BYTES / 4];
  int n = 0;

  bool Put(int32_t v) {
    if (!InsideRecord(ints + n, ints, ints + IR_RECORD_BYTES / 4)) return false;
    ints[n++] = v;
    return true;
  }
  char* Finish(int owner) {
    // The total includes the two leading integers. It is known only now, which is why the writers
    // put a 0 there first.
    ints[1] = n;
    if (!DEV_ASSERT_AS(n * 4 <= IR_RECORD_BYTES, "bufptr <= buffer + BUF8K")) return nullptr;
    char* out = BufAlloc(owner, IR_RECORD_BYTES);
    if (!out) return nullptr;
    for (int i = 0; i < n; i++) SetIrRecordInt(out, i, ints[i]);
    return out;
  }
};

// The carrier record, or null when the capture is not regular enough.
char* CarrierRecord(const uint32_t* capture, int words) {
  PairReader r;
  if (!r.Start(capture, words)) return nullptr;
  int marks[10], spaces[10];
  for (int i = 0; i < 10; i++) {
    r.Next(marks[i], spaces[i]);
    if (spaces[i] < 0) return nullptr;
  }
  long period_sum = 0, mark_sum = 0;
  // Pairs 4 to 9 give the means, the same six that bIsCarrierSignal averages; the divisions by 6
  // drop the fraction.
  for (int i = 4; i < 10; i++) {
    period_sum += marks[i] + spaces[i];
    mark_sum += marks[i];
  }
  const int period = static_cast<int>(period_sum / 6), mark = static_cast<int>(mark_sum / 6);
  const int off = period - mark;

  // One record per thread, kept between calls, so n must be reset before the first Put.
  static thread_local Record rec;
  rec.n = 0;
  rec.Put(IR_CARRIER_RECORD);
  rec.Put(0);
  rec.Put(period);
  rec.Put(mark);
  // A burst word with a count of 0, followed by the leading space, completes the six header
  // integers; IrRecordPulses starts after them.
  rec.Put(static_cast<int32_t>(IR_BURST_MARK));
  rec.Put(r.first_space);
  r.Start(capture, words);
  // 6 + 2019 = 2025 integers, below the 2048 of the block, so this limit is met before Put
  // refuses.
  const int limit = IR_CARRIER_HEADER + IR_BURST_MAX_INTS;
  int n = 0;
  // count numbers the pairs of the whole capture, while n counts those of the current burst and
  // restarts after each gap.
  for (long count = 1;; count++) {
    int m, s;
    r.Next(m, s);
    n++;
    if (s < 0) {
      if (rec.n + 1 > limit || !rec.Put(static_cast<int32_t>(static_cast<uint32_t>(n) | IR_END_MARK))) return nullptr;
      return rec.Finish(IR_CARRIER_OWNER);
    }
    // The first five pairs are counted in the burst but not judged, so an uneven start does not
    // split it.
    if (count <= 5) continue;
    if (s < off - 2) return nullptr;
    // A pair 4 or more samples off the period closes the burst, and its space is stored as the
    // gap. With period 97, a mark of 32 and a space of 500 give 532, so the burst ends with this
    // pulse included.
    if (std::abs(m + s - period) >= 4) {
      if (rec.n + 2 > limit) return nullptr;
      if (!rec.Put(static_cast<int32_t>(static_cast<uint32_t>(n) | IR_BURST_MARK)) || !rec.Put(s)) return nullptr;
      n = 0;
    }
  }
}

// The first pass finds the longest space that ends inside the capture; the second writes pairs
// until the capture ends or a space of about that length has come three times, which cuts off
// further repeats.
char* RawRecord(const uint32_t* capture, int words) {
  PairReader r;
  if (!r.Start(capture, words)) return nullptr;
  int longest = 0;
  for (;;) {
    int m, s;
    r.Next(m, s);
    if (s < 0) break;
    if (s > longest) longest = s;
  }
  static thread_local Record rec;
  rec.n = 0;
  rec.Put(IR_RAW_RECORD);
  rec.Put(0);
  r.Start(capture, words);
  int near = 0;
  for (int pairs = 0;; pairs++) {
    int m, s;
    r.Next(m, s);
    // Gives up rather than truncating: 1009 pairs and the two leading integers make 2020, which
    // fits the block.
    if (pairs >= IR_RAW_MAX_PAIRS) return nullptr;
    if (!rec.Put(m) || !rec.Put(s < 0 ? -1 : s)) return nullptr;
    if (s < 0) break;
    // The matches need not be consecutive. With a longest space of 3000, spaces of 2999 and 3000
    // both count, and the third is still written before the loop ends.
    if (std::abs(s - longest) <= 1 && ++near == 3) break;
  }
  return rec.Finish(IR_RAW_OWNER);
}

}  // namespace

int RunLength(const uint32_t** IRPtr, const uint32_t* IREnd, int* StartBit, int level) {
  if (!IREnd) return ProgramError("IREnd", __FILE__, __LINE__), -1;
  if (!IRPtr) return ProgramError("IRPtr", __FILE__, __LINE__), -1;
  if (!*IRPtr) return ProgramError("*IRPtr", __FILE__, __LINE__), -1;
  if (!StartBit) return ProgramError("StartBit", __FILE__, __LINE__), -1;
  if (*StartBit < 0) *StartBit = 0;
  if (*StartBit >= 32) {
    ProgramError("*StartBit < 32", __FILE__, __LINE__);
    *StartBit = 31;
  }
  const uint32_t* p = *IRPtr;
  int bit = *StartBit;
  if (p >= IREnd) return -1;
  long count = 0;
  for (;;) {
    // Inverting the word for a space lets the same count of leading ones serve both levels.
    uint32_t w = level ? *p : ~*p;
    // The bits from the current one on, at the top; the zeros shifted in stop the run.
    int run = std::countl_one(static_cast<uint32_t>(w << bit));
    int avail = 32 - bit;
    if (run > avail) run = avail;
    count += run;
    if (run < avail) {
      bit += run;
      break;
    }
    p++;
    bit = 0;
    // A run that touches the end of the capture is -1 even if it fills the last word exactly. The
    // space limit is also tested here to stop a long silence early; the test after the loop
    // catches a run that ends inside a word.
    if (p >= IREnd || (!level && count > IR_MAX_SPACE)) {
      count = -1;
      break;
    }
  }
  if (!level && count > IR_MAX_SPACE) count = -1;
  *IRPtr = p;
  *StartBit = bit;
  return static_cast<int>(count);
}

int bIsCarrierSignal(const uint32_t* capture, int words) {
  if (!capture || words <= 0) return 0;
  PairReader r;
  if (!r.Start(capture, words)) return 0;
  // Fewer than ten pairs is no carrier: a record of their means would be made of end marks.
  int marks[10], spaces[10];
  for (int i = 0; i < 10; i++) {
    r.Next(marks[i], spaces[i]);
    if (spaces[i] < 0) return 0;
  }
  long sum = 0;
  for (int i = 4; i < 10; i++) sum += marks[i] + spaces[i];
  const long period = sum / 6;
  // Pair 4 counts in the mean but is not tested. Five periods of 97 and one of 101 average to 97
  // after truncation, so the 101, if among pairs 5 to 9, is 4 off and rejects the capture.
  for (int i = 5; i < 10; i++)
    if (std::labs(period - marks[i] - spaces[i]) > 3) return 0;
  return 1;
}

char* CompressIrSignal(const uint32_t* capture, int words) {
  if (words > LIR_MAX_SIGNAL) {
    ProgramError("samples <= LIR_MAX_SIGNAL", __FILE__, __LINE__);
    return nullptr;
  }
  if (!capture || words <= 0) return nullptr;
  // The check sees only the first ten pairs, so CarrierRecord can still refuse a later short space
  // or too many bursts; the capture then goes to the raw form.
  if (bIsCarrierSignal(capture, words))
    if (char* rec = CarrierRecord(capture, words)) return rec;
  return RawRecord(capture, words);
}

int32_t IrRecordInt(const void* record, int i) {
  uint8_t b[4];
  // Copying bytes lets the record start at any address, with no alignment needed.
  std::memcpy(b, static_cast<const uint8_t*>(record) + 4 * i, 4);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

void SetIrRecordInt(void* record, int i, int32_t value) {
  auto u = static_cast<uint32_t>(value);
  uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                  static_cast<uint8_t>(u >> 24)};
  std::memcpy(static_cast<uint8_t*>(record) + 4 * i, b, 4);
}

int IrRecordBytes(const void* record, int available) {
  if (!record || available < 8) return 0;
  int kind = IrRecordInt(record, 0), n = IrRecordInt(record, 1);
  // Comparing n with available / 4 first bounds it before n * 4 is computed.
  if (n < 3 || n > available / 4 || n * 4 > IR_RECORD_BYTES) return 0;
  if (kind == IR_CARRIER_RECORD) {
    if (n < IR_CARRIER_HEADER + 1) return 0;
    if ((static_cast<uint32_t>(IrRecordInt(record, n - 1)) & ~IR_COUNT_MASK) != IR_END_MARK) return 0;
    // IrRecordPulses divides by the period, so it must not be 0.
    if (IrRecordInt(record, 2) <= 0 || IrRecordInt(record, 3) <= 0) return 0;
    return n * 4;
  }
  if (kind == IR_RAW_RECORD) return n % 2 == 0 && n >= 4 ? n * 4 : 0;
  return 0;
}

bool IrRecordPulses(const void* record, int bytes, std::vector<uint32_t>& us, int* carrier_hz) {
  us.clear();
  int len = IrRecordBytes(record, bytes);
  if (!len) return false;
  const int n = len / 4;
  auto micro = [](int64_t samples) {
    // Rounds to the nearest microsecond, in 64 bits because a gap of 737280 samples times 1000000
    // passes 32 bits.
    return static_cast<uint32_t>((samples * 1000000 + IR_SAMPLE_HZ / 2) / IR_SAMPLE_HZ);
  };
  if (IrRecordInt(record, 0) == IR_CARRIER_RECORD) {
    const int64_t period = IrRecordInt(record, 2), mark = IrRecordInt(record, 3);
    if (carrier_hz) *carrier_hz = static_cast<int>(IR_SAMPLE_HZ / period);
    for (int i = IR_CARRIER_HEADER; i < n; i++) {
      uint32_t word = static_cast<uint32_t>(IrRecordInt(record, i));
      // Only the low 24 bits are the count. Three pulses at period 97 and mark 32 last 2 * 97 + 32
      // = 226 samples, sent as 61 microseconds.
      int64_t pulses = word & IR_COUNT_MASK;
      if (pulses <= 0) continue;
      // A burst of n pulses is one pulse of the carrier, its last off time in the gap.
      us.push_back(micro((pulses - 1) * period + mark));
      if ((word & ~IR_COUNT_MASK) == IR_END_MARK) break;
      if (++i >= n) break;
      int64_t gap = IrRecordInt(record, i);
      us.push_back(micro(gap > 0 ? gap : 1));
    }
  } else {
    if (carrier_hz) *carrier_hz = IR_RAW_CARRIER_HZ;
    for (int i = 2; i + 1 < n; i += 2) {
      int32_t m = IrRecordInt(record, i), s = IrRecordInt(record, i + 1);
      if (m <= 0) break;
      us.push_back(micro(m));
      // The last pair's space is left out even when it is a real length, as when RawRecord stopped
      // at a repeat.
      if (s < 0 || i + 2 >= n) break;
      us.push_back(micro(s));
    }
  }
  // Pulses sit at even indexes, so an even size means the list ends with a space, which is
  // dropped.
  if (!us.empty() && us.size() % 2 == 0) us.pop_back();
  return !us.empty();
}

const uint8_t* BuiltInIrSignal(int function, int* length) {
  if (function < 0 || function >= IR_BUILTIN_FUNCTIONS) {
    if (length) *length = 0;
    return nullptr;
  }
  if (length) *length = IR_BUILTIN_INTS * 4;
  // Points into the constant table, not a pool block, so the caller must not free it.
  return kBuiltInBytes[function / 2].data();
}

const char* BuiltInIrName(int function) {
  if (function < 0 || function >= IR_BUILTIN_FUNCTIONS) return nullptr;
  return kBuiltInNames[function].data();
}
