// mkirsignals: writes the built-in infrared records and the default infrared
// database from the table in irsignals.txt.
//
//   mkirsignals TABLE INCFILE DATAROOT
//
// INCFILE (comm/irbuiltin.inc in the tree) gets the 16 records as C++ source;
// DATAROOT (data/ in the tree) gets VOC/Default/IR, the infrared area written
// with the device's own store: device 0 (the phone) with its functions and no
// signals, device 1 (the unit controller) with each function's built-in
// record and built-in name. The output depends only on the table.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/irsignal.h"
#include "platform/files.h"
#include "runtime/buffers.h"
#include "runtime/prompts.h"
#include "vocab/database.h"
#include "vocab/vocfiles.h"

namespace {

// The phone's functions take their names from texts 762 to 772, both ends included, so there are
// eleven. CODE_BITS also fixes the record length: 6 leading integers, 2 for each of the 23 bits
// and 1 closing integer make 53.
enum {
  TEXT_PHONE = 761,
  TEXT_PHONE_FIRST = 762,
  TEXT_PHONE_LAST = 772,
  TEXT_UNITS = 773,
  TEXT_UNIT_FIRST = 774,
  CODE_BITS = 23,
  IR_NAME_KEY = 254,
};

[[noreturn]] void Fail(const std::string& where, const std::string& why) {
  std::fprintf(stderr, "mkirsignals: %s: %s\n", where.c_str(), why.c_str());
  std::exit(1);
}

// period and mark are counted in samples, while the _us fields are microseconds that Record
// converts. The zero defaults let Read notice a missing period, mark, closing or burst line.
struct Table {
  int period = 0, mark = 0, closing = 0;
  double burst_us = 0, zero_us = 0, one_us = 0;
  struct Unit {
    // first_gap goes into the record as it stands, without the conversion the bit gaps get.
    int number, first_gap;
    std::string bits;
  };
  std::vector<Unit> units;
};

Table Read(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail(path, "cannot read");
  Table t;
  std::string line;
  for (int n = 1; std::getline(in, line); n++) {
    std::string where = path + ":" + std::to_string(n);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "period")
      words >> t.period;
    else if (kind == "mark")
      words >> t.mark;
    else if (kind == "burst_us")
      words >> t.burst_us;
    else if (kind == "zero_gap_us")
      words >> t.zero_us;
    else if (kind == "one_gap_us")
      words >> t.one_us;
    else if (kind == "closing_pulses")
      words >> t.closing;
    else if (kind == "unit") {
      Table::Unit u{};
      std::string label;
      words >> u.number >> label >> u.first_gap >> label;
      if (label != "code") Fail(where, "expected: unit N first_gap G code BITS");
      // The bits may be split into groups by blanks; they are joined before the length is checked.
      std::string part;
      while (words >> part) u.bits += part;
      if (static_cast<int>(u.bits.size()) != CODE_BITS || u.bits.find_first_not_of("01") != std::string::npos)
        Fail(where, "a code has 23 bits");
      // Position in the vector stands for the unit number from here on, so a gap, a repeat or a
      // swap is refused.
      if (u.number != static_cast<int>(t.units.size()) + 1) Fail(where, "units run 1..16 in order");
      t.units.push_back(u);
      // Reading the bits to the end of the line leaves the stream failed, so the number check
      // below must be skipped.
      continue;
    } else {
      Fail(where, "unknown line");
    }
    if (words.fail()) Fail(where, "bad number");
  }
  if (static_cast<int>(t.units.size()) != IR_BUILTIN_SIGNALS) Fail(path, "16 units are needed");
  if (t.period <= t.mark || t.mark <= 0 || t.closing <= 0 || t.burst_us <= 0) Fail(path, "bad timing");
  return t;
}

int Samples(double us) { return static_cast<int>(std::lround(us * static_cast<double>(IR_SAMPLE_HZ) / 1e6)); }

std::vector<uint32_t> Record(const Table& t, const Table::Unit& u) {
  // A burst is stored as whole carrier periods, not as time: 100 samples at a period of 26 give
  // 3.85, stored as 4 pulses.
  const uint32_t pulses = static_cast<uint32_t>(std::lround(Samples(t.burst_us) / static_cast<double>(t.period)));
  std::vector<uint32_t> r = {IR_CARRIER_RECORD,
                             0,
                             static_cast<uint32_t>(t.period),
                             static_cast<uint32_t>(t.mark),
                             IR_BURST_MARK,
                             static_cast<uint32_t>(u.first_gap)};
  // Both bit values send the same burst; only the length of the gap after it tells 1 from 0.
  for (char bit : u.bits) {
    r.push_back(pulses | IR_BURST_MARK);
    r.push_back(static_cast<uint32_t>(Samples(bit == '1' ? t.one_us : t.zero_us)));
  }
  r.push_back(static_cast<uint32_t>(t.closing) | IR_END_MARK);
  // The length slot was filled with 0 above and can be set only once the closing burst is in.
  r[1] = static_cast<uint32_t>(r.size());
  if (r.size() != IR_BUILTIN_INTS) Fail("table", "a record is not 53 integers");
  return r;
}

void WriteInclude(const std::string& path, const std::vector<std::vector<uint32_t>>& records) {
  std::string s =
      "// The built-in infrared records, one per unit (ON and OFF share it).\n"
      "// Written by tools/mkirsignals from tools/mkirsignals/irsignals.txt: run `ninja irsignals`.\n"
      "constexpr uint32_t kBuiltInIrRecords[16][53] = {\n";
  char buf[32];
  for (const auto& r : records) {
    s += "    {";
    for (size_t i = 0; i < r.size(); i++) {
      // From the fifth integer on, a value with any of its top eight bits set is printed in hex,
      // so marked bursts stand out from plain gaps.
      std::snprintf(buf, sizeof buf, i >= 4 && (r[i] & 0xFF000000u) ? "0x%08X" : "%u", r[i]);
      s += buf;
      // Lines break after index 5, 13, 21 and so on: six integers come first, then eight to a
      // line.
      if (i + 1 < r.size()) s += (i >= 5 && i % 8 == 5) ? ",\n     " : ", ";
    }
    s += "},\n";
  }
  s += "};\n";
  std::ofstream out(path, std::ios::binary);
  out << s;
  if (!out) Fail(path, "cannot write");
}

void Store(const std::vector<uint8_t>& key, const std::string& data) {
  if (StoreMessage(IR_AREA, key.data(), static_cast<int>(key.size()), data.data(), static_cast<int>(data.size()),
                   nullptr, nullptr, 0, 0, nullptr, 0) != DB_OK)
    Fail("VOC/Default/IR", "a record was not stored");
}

void WriteDatabase(const std::string& root, const std::vector<std::vector<uint32_t>>& records) {
  plat::SetDataRoot(root);
  InitDatabase(1);
  // Key {254, device} holds a device's name and {device, function} one of its functions, so the
  // two kinds cannot collide for devices 0 and 1.
  Store({IR_NAME_KEY, 0}, prompts[TEXT_PHONE]);
  for (int f = 0; f <= TEXT_PHONE_LAST - TEXT_PHONE_FIRST; f++)
    Store({0, static_cast<uint8_t>(f)}, std::string(prompts[TEXT_PHONE_FIRST + f]) + '\0' + '\0');
  Store({IR_NAME_KEY, 1}, prompts[TEXT_UNITS]);
  for (int f = 0; f < IR_BUILTIN_FUNCTIONS; f++) {
    std::string data = std::string(prompts[TEXT_UNIT_FIRST + f]) + '\0' + BuiltInIrName(f) + '\0';
    // Zero padding brings the two strings to a multiple of four bytes before the integers: 13
    // bytes become 16, and 12 stay 12.
    data.resize((data.size() + 3) & ~size_t{3}, '\0');
    // Functions 0 and 1 both take record 0, 2 and 3 take record 1. Shifting writes the lowest byte
    // first whatever the host's byte order.
    for (uint32_t v : records[f / 2])
      for (int b = 0; b < 4; b++) data += static_cast<char>(v >> (8 * b));
    Store({1, static_cast<uint8_t>(f)}, data);
  }
  if (!SetDbSubdir("Default") || !SaveArea(IR_AREA)) Fail("VOC/Default/IR", "not written");
  db_subdir[0] = 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mkirsignals TABLE INCFILE DATAROOT\n");
    return 2;
  }
  InitBufferPools();
  Table t = Read(argv[1]);
  std::vector<std::vector<uint32_t>> records;
  for (const auto& u : t.units) records.push_back(Record(t, u));
  // Every unit has been read and checked by now, so a bad table ends the run before either output
  // is touched.
  WriteInclude(argv[2], records);
  WriteDatabase(argv[3], records);
  return 0;
}
