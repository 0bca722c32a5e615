// The status record: factory bytes, the merge of a stored record, upgrades of
// old records, the checks on records from outside, and the settings slots.
#include "runtime/status.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "input/keys.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "runtime/progerror.h"
#include "support/testenv.h"
#include "wordpred/wordpred.h"

namespace {

// Gives a record whose bytes all hold v, with no defaults applied, so a bit that the code under
// test keeps can be told from one it writes.
StatusSTRUCT Filled(uint8_t v) {
  StatusSTRUCT r;
  std::memset(r.data, v, sizeof r.data);
  return r;
}

// Text form lets a failed comparison print hex. A 16-bit voice number such as 0x4220 still fits
// the buffer; anything longer is cut by snprintf, so the -1 markers in the voice test still differ
// from the four-digit values expected there.
std::string Hex(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v);
  return b;
}

// Factory bytes: after the defaults, byte = (byte before & keep) | value.
// Bytes 52-71 (the delete command) are checked as a string.
struct DefaultBytes {
  // Both ends are inclusive; a single byte repeats its number.
  int first, last;
  // For a value of 0x03 with keep 0x04, a byte that was 0xFF becomes 0x07 and one that was 0x00
  // becomes 0x03. Keep 0x00 means the old byte has no influence.
  uint8_t value, keep;
};
// A row with value 0x00 and keep 0xFF says the defaults leave those bytes alone, as for 1-6 and
// 125-127. Apart from the delete command, every byte of the record has a row, so a changed default
// needs a change here too.
const DefaultBytes factory_bytes[] = {
    {0, 0, 0xA5, 0x00},   {1, 6, 0x00, 0xFF},     {7, 9, 10, 0x00},     {10, 10, 0x41, 0x20},
    {11, 11, 0x84, 0x08}, {12, 12, 0x81, 0x00},   {13, 28, 0xFF, 0x00}, {29, 29, 0x03, 0x04},
    {30, 30, 0x25, 0x08}, {31, 31, 0x00, 0x02},   {32, 32, 0xF8, 0x07}, {33, 33, 0x30, 0x00},
    {34, 35, 0x0A, 0x00}, {36, 36, 0x20, 0x40},   {37, 37, 0x21, 0x00}, {38, 38, 0x28, 0x07},
    {39, 39, 0x05, 0x00}, {40, 40, 0x00, 0x00},   {41, 41, 0x01, 0xFC}, {42, 42, 0x20, 0x00},
    {43, 43, 0x42, 0x00}, {44, 44, 0x21, 0x00},   {45, 45, 0x31, 0x00}, {46, 46, 0x01, 0x00},
    {47, 47, 0x01, 0xF8}, {48, 48, 0x28, 0xC0},   {49, 49, 0x0A, 0xC0}, {50, 50, 245, 0x00},
    {51, 51, 0x00, 0x00}, {72, 103, 0x00, 0x00},  {104, 104, 0x01, 0x0C}, {105, 105, 252, 0x00},
    {106, 106, 101, 0x00}, {107, 109, 0x00, 0x00}, {110, 110, 2, 0x00},  {111, 111, 252, 0x00},
    {112, 112, 43, 0x00}, {113, 115, 0x00, 0x00}, {116, 116, 0x11, 0xC0}, {117, 118, 0x00, 0xFF},
    {119, 122, 0x00, 0x00}, {123, 123, 0x00, 0xFF}, {124, 124, 0x50, 0x0F}, {125, 127, 0x00, 0xFF},
};

// Checks record against the table, with the bytes in `override` taking their
// given expected value instead.
void ExpectDefaults(const StatusSTRUCT& before, const StatusSTRUCT& after,
                    const std::vector<DefaultBytes>& overrides = {}) {
  // The expected byte is worked out from the record as it was before the call, so callers must
  // hand in a copy taken before the defaults were applied.
  for (DefaultBytes row : factory_bytes) {
    for (int i = row.first; i <= row.last; i++) {
      int want = (before.data[i] & row.keep) | row.value;
      // There is no break, so when two overrides cover the same byte the later one wins. A caller
      // can therefore give a wide range first and then an exception inside it.
      for (const DefaultBytes& o : overrides)
        if (i >= o.first && i <= o.last) want = (before.data[i] & o.keep) | o.value;
      EXPECT_EQ(Hex(after.data[i]), Hex(want)) << "byte " << i;
    }
  }
  // The comparison ends at the terminator, so whatever follows the command inside its 20 bytes is
  // not checked.
  EXPECT_STREQ(after.wp_delete_cmd(), "\033BACKSPACE.");
}

// Two fills are needed because each hides one kind of mistake: over 0x00 a bit that should be kept
// looks the same as one that was cleared, and over 0xFF a bit that should be set looks the same as
// one that was kept.
TEST(StatusRecordTest, FactoryDefaultsSetEveryByteAndFillTheSlots) {
  for (uint8_t fill : {0x00, 0xFF}) {
    SCOPED_TRACE("record filled with " + Hex(fill));
    status = Filled(fill);
    // The slots start out different from any factory record, whose byte 0 is 0xA5, so the
    // comparison at the end can only hold if the call really filled all three.
    settings1 = settings2 = settings3 = Filled(0x5A);
    StatusSTRUCT before = status;
    SetFactoryDefaults(0);
    ExpectDefaults(before, status);
    for (StatusSTRUCT* slot : {&settings1, &settings2, &settings3})
      EXPECT_EQ(0, std::memcmp(slot->data, status.data, STATUS_SIZE));
  }
}

// Ties the raw bytes of the table to the accessors. The voices are stored low byte first: bytes 42
// and 43 hold 0x20 and 0x42, which read as 0x4220. That is the voice for language 0, so LANG must
// be 0 when this runs.
TEST(StatusRecordTest, FactoryFieldsReadBackThroughTheirAccessors) {
  SetFactoryDefaults(0);
  EXPECT_EQ(1, status.locations());
  EXPECT_EQ(2, status.sp_com());
  EXPECT_EQ(1, status.speech_on());
  EXPECT_EQ(3, status.rescans());
  EXPECT_EQ(10, status.scan_speed());
  EXPECT_EQ(10, status.hp_accept_time());
  EXPECT_EQ(5, status.h_adjust());
  EXPECT_EQ(5, status.v_adjust());
  EXPECT_EQ(0x4220, status.main_voice());
  EXPECT_EQ(0x3121, status.prompt_voice());
  EXPECT_EQ(8, status.xfr_baud());
  EXPECT_EQ(5, status.wp_recent());
  EXPECT_EQ(1, status.power_down());
  EXPECT_EQ(5, status.beep_volume());
  EXPECT_EQ(0, status.page());
}

// Covers fields that share a byte with another field or span two bytes, where a wrong mask or
// shift would damage the neighbour.
TEST(StatusRecordTest, SignedAndSplitWordsKeepTheirNeighbours) {
  StatusSTRUCT r = Filled(0);
  // -2 is 0xFFFE in 16 bits, stored low byte first in bytes 119 and 120, and must get its sign
  // back on reading.
  r.set_page(-2);
  EXPECT_EQ(-2, r.page());
  EXPECT_EQ(0xFE, r.raw(119));
  EXPECT_EQ(0xFF, r.raw(120));
  // The template number has 12 bits: the low eight fill byte 123 and the top four go to the low
  // half of byte 124, below the beep volume. 0xABC with volume 5 thus gives 0xBC and 0x5A.
  r.set_act_template(0xABC);
  r.set_beep_volume(5);
  EXPECT_EQ(0xABC, r.act_template());
  EXPECT_EQ(0xBC, r.raw(123));
  EXPECT_EQ(0x5A, r.raw(124));
  r.set_act_id(4000);
  r.set_act_frame(15);
  // The id is read only after the frame has been written, so a frame write that spilled into the
  // id would show here.
  EXPECT_EQ(4000, r.act_id());
  EXPECT_EQ(15, r.act_frame());
  r.set_sp_com(7);  // cut to the field's two bits
  EXPECT_EQ(3, r.sp_com());
  // The field sits in bits 1-2, so the cut value 3 appears as 0x06 and the bits around it stay 0.
  EXPECT_EQ(0x06, r.raw(11));
}

// RecordDefaults works on the record it is given, unlike SetFactoryDefaults, which writes the live
// record and the slots. It also keeps more of the old contents and ends with a different page.
TEST(StatusRecordTest, RecordDefaultsKeepUserKeysAndHighlightKeysAndLeaveTheLiveRecord) {
  status = settings1 = settings2 = settings3 = Filled(0x5A);
  StatusSTRUCT r = Filled(0xFF);
  RecordDefaults(r);
  // The row for byte 110 has to come after the one for 105-115, because the last matching override
  // decides. Byte 35 shows the kept bit: 0xFF & 0x40 | 0x0A is 0x4A.
  ExpectDefaults(Filled(0xFF), r,
                 {{35, 35, 0x0A, 0x40},      // highlight keys kept
                  {105, 115, 0x00, 0xFF},    // user keys kept (110 below)
                  {110, 110, 2, 0x00},
                  {119, 119, 3, 0x00}});     // the toolbox page
  for (StatusSTRUCT* s : {&status, &settings1, &settings2, &settings3})
    EXPECT_EQ(0, std::memcmp(s->data, Filled(0x5A).data, STATUS_SIZE));
}

// Language changes only the main voice, and only for kind 0 with language 1; language 2 gets the
// same voices as language 0. Kind 5, which has no voices of its own, falls back to those of kind
// 0.
TEST(StatusRecordTest, DefaultVoicesFollowSynthesizerKindAndLanguage) {
  struct Case {
    int kind, lang, main_voice, prompt_voice;
  } cases[] = {
      {0, 0, 0x4220, 0x3121}, {0, 1, 0x3220, 0x3121}, {0, 2, 0x4220, 0x3121},
      {1, 0, 0x6450, 0x6451}, {1, 1, 0x6450, 0x6451}, {2, 0, 0x5560, 0x5564},
      {2, 1, 0x5560, 0x5564}, {5, 1, 0x3220, 0x3121},
  };
  for (const Case& c : cases) {
    // Starting from -1 makes an output that was never written fail the comparison.
    int m = -1, p = -1;
    GetDefaultVoices(c.kind, c.lang, m, p);
    EXPECT_EQ(Hex(c.main_voice), Hex(m)) << "kind " << c.kind << " lang " << c.lang;
    EXPECT_EQ(Hex(c.prompt_voice), Hex(p)) << "kind " << c.kind << " lang " << c.lang;
  }
  // RecordDefaults takes the language from this global, not from an argument. It is put back to 0
  // below because other tests expect the language 0 voice.
  LANG = 1;
  StatusSTRUCT r = Filled(0);
  RecordDefaults(r);
  EXPECT_EQ(0x3220, r.main_voice());
  LANG = 0;
}

// The merge: a record of all 0xFF over a live record of zeros, and a record of
// zeros over a live record of all 0xFF (each with the magic). Fields that index
// tables, the volumes, scan type, averaging, recent words, page and activity
// numbers arrive in range; the delete command arrives terminated.
struct MergeBytes {
  int first, last;
  // A 1 in the first column is a bit taken from the stored record; a 1 in the second is a bit kept
  // from the live one. Byte 11, 0xE0 and 0x1F, takes the top three bits and keeps the low five.
  // Where the two do not add up to 0xFF, the missing bits were corrected or end up 0 either way:
  // in byte 36 the low five bits arrive as 0x15 instead of 0x1F.
  uint8_t ones_over_zeros, zeros_over_ones;
};
// Values are those straight after the merge, before the changes that AfterRecall adds. Each byte
// must be covered exactly once, which the test checks before using the table.
const MergeBytes merge_bytes[] = {
    {0, 3, 0x00, 0xFF},     {4, 4, 0x00, 0x00},     {5, 5, 0xF0, 0x00},     {6, 6, 0x00, 0xFF},     {7, 7, 0x14, 0x00},     {8, 8, 0x14, 0x00},
    {9, 10, 0x00, 0xFF},    {11, 11, 0xE0, 0x1F},   {12, 12, 0xFF, 0x00},   {13, 28, 0x00, 0xFF},
    {29, 29, 0x8B, 0x04},   {30, 30, 0xF7, 0x08},   {31, 31, 0xF1, 0x0E},   {32, 32, 0xF8, 0x07},
    {33, 33, 0xF0, 0x00},   {34, 34, 0xD5, 0x00},   {35, 35, 0xF5, 0x00},   {36, 36, 0xB5, 0x40},   {37, 37, 0xE5, 0x01},
    {38, 38, 0x50, 0x07},   {39, 39, 0xEA, 0x00},   {40, 40, 0xF5, 0x00},   {41, 41, 0x03, 0xFC},
    {42, 46, 0xFF, 0x00},   {47, 47, 0x07, 0xF8},   {48, 48, 0x30, 0xCF},   {49, 49, 0xF7, 0x00},   {50, 70, 0xFF, 0x00},
    {71, 71, 0x00, 0x00},   {72, 103, 0x00, 0xFF},  {104, 104, 0xF3, 0x0C}, {105, 115, 0xFF, 0x00},
    {116, 116, 0x3F, 0xC0}, {117, 118, 0x00, 0xFF}, {119, 122, 0x00, 0x00}, {123, 123, 0x00, 0xFF},
    {124, 124, 0xF0, 0x0F}, {125, 127, 0x00, 0xFF},
};

// A recall applies the area settings after the merge: text output back on the
// cable (byte 47 bits 1-2, byte 48 bit 6), a highlight colour of 0 made 2, and
// the activity selector when the current activity does not exist.
uint8_t AfterRecall(int i, uint8_t merged) {
  // Each change shows in only one of the two directions. Byte 47 goes from 0x07 to 0x01 with ones
  // over zeros; byte 30 from 0x08 to 0x09, byte 48 from 0xCF to 0x8F and byte 110 from 0 to 2 with
  // zeros over ones.
  switch (i) {
    case 30: return merged | 0x01;
    case 47: return merged & ~0x06;
    case 48: return merged & ~0x40;
    case 110: return merged ? merged : 2;
    default: return merged;
  }
}

TEST(StatusRecordTest, MergeTakesExactlyTheStoredSettings) {
  // Insert reports false for a byte already seen, which catches overlapping rows, and the size
  // check catches gaps. Without both, a byte could be left out of the comparison unnoticed.
  std::set<int> covered;
  for (const MergeBytes& row : merge_bytes)
    for (int i = row.first; i <= row.last; i++) EXPECT_TRUE(covered.insert(i).second) << i;
  ASSERT_EQ(static_cast<size_t>(STATUS_SIZE), covered.size());

  status = Filled(0x00);
  StatusSTRUCT ones = Filled(0xFF);
  // Without the magic the record would be refused and nothing merged. It only admits the record:
  // bytes 0-3 are still expected to keep their live values.
  ones.set_magic(STATUS_MAGIC);
  EXPECT_EQ(1, ApplyStatusRecord(ones));
  for (const MergeBytes& row : merge_bytes)
    for (int i = row.first; i <= row.last; i++)
      EXPECT_EQ(Hex(status.data[i]), Hex(AfterRecall(i, row.ones_over_zeros))) << "0xFF over zeros, byte " << i;

  // The reverse direction shows which live bits survive, which the first pass cannot, since there
  // a kept bit and a cleared bit are both 0.
  status = Filled(0xFF);
  StatusSTRUCT zeros = Filled(0x00);
  zeros.set_magic(STATUS_MAGIC);
  EXPECT_EQ(1, ApplyStatusRecord(zeros));
  for (const MergeBytes& row : merge_bytes)
    for (int i = row.first; i <= row.last; i++)
      EXPECT_EQ(Hex(status.data[i]), Hex(AfterRecall(i, row.zeros_over_ones))) << "zeros over 0xFF, byte " << i;
}

// A refusal must leave the live record byte for byte as it was. The beep leaves no trace in the
// record, so the transcript is opened before the call and searched afterwards.
TEST(StatusRecordTest, RecordWithoutMagicIsRefusedWithABeep) {
  testenv::TempDataRoot root;
  std::string transcript = root.Host("transcript.txt");
  plat::OpenTranscript(transcript);
  SetFactoryDefaults(0);
  StatusSTRUCT before = status;
  StatusSTRUCT bad = Filled(0x11);
  EXPECT_EQ(0, ApplyStatusRecord(bad));
  plat::CloseTranscript();
  EXPECT_EQ(0, std::memcmp(before.data, status.data, STATUS_SIZE));
  EXPECT_NE(std::string::npos, root.Read("transcript.txt").find("beep"));
}

TEST(StatusRecordTest, RecordAppliedDuringRandomKeysTestTurnsReportingBackOn) {
  testenv::TempDataRoot root;
  SetFactoryDefaults(0);
  StatusSTRUCT slot = status;
  // Reporting is switched back on only while the test is running. In the last case, an ordinary
  // recall, the setting stays off as it was.
  struct Case {
    int test_running, reporting_was_off, reporting_off_after;
  } cases[] = {{1, 1, 0}, {1, 0, 0}, {0, 1, 1}};
  for (const Case& c : cases) {
    test_mode = c.test_running ? 0x5372766F : 0;
    reporting_off = c.reporting_was_off;
    ApplyStatusRecord(slot);
    EXPECT_EQ(c.reporting_off_after, reporting_off)
        << "test running " << c.test_running << ", reporting off " << c.reporting_was_off;
  }
  // test_mode is a global, so it is cleared to keep the running state out of later tests.
  test_mode = 0;
}

// Records from outside: each bad field is brought into range, nothing else moves.
TEST(StatusRecordTest, ValidationCorrectsOnlyTheBadFields) {
  // Each case puts one field out of range through its setter and reads it back after the
  // correction. The lambdas capture nothing, which is what lets them convert to plain function
  // pointers.
  struct Case {
    const char* field;
    void (*spoil)(StatusSTRUCT&);
    int (*read)(const StatusSTRUCT&);
    // Most numbers are cut to their upper limit, but a location count outside 1-5 becomes 1, so 6
    // does not turn into 5, and an unknown technique becomes the keyboard. The unterminated
    // command loses its 20th character to the terminator, leaving 19.
    int expected;
  } cases[] = {
      {"auto_repeat", [](StatusSTRUCT& r) { r.set_auto_repeat(18); },
       [](const StatusSTRUCT& r) { return r.auto_repeat(); }, 17},
      {"scan_speed", [](StatusSTRUCT& r) { r.set_scan_speed(22); },
       [](const StatusSTRUCT& r) { return r.scan_speed(); }, 21},
      {"accept_time", [](StatusSTRUCT& r) { r.set_accept_time(31); },
       [](const StatusSTRUCT& r) { return r.accept_time(); }, 21},
      {"release_time", [](StatusSTRUCT& r) { r.set_release_time(25); },
       [](const StatusSTRUCT& r) { return r.release_time(); }, 21},
      {"hp_accept_time", [](StatusSTRUCT& r) { r.set_hp_accept_time(30); },
       [](const StatusSTRUCT& r) { return r.hp_accept_time(); }, 21},
      {"h_adjust", [](StatusSTRUCT& r) { r.set_h_adjust(11); },
       [](const StatusSTRUCT& r) { return r.h_adjust(); }, 10},
      {"v_adjust", [](StatusSTRUCT& r) { r.set_v_adjust(31); },
       [](const StatusSTRUCT& r) { return r.v_adjust(); }, 10},
      {"volume", [](StatusSTRUCT& r) { r.set_volume(21); },
       [](const StatusSTRUCT& r) { return r.volume(); }, 20},
      {"technique", [](StatusSTRUCT& r) { r.set_technique(5); },
       [](const StatusSTRUCT& r) { return r.technique(); }, TECH_KEYBOARD},
      {"sp_com", [](StatusSTRUCT& r) { r.set_sp_com(3); },
       [](const StatusSTRUCT& r) { return r.sp_com(); }, 2},
      {"locations 0", [](StatusSTRUCT& r) { r.set_locations(0); },
       [](const StatusSTRUCT& r) { return r.locations(); }, 1},
      {"locations 6", [](StatusSTRUCT& r) { r.set_locations(6); },
       [](const StatusSTRUCT& r) { return r.locations(); }, 1},
      {"wp_delete_cmd", [](StatusSTRUCT& r) { std::memset(r.wp_delete_cmd(), 'A', 20); },
       [](const StatusSTRUCT& r) { return static_cast<int>(std::strlen(r.wp_delete_cmd())); }, 19},
  };
  SetFactoryDefaults(0);
  StatusSTRUCT sound = status;
  // The sound record sits on the limits themselves, for example 17, 21 and 5, so a check that is
  // one too strict would change it and fail here. Returning 0 means nothing needed correcting.
  sound.set_auto_repeat(17);
  sound.set_scan_speed(21);
  sound.set_technique(TECH_JOYSTICK);
  sound.set_locations(5);
  StatusSTRUCT copy = sound;
  EXPECT_EQ(0, ValidateStatusRecord(copy));
  EXPECT_EQ(0, std::memcmp(copy.data, sound.data, STATUS_SIZE));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    StatusSTRUCT r = sound;
    c.spoil(r);
    // The comparison is made against the spoiled record, not the sound one, so that it counts just
    // what the validation wrote.
    StatusSTRUCT spoiled = r;
    EXPECT_EQ(1, ValidateStatusRecord(r));
    EXPECT_EQ(c.expected, c.read(r));
    int changed = 0;
    for (int i = 0; i < STATUS_SIZE; i++) changed += r.data[i] != spoiled.data[i];
    // One byte per case is enough for each correction, the command's terminator included. A second
    // changed byte would mean a sound field was touched.
    EXPECT_EQ(1, changed);
  }
}

// Shows that ApplyStatusRecord also brings fields into range, for a slot that carries the magic
// because it was copied from factory defaults. The correction is seen in the live record only.
TEST(StatusRecordTest, MergedSlotCannotIndexPastTheTables) {
  SetFactoryDefaults(0);
  StatusSTRUCT slot = status;
  slot.set_auto_repeat(31);
  slot.set_release_time(31);
  slot.set_technique(9);
  std::memset(slot.wp_delete_cmd(), 'X', 20);
  StatusSTRUCT kept = slot;
  EXPECT_EQ(1, ApplyStatusRecord(slot));
  EXPECT_EQ(17, status.auto_repeat());
  EXPECT_EQ(21, status.release_time());
  EXPECT_EQ(TECH_KEYBOARD, status.technique());
  EXPECT_EQ(19u, std::strlen(status.wp_delete_cmd()));
  EXPECT_EQ(0, std::memcmp(kept.data, slot.data, STATUS_SIZE)) << "the slot itself is not changed";
}

// Upgrades: the steps that apply to a version, each seen by what it writes
// into a record of all 0xFF.
struct UpgradeStep {
  int step;
  // Bytes outside this list must stay 0xFF when the step is the only one applied.
  std::vector<int> bytes;   // what the step may write
  // Has to be false for an untouched record of 0xFF, or a step that was skipped would look as if
  // it had run.
  bool (*applied)(const StatusSTRUCT&);
};
// Takes its extra bytes by value and appends the range to them. The order does not matter, since
// the result ends up in a set.
std::vector<int> Range(int first, int last, std::vector<int> more = {}) {
  for (int i = first; i <= last; i++) more.push_back(i);
  return more;
}
const std::vector<UpgradeStep>& UpgradeSteps() {
  static const std::vector<UpgradeStep> steps = {
      {2, {11, 12, 31, 46, 47}, [](const StatusSTRUCT& r) {
         // Mostly cleared bits: 0xFF becomes 0x7F without bit 7, 0x9F without bits 5-6, 0xF9
         // without bits 1-2 and 0xFE without bit 0. Byte 12 is written whole.
         return r.raw(46) == 0x7F && r.raw(11) == 0x9F && r.raw(12) == 0x81 && r.raw(47) == 0xF9 &&
                r.raw(31) == 0xFE;
       }},
      {3, Range(49, 71),
       [](const StatusSTRUCT& r) {
         // The top two bits of byte 49 are kept, so 0xFF becomes 0xC0 | 0x0A.
         return r.raw(49) == 0xCA && r.wp_highlight() == 245 && r.wp_text() == 0 &&
                std::strcmp(r.wp_delete_cmd(), "\033BACKSPACE.") == 0;
       }},
      {4, {116}, [](const StatusSTRUCT& r) { return r.icon_pred() == 1; }},
      {5, Range(72, 103, {105, 106, 107, 108, 109, 116}),
       [](const StatusSTRUCT& r) {
         // These five bytes are the same as the factory values of bytes 105-109.
         const uint8_t key[5] = {252, 101, 0, 0, 0};
         bool zero = true;
         for (int i = 72; i <= 103; i++) zero = zero && r.raw(i) == 0;
         return zero && r.pict_pred() == 0 && std::memcmp(r.user_key2(), key, 5) == 0;
       }},
      {6, {119, 120, 121, 122, 124}, [](const StatusSTRUCT& r) {
         // The template still reading 0xFFF proves that only the upper half of byte 124 was
         // written, for the beep volume.
         return r.page() == 3 && r.spell_page() == 0 && r.beep_volume() == 5 && r.act_template() == 0xFFF;
       }},
      {7, {116}, [](const StatusSTRUCT& r) { return r.power_down() == 1; }},
      {8, {104}, [](const StatusSTRUCT& r) { return r.raw(104) == 0x0F; }},
  };
  return steps;
}

TEST(StatusRecordTest, UpgradeAppliesTheStepsOfOlderVersionsCumulatively) {
  // The versions sit on both sides of each limit: step 2 applies below 200, step 3 up to 300, step
  // 4 up to 320, step 5 up to 330, and steps 6, 7 and 8 up to 331, 332 and 333. A record of
  // version 320 therefore gets steps 4 to 8, and one of 334 gets none but still returns 1.
  struct Case {
    int version;
    std::set<int> steps;
  } cases[] = {
      {90, {2, 3, 4, 5, 6, 7, 8}},  {150, {2, 3, 4, 5, 6, 7, 8}}, {199, {2, 3, 4, 5, 6, 7, 8}},
      {200, {3, 4, 5, 6, 7, 8}},    {300, {3, 4, 5, 6, 7, 8}},    {301, {4, 5, 6, 7, 8}},
      {320, {4, 5, 6, 7, 8}},       {321, {5, 6, 7, 8}},          {330, {5, 6, 7, 8}},
      {331, {6, 7, 8}},             {332, {7, 8}},                {333, {8}},
      {334, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    status = Filled(0xFF);  // the live record must not be touched
    StatusSTRUCT r = Filled(0xFF);
    EXPECT_EQ(1, UpgradeStatusRecord(r, c.version));
    // Collects the bytes of the steps that should have run; several steps may share a byte, as 4,
    // 5 and 7 do with byte 116.
    std::set<int> may_change;
    for (const UpgradeStep& s : UpgradeSteps()) {
      bool want = c.steps.count(s.step) != 0;
      EXPECT_EQ(want, s.applied(r)) << "step " << s.step;
      if (want) may_change.insert(s.bytes.begin(), s.bytes.end());
    }
    for (int i = 0; i < STATUS_SIZE; i++) {
      if (!may_change.count(i)) {
        EXPECT_EQ(0xFF, r.raw(i)) << "byte " << i;
      }
    }
    EXPECT_EQ(0, std::memcmp(status.data, Filled(0xFF).data, STATUS_SIZE));
  }
}

// Version 89 is below the stepwise range, which starts at 90 in the cases above. Such a record
// gets the full RecordDefaults treatment, so the expected record is built from the same 0xFF
// start, because the kept bits depend on it.
TEST(StatusRecordTest, UpgradeOfAVeryOldRecordGivesTheConversionDefaults) {
  StatusSTRUCT old = Filled(0xFF);
  StatusSTRUCT want = old;
  RecordDefaults(want);
  EXPECT_EQ(1, UpgradeStatusRecord(old, 89));
  EXPECT_EQ(0, std::memcmp(want.data, old.data, STATUS_SIZE));
  EXPECT_EQ(3, old.page());
}

// The SETTINGS MENU's slot items, driven through their handlers with scripted
// box answers.
class SettingsMenuTest : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves only this helper, not the test that called it.
  void Answer(const std::string& answers) {
    root_.Write("script.txt", answers);
    std::string error;
    ASSERT_TRUE(plat::LoadScript(root_.Host("script.txt"), error)) << error;
  }
  // Finds the item by its key instead of its position, so reordering the menu does not break the
  // tests. After a miss it still has to return a reference, hence the first item along with the
  // recorded failure.
  const MenuItemSTRUCT& ItemAt(int key) {
    for (const MenuItemSTRUCT& item : settings_menu_items)
      if (item.key == key) return item;
    ADD_FAILURE() << "no item at " << key;
    return settings_menu_items[0];
  }
  testenv::TempDataRoot root_;
};

TEST_F(SettingsMenuTest, SaveItemStoresTheLiveRecordOnlyOnYes) {
  struct Case {
    int key;
    const char* answer;
    StatusSTRUCT* slot;
    bool saved;
  } cases[] = {
      {0x00, "answer yes\n", &settings1, true},
      {0x10, "answer no\n", &settings2, false},
      {0x20, "answer yes\n", &settings3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + Hex(c.key));
    // Runs for every case, which also refills the slots with volume 10. The live volume 17 then
    // tells a saved slot from an untouched one.
    SetFactoryDefaults(0);
    status.set_volume(17);
    status.set_page(42);
    Answer(c.answer);
    const MenuItemSTRUCT& item = ItemAt(c.key);
    item.handler(MI_SELECT, item.key);
    EXPECT_EQ(c.saved, std::memcmp(c.slot->data, status.data, STATUS_SIZE) == 0);
    EXPECT_EQ(c.saved ? 17 : 10, c.slot->volume());
  }
}

// Item 0x13 recalls slot 2. The number of locations and the shown keys are outside what a recall
// takes, so they must read the same after yes as after no.
TEST_F(SettingsMenuTest, UseItemRecallsTheSlotOnlyOnYes) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    SetFactoryDefaults(0);
    settings2.set_volume(3);
    settings2.set_page(12);
    settings2.set_locations(5);   // the layout stays with the live record
    status.set_key_shown(4, 0x0F);
    Answer(yes ? "answer yes\n" : "answer no\n");
    const MenuItemSTRUCT& item = ItemAt(0x13);
    item.handler(MI_SELECT, item.key);
    EXPECT_EQ(yes ? 3 : 10, status.volume());
    EXPECT_EQ(yes ? 12 : 0, status.page());
    EXPECT_EQ(1, status.locations());
    EXPECT_EQ(0x0F, status.key_shown(4));
  }
}

TEST_F(SettingsMenuTest, ConfirmUseSettingsAnswersTheBox) {
  // The answers are used up in order, one per box: the first call gets no and returns 0, the
  // second gets yes and returns 1.
  Answer("answer no\nanswer yes\n");
  EXPECT_EQ(0, ConfirmUseSettings(1, 1));
  EXPECT_EQ(1, ConfirmUseSettings(1, 0));
}

TEST(SettingsSlotTest, SlotNumbersOutsideOneToThreeAreReported) {
  testenv::ErrorSpy spy;
  EXPECT_EQ(&settings1, SettingsSlot(1));
  EXPECT_EQ(&settings3, SettingsSlot(3));
  EXPECT_EQ(nullptr, SettingsSlot(0));
  EXPECT_EQ(nullptr, SettingsSlot(4));
  // One report each for 0 and 4, and none for the two valid numbers.
  EXPECT_EQ(2u, spy.reports().size());
}

}  // namespace
