// Infrared signal records: captures built from mark and space lengths,
// compressed into carrier or raw records; the run reader at word edges and the
// end; the built-in records and what a transmitter makes of a record.
#include "comm/irsignal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/buffers.h"
#include "support/testenv.h"

namespace {

using Ints = std::vector<int32_t>;

// A capture: `lead` samples of space, then the (mark, space) runs; the last
// space runs to the end of the capture, `tail` samples at least.
std::vector<uint32_t> Capture(int lead, const std::vector<int>& runs, int tail = 64) {
  std::vector<bool> bits(lead, false);
  for (size_t i = 0; i < runs.size(); i++) bits.insert(bits.end(), runs[i], i % 2 == 0);
  bits.insert(bits.end(), tail, false);
  std::vector<uint32_t> words((bits.size() + 31) / 32, 0);
  for (size_t i = 0; i < bits.size(); i++)
    if (bits[i]) words[i / 32] |= 0x80000000u >> (i % 32);
  return words;
}

// n carrier pulses of (mark, off), the last followed by gap instead.
void Burst(std::vector<int>& runs, int n, int mark, int off, int gap) {
  for (int i = 0; i < n; i++) {
    runs.push_back(mark);
    runs.push_back(i + 1 < n ? off : gap);
  }
}

Ints Compress(const std::vector<uint32_t>& capture) {
  char* rec = CompressIrSignal(capture.data(), static_cast<int>(capture.size()));
  if (!rec) return {};
  Ints out(IrRecordInt(rec, 1));
  for (size_t i = 0; i < out.size(); i++) out[i] = IrRecordInt(rec, static_cast<int>(i));
  BufFree(&rec);
  return out;
}

constexpr int32_t B(uint32_t n) { return static_cast<int32_t>(n | IR_BURST_MARK); }
constexpr int32_t E(uint32_t n) { return static_cast<int32_t>(n | IR_END_MARK); }

// The capture a record stands for: the first gap, each burst's pulses with the
// gap after its last, the last burst running into space to the end.
std::vector<uint32_t> Expand(const uint8_t* rec) {
  int n = IrRecordInt(rec, 1), period = IrRecordInt(rec, 2), mark = IrRecordInt(rec, 3);
  std::vector<int> runs;
  for (int i = IR_CARRIER_HEADER; i < n; i++) {
    uint32_t w = static_cast<uint32_t>(IrRecordInt(rec, i));
    int pulses = static_cast<int>(w & IR_COUNT_MASK);
    if ((w & ~IR_COUNT_MASK) == IR_END_MARK) {
      Burst(runs, pulses, mark, period - mark, period - mark);
      break;
    }
    Burst(runs, pulses, mark, period - mark, IrRecordInt(rec, ++i));
  }
  return Capture(IrRecordInt(rec, 5), runs, 200);
}

struct CompressCase {
  const char* name;
  std::vector<uint32_t> capture;
  Ints want;  // empty: no record
};

std::vector<CompressCase> CompressCases() {
  std::vector<CompressCase> cases;
  {
    // Bursts of 12, 7 and 9 pulses (period 90, mark 15) with long gaps. The
    // first gap counts from the first word that is not all space (40 - 32).
    std::vector<int> runs;
    Burst(runs, 12, 15, 75, 3000);
    Burst(runs, 7, 15, 75, 5000);
    Burst(runs, 9, 15, 75, 75);
    cases.push_back(
        {"steady carrier in bursts", Capture(40, runs), {1, 11, 90, 15, B(0), 8, B(12), 3000, B(7), 5000, E(9)}});
  }
  {
    // Means: period (88+92)/2 over pairs 4..9, mark the mean of the marks.
    std::vector<int> runs;
    for (int i = 0; i < 20; i++) {
      runs.push_back(i % 2 ? 16 : 14);
      runs.push_back(i % 2 ? 76 : 74);
    }
    cases.push_back({"carrier means over pairs 4..9", Capture(3, runs), {1, 7, 90, 15, B(0), 3, E(20)}});
  }
  {
    // A period that swings by 4 samples is no carrier: the raw pairs.
    std::vector<int> runs;
    for (int i = 0; i < 12; i++) {
      runs.push_back(15);
      runs.push_back(i % 2 ? 79 : 71);
    }
    cases.push_back(
        {"jitter of 4 gives raw pairs", Capture(5, runs), {0, 14, 15, 71, 15, 79, 15, 71, 15, 79, 15, 71, 15, 79}});
  }
  {
    // Frames repeated after long spaces: the third near-longest space ends it.
    std::vector<int> runs = {300, 150,  100, 1000, 300, 150,  100, 999, 300, 150,
                             100, 1001, 300, 150,  100, 1000, 300, 150, 100, 1000};
    cases.push_back({"raw record ends at the third near-longest space",
                     Capture(10, runs),
                     {0, 18, 300, 150, 100, 1000, 300, 150, 100, 999, 300, 150, 100, 1001, 300, 150, 100, 1000}});
  }
  {
    // Nine pulses of a perfect carrier are too few to measure it.
    std::vector<int> runs;
    Burst(runs, 9, 15, 75, 75);
    cases.push_back({"under ten pulses is a raw record", Capture(0, runs), {0, 8, 15, 75, 15, 75, 15, 75}});
  }
  {
    // An off time too short for the carrier gives up the carrier record; the
    // raw record then ends at its third space near the longest.
    std::vector<int> runs;
    Burst(runs, 10, 15, 75, 75);
    runs.insert(runs.end(), {15, 60});
    Burst(runs, 10, 15, 75, 75);
    cases.push_back({"a short off time gives up the carrier record", Capture(0, runs), {0, 8, 15, 75, 15, 75, 15, 75}});
  }
  cases.push_back({"all space is no signal", std::vector<uint32_t>(100, 0), {}});
  cases.push_back({"a capture ending inside a mark", Capture(4, {20, 30, 42}, 0), {0, 6, 20, 30, 42, -1}});
  return cases;
}

TEST(IrCompress, CapturesGiveTheirRecords) {
  InitBufferPools();
  for (const CompressCase& c : CompressCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compress(c.capture), c.want);
  }
}

TEST(IrCompress, BurstCountsAddUpToThePulsesRead) {
  std::vector<int> runs;
  int total = 0;
  for (int n : {11, 30, 6, 200}) {
    Burst(runs, n, 20, 70, 4000);
    total += n;
  }
  Ints rec = Compress(Capture(0, runs));
  ASSERT_FALSE(rec.empty());
  ASSERT_EQ(rec[0], IR_CARRIER_RECORD);
  int counted = 0;
  for (size_t i = IR_CARRIER_HEADER; i < rec.size(); i++) {
    counted += rec[i] & static_cast<int32_t>(IR_COUNT_MASK);
    if ((static_cast<uint32_t>(rec[i]) & ~IR_COUNT_MASK) == IR_BURST_MARK) i++;
  }
  EXPECT_EQ(counted, total);
}

TEST(IrCompress, EveryBuiltInRecordComesBackFromItsCapture) {
  InitBufferPools();
  for (int f = 0; f < IR_BUILTIN_FUNCTIONS; f += 2) {
    SCOPED_TRACE(f);
    int len = 0;
    const uint8_t* rec = BuiltInIrSignal(f, &len);
    ASSERT_EQ(len, IR_BUILTIN_INTS * 4);
    Ints want(IR_BUILTIN_INTS);
    for (int i = 0; i < IR_BUILTIN_INTS; i++) want[i] = IrRecordInt(rec, i);
    EXPECT_EQ(Compress(Expand(rec)), want);
  }
}

TEST(IrCompress, TooLongOrTooManyPairsGivesNoRecord) {
  InitBufferPools();
  testenv::ErrorSpy spy;
  std::vector<uint32_t> big(LIR_MAX_SIGNAL + 1, 0xF0F0F0F0u);
  EXPECT_EQ(CompressIrSignal(big.data(), LIR_MAX_SIGNAL + 1), nullptr);
  EXPECT_TRUE(spy.Saw("samples <= LIR_MAX_SIGNAL"));
  spy.Clear();
  // 1100 irregular pairs with no third space near the longest: a raw record
  // cannot hold them.
  std::vector<int> runs;
  for (int i = 0; i < 1100; i++) {
    runs.push_back(10 + i % 7 * 5);
    runs.push_back(20 + i);
  }
  auto raw = Capture(0, runs);
  EXPECT_EQ(CompressIrSignal(raw.data(), static_cast<int>(raw.size())), nullptr);
  EXPECT_TRUE(spy.reports().empty());
}

TEST(IrRunLength, CountsAcrossWordsAndEndsAtTheEnd) {
  struct Case {
    std::vector<uint32_t> words;
    int start_bit, level;
    int want, word_after, bit_after;
  };
  const Case cases[] = {
      {{0x0000000Fu, 0xF0000000u}, 28, 1, 8, 1, 4},   // a mark across bit 31
      {{0x0000000Fu, 0xF0000000u}, 0, 0, 28, 0, 28},  // the space before it
      {{0x0000000Fu, 0xF0000000u}, 0, 1, 0, 0, 0},    // not at a mark
      {{0xFFFFFFFFu}, 0, 1, -1, 1, 0},                // the capture ends first
      {{0x00000001u, 0x00000000u}, 31, 1, 1, 1, 0},   // the last bit of a word
  };
  for (const Case& c : cases) {
    const uint32_t* p = c.words.data();
    int bit = c.start_bit;
    EXPECT_EQ(RunLength(&p, c.words.data() + c.words.size(), &bit, c.level), c.want);
    EXPECT_EQ(p - c.words.data(), c.word_after);
    EXPECT_EQ(bit, c.bit_after);
  }
  // A space of more than 737,280 samples ends the signal.
  std::vector<uint32_t> space(IR_MAX_SPACE / 32 + 2, 0);
  space.back() = 0x80000000u;
  const uint32_t* p = space.data();
  int bit = 0;
  EXPECT_EQ(RunLength(&p, space.data() + space.size(), &bit, 0), -1);
  testenv::ErrorSpy spy;
  p = space.data();
  bit = 40;
  RunLength(&p, space.data() + 1, &bit, 0);
  EXPECT_TRUE(spy.Saw("*StartBit < 32"));
}

TEST(IrCarrier, TheTestNeedsTenRegularPulses) {
  std::vector<int> ten, nine;
  Burst(ten, 10, 15, 75, 75);
  Burst(nine, 9, 15, 75, 75);
  auto a = Capture(0, ten), b = Capture(0, nine), zero = std::vector<uint32_t>(8, 0);
  EXPECT_EQ(bIsCarrierSignal(a.data(), static_cast<int>(a.size())), 0) << "the tenth space runs to the end";
  ten.insert(ten.end(), {15, 75});
  a = Capture(0, ten);
  EXPECT_EQ(bIsCarrierSignal(a.data(), static_cast<int>(a.size())), 1);
  EXPECT_EQ(bIsCarrierSignal(b.data(), static_cast<int>(b.size())), 0);
  EXPECT_EQ(bIsCarrierSignal(zero.data(), 8), 0);
}

TEST(IrRecord, PulsesForTheTransmitter) {
  int len = 0;
  const uint8_t* rec = BuiltInIrSignal(5, &len);
  std::vector<uint32_t> us;
  int hz = 0;
  ASSERT_TRUE(IrRecordPulses(rec, len, us, &hz));
  EXPECT_EQ(hz, IR_SAMPLE_HZ / 90);
  ASSERT_EQ(us.size(), 47u);    // 23 bursts and gaps, the closing burst
  EXPECT_EQ(us[0], 541u);       // 22 x 90 + 15 samples
  EXPECT_EQ(us[1], 1688u);      // the gap of a 1 (6221 samples)
  EXPECT_EQ(us.back(), 5424u);  // 222 x 90 + 15 samples
  // A raw record goes at the raw carrier, its closing space left out.
  uint8_t raw[16];
  for (int i = 0; i < 4; i++) SetIrRecordInt(raw, i, Ints{0, 4, 3686, -1}[i]);
  ASSERT_TRUE(IrRecordPulses(raw, sizeof raw, us, &hz));
  EXPECT_EQ(hz, IR_RAW_CARRIER_HZ);
  EXPECT_EQ(us, (std::vector<uint32_t>{1000}));
  // Records that are not sound give nothing.
  SetIrRecordInt(raw, 1, 600);
  EXPECT_FALSE(IrRecordPulses(raw, sizeof raw, us, &hz));
  EXPECT_FALSE(IrRecordPulses(rec, 20, us, &hz));
}

TEST(IrBuiltIn, TableShapeAndNames) {
  int len = 0;
  const uint8_t* first = BuiltInIrSignal(0, &len);
  const int32_t head[] = {1, 53, 90, 15, static_cast<int32_t>(IR_BURST_MARK), 7};
  for (int i = 0; i < 6; i++) EXPECT_EQ(IrRecordInt(first, i), head[i]);
  for (int f = 0; f < IR_BUILTIN_FUNCTIONS; f++) {
    const uint8_t* rec = BuiltInIrSignal(f, &len);
    EXPECT_EQ(rec, BuiltInIrSignal(f ^ 1, &len)) << "ON and OFF share a record";
    EXPECT_EQ(static_cast<uint32_t>(IrRecordInt(rec, 52)), 0xAA0000DFu);
  }
  EXPECT_STREQ(BuiltInIrName(0), "EZ,UC1 ON.");
  EXPECT_STREQ(BuiltInIrName(31), "EZ,UC16 OFF.");
  EXPECT_EQ(BuiltInIrSignal(32, &len), nullptr);
  EXPECT_EQ(len, 0);
}

}  // namespace

namespace {

// The generator rewrites the committed records and default database unchanged.
TEST(IrShipped, RegeneratedFilesMatchTheCommittedOnes) {
  testenv::TempDataRoot root;
  std::string bin = MKIRSIGNALS_BIN, src = TESSARY_SOURCE_DIR;
  std::string cmd =
      bin + " " + src + "/tools/mkirsignals/irsignals.txt " + root.Host("irbuiltin.inc") + " " + root.path();
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  std::string inc = root.Read("irbuiltin.inc"), ir = root.Read("VOC/Default/IR");
  ASSERT_FALSE(inc.empty());
  ASSERT_FALSE(ir.empty());
  EXPECT_EQ(inc, slurp(src + "/comm/irbuiltin.inc")) << "comm/irbuiltin.inc is stale: run `ninja irsignals`";
  EXPECT_EQ(ir, slurp(src + "/data/VOC/Default/IR")) << "data/VOC/Default/IR is stale: run `ninja irsignals`";
}

}  // namespace
