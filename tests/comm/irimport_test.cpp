// Importing the sibling device's infrared records: both signal forms with
// their time conversion, gaps from time stamps across the clock's wrap, and
// records that cannot be read, dropped and counted with the name kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "comm/infrared.h"
#include "runtime/buffers.h"

namespace {

using Ints = std::vector<int32_t>;

std::string Be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
std::string Stamps(const std::vector<uint32_t>& t) {
  std::string s = Be16(0) + Be16(static_cast<uint32_t>(4 + 2 * t.size()));
  for (uint32_t v : t) s += Be16(v);
  return s;
}

constexpr int32_t B(uint32_t n) { return static_cast<int32_t>(n | IR_BURST_MARK); }
constexpr int32_t E(uint32_t n) { return static_cast<int32_t>(n | IR_END_MARK); }

struct Result {
  std::string name;
  Ints record;  // empty: the name alone
  int length;
};

Result Import(const std::string& name, const std::string& signal) {
  std::vector<char> buf(IR_RECORD_BYTES, 0x55);
  std::string in = name + '\0' + signal;
  if (in.size() > buf.size()) ADD_FAILURE() << "the record does not fit its buffer";
  in.resize(std::min(in.size(), buf.size()));
  std::memcpy(buf.data(), in.data(), in.size());
  int length = static_cast<int>(in.size());
  ImportIrSignal(buf.data(), &length);
  Result r{std::string(buf.data()), {}, length};
  int at = static_cast<int>(r.name.size()) + 1;
  int aligned = (at + 3) & ~3;
  if (length > at) {
    for (int i = at; i < aligned; i++) EXPECT_EQ(buf[i], 0) << "padding";
    for (int i = 0; aligned + 4 * i < length; i++) r.record.push_back(IrRecordInt(buf.data() + aligned, i));
  }
  return r;
}

TEST(IrImport, SignalsConvertToThisDevicesRecords) {
  InitBufferPools();
  // Carrier form: period 100, mark 30 at the other clock; 887/1000 of each time.
  const std::string head = Be16(1) + Be16(0) + Be16(100) + Be16(30);
  struct Case {
    const char* what;
    std::string name, signal;
    Ints want;
  } cases[] = {
      {"explicit gaps",
       "TV",
       head + Be16(0) + Be32(0xFF00000A) + Be32(2000) + Be16(5000) + Be32(0xFF000008) + Be32(3000) + Be16(9000) +
           Be32(0xAA00000C),
       {1, 9, 88, 26, B(10), 1774, B(8), 2661, E(12)}},
      // Gaps from stamps: 30 + 61800 - 60000 - 100 x 11 = 730; then the clock
      // wraps: 30 + 1000 - 61800 - 100 x 6 + 65536 = 4166.
      {"gaps from stamps across the wrap",
       "LAMP",
       head + Be16(60000) + Be32(10) + Be16(61800) + Be32(5) + Be16(1000) + Be32(0xAA000007),
       {1, 9, 88, 26, B(10), 647, B(5), 3695, E(7)}},
      {"a zero gap writes nothing",
       "FAN",
       head + Be16(0) + Be32(0xFF000004) + Be32(0) + Be16(7) + Be32(0xFF000003) + Be32(500) + Be16(9) +
           Be32(0xAA000002),
       {1, 7, 88, 26, B(3), 443, E(2)}},
      // Six transitions: three pairs, the last with space -1.
      {"pulse pairs", "RADIO", Stamps({100, 1000, 1500, 2400, 2900, 3800}), {0, 8, 798, 443, 798, 443, 798, -1}},
      {"five transitions", "RADIO", Stamps({100, 1000, 1500, 2400, 2900}), {0, 6, 798, 443, 798, -1}},
      // 0xF000 to 0x0100 crosses the wrap: 4352 ticks.
      {"pulse stamps across the wrap", "DVD", Stamps({0xF000, 0x0100, 0x0400, 0x0500}), {0, 6, 3860, 681, 227, -1}},
      // Zero words between stamps: passed over, the wrap counted by the rule.
      // (0x1000 - 1000 + 65536 = 68632 ticks; the following 0x1000 has no top bits set.)
      {"stamps after zero words", "DVD", Stamps({1000, 0, 0, 0x1000, 0x1200, 0x1300}), {0, 6, 60876, 454, 227, -1}},
      {"a byte length past the record is cut to it", "DVD", Be16(0) + Be16(4000) + Be16(5) + Be16(9), {0, 4, 3, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Import(c.name, c.signal);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.record, c.want);
    if (!c.want.empty()) {
      int aligned = static_cast<int>((c.name.size() + 4) & ~size_t{3});
      EXPECT_EQ(r.length, aligned + 4 * static_cast<int>(c.want.size()));
    }
  }
}

TEST(IrImport, UnreadableSignalsAreDroppedAndCounted) {
  InitBufferPools();
  const std::string head = Be16(1) + Be16(0) + Be16(100) + Be16(30) + Be16(0);
  struct Case {
    const char* what;
    std::string signal;
  } cases[] = {
      {"no end marker", head + Be32(0xFF00000A) + Be32(100) + Be16(5)},
      {"cut inside an entry", head + Be32(0xFF00000A) + Be16(1)},
      {"a negative gap", head + Be32(0xFF000003) + Be32(0xFFFFFF00) + Be16(5) + Be32(0xAA000001)},
      {"a negative gap from stamps", head + Be32(1000) + Be16(3) + Be32(0xAA000001)},
      {"a period that converts to nothing", Be16(1) + Be16(0) + Be16(1) + Be16(1) + Be16(0) + Be32(0xAA000001)},
      {"stamps going back", Stamps({1000, 500, 2000, 2500})},
      {"a single stamp", Stamps({1000})},
      // Records the device could not send: no burst before the end.
      {"the end first", head + Be32(0xAA000002)},
      {"only zero gaps", head + Be32(0xFF000004) + Be32(0) + Be16(7) + Be32(0xAA000002)},
      // 1300 bursts with gaps from stamps (6 bytes each) would take 10,420 bytes.
      {"too many bursts for a record",
       [&] {
         std::string s = head;
         for (uint32_t i = 1; i <= 1300; i++) s += Be32(1) + Be16(i * 300 % 65536);
         return s + Be32(0xAA000001);
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int before = ir_import_dropped;
    Result r = Import("VCR", c.signal);
    EXPECT_EQ(r.name, "VCR");
    EXPECT_TRUE(r.record.empty());
    EXPECT_EQ(r.length, 4);
    EXPECT_EQ(ir_import_dropped, before + 1);
  }
}

TEST(IrImport, ShortRecordsAndNamesWithoutAnEnd) {
  InitBufferPools();
  // Shorter than the name plus 3: left as it is.
  char rec[IR_RECORD_BYTES] = "AB\0\x01";
  int length = 4;
  ImportIrSignal(rec, &length);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(rec, 4), std::string("AB\0\x01", 4));
  length = 0;
  ImportIrSignal(rec, &length);
  EXPECT_EQ(length, 0);
  // No NUL within the length: the name is cut to a name's length, no signal.
  std::vector<char> big(IR_RECORD_BYTES, 'Q');
  int before = ir_import_dropped;
  length = IR_RECORD_BYTES;
  ImportIrSignal(big.data(), &length);
  EXPECT_EQ(length, IRNAMELEN + 1);
  EXPECT_EQ(std::string(big.data()), std::string(IRNAMELEN, 'Q'));
  EXPECT_EQ(ir_import_dropped, before + 1);
  // A full buffer with an even name takes no pad byte and is still read.
  std::string sig = Stamps({100, 1000, 1500});
  std::vector<char> full(IR_RECORD_BYTES, 0);
  std::memcpy(full.data(), "AB", 2);
  std::memcpy(full.data() + 3, sig.data(), sig.size());
  length = IR_RECORD_BYTES;
  ImportIrSignal(full.data(), &length);
  EXPECT_EQ(length, 4 + 4 * 4);
  EXPECT_EQ(IrRecordInt(full.data() + 4, 2), 798);
}

}  // namespace
