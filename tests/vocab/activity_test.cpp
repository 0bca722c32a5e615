// Activities: the stored records and their bounded reads, id allocation, the
// directory, row insertion and deletion with their recordings, key swaps, the
// activity row (selector paging, tool keys, the current and dynamic
// activity), GoToActivity and picture prediction's use counts, and writers
// that keep the old record when the heap is full.
#include "vocab/activity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "menus/editor.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "speech/speech.h"
#include "support/testenv.h"
#include "vocab/keyfaces.h"
#include "vocab/vocab.h"

namespace {

using Ids = std::vector<int>;
using Texts = std::vector<std::string>;

// Faces are copied here by Record, which SetUp installs as the row's drawer in place of DrawKey.
// Tests clear the list before a drawing they want to look at alone, and an empty list afterwards
// proves that nothing was drawn.
std::vector<KeyFaceSTRUCT> drawn;
void Record(const KeyFaceSTRUCT* face, int) { drawn.push_back(*face); }

// One key to store: its message (empty: none), count and Locked flag.
struct Key {
  std::string message;
  int count = 0;
  bool locked = false;
  // Sets only the flag in the stored record. A test that needs the sound as well writes the file
  // itself at the path Recording gives.
  int recorded = 0;
};

// Runs the activity code against a fresh database and a temporary data folder. The status fields
// and row variables are globals that outlive a test, so SetUp gives each a known value: icon
// communication mode, the 9-key layout, no dynamic activity, and prediction on.
class ActivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDatabase(1);
    SetFactoryDefaults(0);
    status.set_sp_com(COMM_MODE);
    status.set_locations(1);
    status.set_get_activity(0);
    status.set_act_id(0);
    status.set_act_frame(0);
    status.set_act_temporary(1);
    status.set_icon_pred(1);
    status.set_pict_pred(1);
    status.set_act_template(0);
    std::memset(keytab, 0, sizeof keytab);
    // Makes each column an activity key whose icon is its own column number, so key numbers in the
    // tests are the same as columns on the screen.
    for (int c = 0; c < MAX_KEYS_PER_FRAME; c++) {
      keytab[c].func = KEY_FN_ACTIVITY;
      keytab[c].icon = static_cast<uint8_t>(c);
    }
    std::memset(key_flags, 0, sizeof key_flags);
    // -1 marks a slot with no activity to show. Zero would not do, because 0 is a valid activity
    // id.
    act_row_table.fill(-1);
    act_sel_first = -1;
    dyn_act = -1;
    dyn_frame = 0;
    // 0 means the row on the screen is out of date. While it is 1, DrawActivityRow returns without
    // drawing, so tests set it to 0 to force a drawing and to 1 to see whether a call asks for
    // one.
    act_row_drawn = 0;
    dyn_act_keep = 0;
    drawn.clear();
    act_face_drawer = Record;
    plat::OpenTranscript(root.Host("t.txt"));
  }
  void TearDown() override {
    // The drawer is a global pointer and has to be put back for whatever runs next in this
    // process. The transcript is closed here, while the temporary folder it lies in still exists,
    // as root is destroyed after TearDown.
    act_face_drawer = DrawKey;
    plat::CloseTranscript();
    FreeDatabase();
  }
  // Closes the transcript before reading it so that buffered output has reached the file, then
  // opens it again so that the test can go on.
  std::string Transcript() {
    plat::CloseTranscript();
    std::string t = root.Read("t.txt");
    plat::OpenTranscript(root.Host("t.txt"));
    return t;
  }

  // An activity at the end of the directory, with rows rows.
  static void Make(int id, const std::string& name, int shown = 1, int rows = 1, int noPredict = 0) {
    ASSERT_GT(CreateActivity("pic", name.c_str(), "", shown, noPredict, id, 3, -1), 0);
    // CreateActivity gives the activity one row, so another row count needs the header written
    // again. That second write must repeat the icon, name and colour, because it replaces the
    // whole header. A failed ASSERT in these helpers leaves only the helper, not the test that
    // called it.
    if (rows != 1) {
      ASSERT_EQ(WriteActivityHeader(id, shown, noPredict, rows, "pic", name.c_str(), "", 3), DB_OK);
    }
  }
  static void Put(int id, int row, int key, const Key& k) {
    // The two extra bytes of a key record are the use count and the Locked flag. The count is one
    // byte, so a test can use 0 to 255.
    uint8_t extra[2] = {static_cast<uint8_t>(k.count), static_cast<uint8_t>(k.locked ? 1 : 0)};
    ASSERT_EQ(WriteActivityKey(id, row, key, k.message.c_str(), nullptr, nullptr, k.recorded, 0, extra), DB_OK);
  }
  static void PutRow(int id, int row, const std::vector<Key>& keys) {
    for (size_t k = 0; k < keys.size(); k++) Put(id, row, static_cast<int>(k), keys[k]);
  }
  // Returns "" both for a key without a record and for one with an empty message; use
  // bIsActivityKeyRecorded to tell a key that has only a recording. The buffer comes from the
  // callee and is released here with BufFree.
  static std::string Message(int id, int row, int key) {
    char* m = nullptr;
    int len = ReadActivityKey(id, row, key, &m, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::string s = len >= 0 && m ? std::string(m, len) : "";
    if (m) BufFree(&m);
    return s;
  }
  static Texts Row(int id, int row) {
    Texts t;
    // The number of entries follows KEYS_PER_FRAME, which depends on the layout: 9 under locations
    // 1 and 12 under locations 5. Expected rows must have the matching length.
    for (int k = 0; k < KEYS_PER_FRAME; k++) t.push_back(Message(id, row, k));
    return t;
  }
  static std::vector<int> Counts(int id, int row, int n) {
    std::vector<int> c;
    for (int k = 0; k < n; k++) {
      uint8_t e[2] = {};
      ReadActivityKeyExtra(id, row, k, e);
      c.push_back(e[0]);
    }
    return c;
  }
  static Ids Directory() {
    Ids d;
    for (int p = 0; p < NumberOfActivities(); p++) d.push_back(GetActivityAt(p));
    return d;
  }
  // Replaces the "D" record directly, so a test can start from a chosen list without creating the
  // activities in it. Each id takes two bytes, low byte first: 300 is stored as 0x2C 0x01.
  static void SetDirectory(const Ids& ids) {
    std::string bytes;
    for (int id : ids) {
      bytes += static_cast<char>(id & 0xFF);
      bytes += static_cast<char>(id >> 8);
    }
    const uint8_t key[1] = {'D'};
    ASSERT_EQ(ReplaceMessage(ACT_AREA, key, 1, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, 0, 0,
                             nullptr, 0),
              DB_OK);
  }
  static std::string StoredBytes(int area, const std::vector<uint8_t>& key) {
    char* m = nullptr;
    int len = LookupMessage(area, key.data(), static_cast<int>(key.size()), &m);
    std::string s = len >= 0 && m ? std::string(m, len) : "<none>";
    if (m) BufFree(&m);
    return s;
  }
  // The host path of the recording of an activity key.
  static std::string Recording(int id, int row, int key) {
    // An id is split into its low six bits and the rest: 65 becomes 1 and 1, and 3999 becomes 31
    // and 62. The key records in the database begin with the same four bytes.
    uint8_t codes[4] = {static_cast<uint8_t>(id & 0x3F), static_cast<uint8_t>(id >> 6), static_cast<uint8_t>(row),
                        static_cast<uint8_t>(key)};
    std::string p = RecordingFileName(codes, 4, 'A', 0);
    // The name comes with the device's backslashes and is turned into a relative path that the
    // temporary root can read and write.
    for (char& ch : p)
      if (ch == '\\') ch = '/';
    return p;
  }
  // Fills the main heap so that exactly left bytes stay free.
  static void FillHeapLeaving(int left) {
    const std::string big(DB_MAX_MESSAGE, 'x');
    // The cost of a record beyond its message, found by sizing one with a one-byte message and
    // taking that byte off again.
    const int overhead = RecordSize(2, "x", 1, nullptr, nullptr, 0) - 1;  // a record of 2 key bytes, no message
    uint8_t key[2] = {100, 0};
    // The filler keys share their first byte in groups of 256, and the first record of each group
    // also costs a link of MAIN_LINK_SIZE bytes. The flag says whether the next record opens a
    // group, so that this cost enters the sum.
    bool new_block = true;
    for (;;) {
      // The message length that would leave exactly the wanted number of bytes. If it fits in one
      // message, this record is the last; otherwise an 8000-byte filler goes in and the sum is
      // done again. Zero or less means that no record can hit the target.
      int room = DB_MAX_MEM - mem_used - left - overhead - (new_block ? MAIN_LINK_SIZE : 0);
      ASSERT_GT(room, 0);
      int dlen = room <= DB_MAX_MESSAGE ? room : 8000;
      ASSERT_EQ(StoreMessage(PCT_AREA, key, 2, big.data(), dlen, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
      if (dlen == room) break;
      // key[1] is a byte and wraps to 0 after 255. At that point the first key byte goes up too,
      // which keeps the keys distinct and starts the next group.
      new_block = ++key[1] == 0;
      if (new_block) key[0]++;
    }
    ASSERT_EQ(DB_MAX_MEM - mem_used, left);
  }
  // Indexes the faces of row 0 by column, with nullptr where none was drawn. When a column was
  // drawn more than once the last face wins. The pointers lead into drawn and are no longer valid
  // once it is cleared or grows.
  static std::vector<const KeyFaceSTRUCT*> RowFaces() {
    std::vector<const KeyFaceSTRUCT*> f(MAX_KEYS_PER_FRAME, nullptr);
    for (const KeyFaceSTRUCT& face : drawn)
      if (face.row == 0 && face.col < MAX_KEYS_PER_FRAME) f[face.col] = &face;
    return f;
  }
  // What the selector keys show: the activity names, "T:<label>" for a tool
  // key, "" for an empty key.
  static Texts SelectorLabels() {
    Texts t;
    // Columns that were not drawn are skipped, so an entry's index is its key number only when the
    // columns before it were drawn. The resize pads or cuts the list to one row.
    for (const KeyFaceSTRUCT* f : RowFaces())
      if (f) t.push_back(f->state ? std::string(f->label) : "");
    t.resize(KEYS_PER_FRAME);
    return t;
  }

  testenv::TempDataRoot root;
  // Collects the failed internal checks by their condition text. Tests look for an expected one
  // with Saw, or require that reports() is empty.
  testenv::ErrorSpy spy;
};

// ---------------------------------------------------------------------------
// Records

TEST_F(ActivityTest, RecordLayout) {
  const int id = 3999;  // 31 | 62 << 6
  ASSERT_EQ(CreateActivity("icon", "Name", "Say it", 1, 1, id, 5, -1), DB_OK);
  // The first byte holds shown in the low 7 bits and the no-prediction flag in the top bit: 1 with
  // the flag gives 0x81. The row count follows, then the prompt with its NUL, here 2 + 6 + 1 = 9
  // bytes.
  EXPECT_EQ(StoredBytes(ACT_AREA, {'H', 31, 62}), std::string("\x81\x01Say it\0", 9))
      << "CreateActivity stores the prompt's length + 3";
  EXPECT_EQ(StoredBytes(ACT_AREA, {'D'}), std::string("\x9F\x0F", 2)) << "ids are little-endian";

  // 0x85 is 5 with the top bit set. That bit belongs to the prediction flag, so it must be dropped
  // from shown; otherwise noPredict 0 would read back as 1.
  ASSERT_EQ(WriteActivityHeader(id, 0x85, 0, 4, "icon", "Name", "P", 5), DB_OK);
  std::string header = StoredBytes(ACT_AREA, {'H', 31, 62});
  ASSERT_EQ(header.size(), 35u) << "WriteActivityHeader always stores 35 bytes";
  EXPECT_EQ(header.substr(0, 4), std::string("\x05\x04P\0", 4)) << "shown keeps 7 bits, prediction bit clear";

  int shown = -1, noPredict = -1, rows = -1, colour = -1;
  char icon[DB_MAX_PICTURE + 1], label[LABELLEN + 1], prompt[ACTPROMPTLEN + 1];
  ASSERT_EQ(ReadActivityHeader(id, &shown, &noPredict, &rows, icon, label, prompt, &colour), 1);
  EXPECT_EQ(shown, 5);
  EXPECT_EQ(noPredict, 0);
  EXPECT_EQ(rows, 4);
  EXPECT_STREQ(icon, "icon");
  EXPECT_STREQ(label, "Name");
  EXPECT_STREQ(prompt, "P");
  EXPECT_EQ(colour, 5);
  EXPECT_EQ(GetNumberOfFrames(id), 4);

  uint8_t extra[2] = {7, 1};
  ASSERT_EQ(WriteActivityKey(id, 2, 8, "hello", "pk", "lab", 1, 9, extra), DB_OK);
  // Key records have no leading letter: the key is the split id, the row and the key number. The
  // first byte is at most 63, below 'D' (68), 'H' (72) and 'L' (76), so they cannot collide with
  // the directory, header and tool records in the same area.
  EXPECT_EQ(StoredBytes(ACT_AREA, {31, 62, 2, 8}), "hello");
  char* m = nullptr;
  int recorded = 0;
  uint8_t back[2] = {};
  // The return value is the message length, 5 for "hello". A negative value means there is no
  // record, and the outputs are then cleared as well, as the checks after the key is emptied show.
  EXPECT_EQ(ReadActivityKey(id, 2, 8, &m, icon, label, &recorded, &colour, back), 5);
  EXPECT_STREQ(m, "hello");
  EXPECT_STREQ(icon, "pk");
  EXPECT_STREQ(label, "lab");
  EXPECT_EQ(recorded, 1);
  EXPECT_EQ(colour, 9);
  EXPECT_EQ(back[0], 7);
  EXPECT_EQ(back[1], 1);
  BufFree(&m);
  EXPECT_EQ(bIsActivityKeyRecorded(id, 2, 8), 1);

  // Emptying a key removes its record.
  ASSERT_EQ(WriteActivityKey(id, 2, 8, "", nullptr, nullptr, 0, 0, nullptr), DB_OK);
  EXPECT_LT(ReadActivityKey(id, 2, 8, &m, icon, label, &recorded, &colour, back), 0);
  EXPECT_EQ(recorded, 0);
  EXPECT_EQ(back[0], 0);
  if (m) BufFree(&m);
  EXPECT_EQ(bIsActivityKeyRecorded(id, 2, 8), 0);

  // A missing header clears every output.
  EXPECT_EQ(ReadActivityHeader(17, &shown, &noPredict, &rows, icon, label, prompt, &colour), 0);
  // The four values are ORed together, so the result is 0 only if each of them was cleared. They
  // still held values from the earlier read.
  EXPECT_EQ(shown | noPredict | rows | colour, 0);
  EXPECT_STREQ(label, "");
  EXPECT_STREQ(prompt, "");
  EXPECT_TRUE(spy.reports().empty());
}

// Headers from outside (a transfer, a damaged file) are read only as far as
// they go, and never past the record.
TEST_F(ActivityTest, HeaderReadsStayInsideTheRecord) {
  // The records are stored directly, past WriteActivityHeader, because that writer always makes 35
  // bytes and could not produce these shapes. A field that the record is too short to hold reads
  // as 0 or as an empty prompt.
  struct Case {
    const char* name;
    std::string bytes;
    int shown, noPredict, rows;
    std::string prompt;
  } cases[] = {
      {"one byte", std::string("\x81", 1), 1, 1, 0, ""},
      {"two bytes", std::string("\x02\x03", 2), 2, 0, 3, ""},
      {"prompt without NUL", "\x01\x02" + std::string(40, 'p'), 1, 0, 2, std::string(ACTPROMPTLEN, 'p')},
      {"longer than the header", std::string("\x01\x05hi\0", 5) + std::string(60, 'z'), 1, 0, 5, "hi"},
  };
  int id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t key[3] = {'H', static_cast<uint8_t>(id & 0x3F), static_cast<uint8_t>(id >> 6)};
    ASSERT_EQ(StoreMessage(ACT_AREA, key, 3, c.bytes.data(), static_cast<int>(c.bytes.size()), nullptr, "Lbl", 0, 0,
                           nullptr, 0),
              DB_OK);
    int shown = -1, noPredict = -1, rows = -1;
    // Eight bytes more than the longest prompt with its NUL, filled with '#'. The byte just after
    // the NUL's last possible place shows whether the reader wrote too far.
    char prompt[ACTPROMPTLEN + 1 + 8];
    std::memset(prompt, '#', sizeof prompt);
    ASSERT_EQ(ReadActivityHeader(id, &shown, &noPredict, &rows, nullptr, nullptr, prompt, nullptr), 1);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(noPredict, c.noPredict);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(std::string(prompt), c.prompt);
    EXPECT_EQ(prompt[ACTPROMPTLEN + 1], '#') << "nothing written past the prompt";
    EXPECT_EQ(GetNumberOfFrames(id), c.rows);
    id++;
  }
  // Growing the header that is too long keeps what fits and says so.
  spy.Clear();
  // Id 43 is the last case, whose record is 65 bytes long. Its row count goes from 5 to 6, and the
  // label, which is kept apart from the message bytes, survives the shortening.
  ASSERT_GT(AddActivityFrame(43, 5, 0), 0);
  EXPECT_TRUE(spy.Saw("size <= sizeof(ac)"));
  EXPECT_EQ(GetNumberOfFrames(43), 6);
  char label[LABELLEN + 1];
  ASSERT_EQ(ReadActivityHeader(43, nullptr, nullptr, nullptr, nullptr, label, nullptr, nullptr), 1);
  EXPECT_STREQ(label, "Lbl");
}

TEST_F(ActivityTest, LabelsAndFinding) {
  Make(3, "Zoo");
  Make(70, "Food");
  Make(6, "food");
  char label[LABELLEN + 1] = "x";
  // Positions follow the order of creation, so position 1 is id 70. Position 3 is one past the
  // end, which returns 0 and clears the label left by the call before.
  EXPECT_EQ(GetActivityLabelAt(1, label), 1);
  EXPECT_STREQ(label, "Food");
  EXPECT_EQ(GetActivityLabelAt(3, label), 0);
  EXPECT_STREQ(label, "");
  EXPECT_EQ(FindActivityByLabel("Food"), 70);
  EXPECT_EQ(FindActivityByLabel("food"), 6) << "byte for byte";
  EXPECT_EQ(FindActivityByLabel("Foo"), -1);
  char name[8];
  EXPECT_EQ(ActivityLabel(3, name, sizeof name), 1);
  EXPECT_STREQ(name, "Zoo");
  EXPECT_EQ(ActivityLabel(9, name, sizeof name), 0);
  EXPECT_STREQ(name, "");

  // The search leaves a walk of the caller's own where it was.
  const uint8_t prefix[1] = {1};
  Put(1, 0, 0, {"a"});
  Put(1, 0, 1, {"b"});
  ASSERT_GT(PredictNextIcons(prefix, 1, nullptr, ACT_AREA), 0);
  uint8_t key[DB_MAX_KEY];
  int len = 0;
  ASSERT_EQ(NextPrefixMatch(prefix, 1, key, &len), 1);
  EXPECT_EQ(FindActivityByLabel("Zoo"), 3);
  ASSERT_EQ(NextPrefixMatch(prefix, 1, key, &len), 1);
  EXPECT_EQ(key[3], 1) << "the caller's walk goes on with its second key";
}

// ---------------------------------------------------------------------------
// Ids and the directory

TEST_F(ActivityTest, AllocateActivityId) {
  // The search starts one above the remembered id, skips ids that have a header and restarts at 0
  // on reaching MAX_NEW_ACTIVITIES. With 5 remembered and 6 and 7 in use, it gives 8.
  struct Case {
    const char* name;
    int last;  // the "A" record, -1 none
    Ids used;
    int expected;
  } cases[] = {
      {"no record: the first id", -1, {}, 0},
      {"no record, low ids used", -1, {0, 1, 2}, 3},
      {"after the last one", 5, {}, 6},
      {"over used ids", 5, {6, 7}, 8},
      {"the last id restarts at 0", MAX_NEW_ACTIVITIES - 1, {}, 0},
      {"nothing free above: from 0", MAX_NEW_ACTIVITIES - 2, {MAX_NEW_ACTIVITIES - 1, 0}, 1},
      {"ids of the fixed sets above 3949 do not count", 3999, {}, 0},
  };
  const uint8_t akey[1] = {'A'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The remembered id lives in SPELL_AREA and the headers in ACT_AREA, so both have to be reset
    // between cases.
    ClearArea(ACT_AREA);
    DeleteMessage(SPELL_AREA, akey, 1);
    for (int id : c.used) Make(id, "u");
    if (c.last >= 0) {
      const char v[2] = {static_cast<char>(c.last & 0xFF), static_cast<char>(c.last >> 8)};
      ASSERT_EQ(ReplaceMessage(SPELL_AREA, akey, 1, v, 2, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
    }
    EXPECT_EQ(AllocateActivityId(), c.expected);
    std::string stored = StoredBytes(SPELL_AREA, {'A'});
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ((uint8_t)stored[0] | (uint8_t)stored[1] << 8, c.expected) << "the id handed out is remembered";
  }
}

TEST_F(ActivityTest, AllocateActivityIdWhenAllAreUsed) {
  // Bare headers are enough to use up the ids, because the header alone decides whether an id is
  // free. The three bytes are shown, one row, and the NUL of an empty prompt.
  for (int id = 0; id < MAX_NEW_ACTIVITIES; id++) {
    uint8_t key[3] = {'H', static_cast<uint8_t>(id & 0x3F), static_cast<uint8_t>(id >> 6)};
    ASSERT_EQ(StoreMessage(ACT_AREA, key, 3, "\x01\x01", 3, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  }
  const uint8_t akey[1] = {'A'};
  ASSERT_EQ(ReplaceMessage(SPELL_AREA, akey, 1, "\x10\x00", 2, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  // A failed search must also leave the remembered id alone, here 16. Storing -1 there would spoil
  // the starting point of the next search.
  EXPECT_EQ(AllocateActivityId(), -1);
  EXPECT_EQ(StoredBytes(SPELL_AREA, {'A'}), std::string("\x10\x00", 2)) << "unchanged";
  EXPECT_FALSE(bIsActivityIdFree(77));
  // A key record alone does not take an id.
  uint8_t hkey[3] = {'H', 0, 0};
  DeleteMessage(ACT_AREA, hkey, 3);
  Put(0, 0, 0, {"k"});
  EXPECT_TRUE(bIsActivityIdFree(0));
}

TEST_F(ActivityTest, DirectoryInsertAndRemove) {
  struct Case {
    const char* name;
    Ids before;
    bool insert;
    int id, position;
    Ids after;
    const char* report;
  } cases[] = {
      {"a new directory", {}, true, 5, -1, {5}, nullptr},
      {"at the start", {1, 2, 3}, true, 9, 0, {9, 1, 2, 3}, nullptr},
      {"in the middle", {1, 2, 3}, true, 300, 2, {1, 2, 300, 3}, nullptr},
      {"at the end by position", {1, 2, 3}, true, 9, 3, {1, 2, 3, 9}, nullptr},
      {"past the end: at the end", {1, 2, 3}, true, 9, 7, {1, 2, 3, 9}, "position <= (len / 2)"},
      {"below -1: at the end", {1, 2}, true, 9, -5, {1, 2, 9}, "position <= (len / 2)"},
      {"remove from the middle", {1, 2, 3}, false, 2, 0, {1, 3}, nullptr},
      {"remove the last one", {3999}, false, 3999, 0, {}, nullptr},
      {"remove one not there", {1, 2, 3}, false, 7, 0, {1, 2, 3}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t dkey[1] = {'D'};
    // Without the record the directory is empty, so a case with no ids before it also covers the
    // creation of the record.
    DeleteMessage(ACT_AREA, dkey, 1);
    if (!c.before.empty()) SetDirectory(c.before);
    spy.Clear();
    if (c.insert)
      EXPECT_EQ(InsertActivityInDirectory(c.id, c.position), DB_OK);
    else
      RemoveActivityFromDirectory(c.id);
    EXPECT_EQ(Directory(), c.after);
    if (c.report)
      EXPECT_TRUE(spy.Saw(c.report));
    else
      EXPECT_TRUE(spy.reports().empty());
    for (size_t p = 0; p < c.after.size(); p++) EXPECT_EQ(GetActivityPosition(c.after[p]), (int)p);
    EXPECT_EQ(GetActivityAt(static_cast<int>(c.after.size())), -1);
  }
  EXPECT_EQ(GetActivityPosition(12345), -1);
}

TEST_F(ActivityTest, DirectoryOfOddLengthCountsWholeIds) {
  const uint8_t dkey[1] = {'D'};
  ASSERT_EQ(StoreMessage(ACT_AREA, dkey, 1, "\x04\x00\x05\x00\x09", 5, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  EXPECT_EQ(NumberOfActivities(), 2);
  EXPECT_EQ(GetActivityAt(2), -1);
  EXPECT_EQ(GetActivityPosition(9), -1);
  // Five bytes hold two whole ids and one stray byte. Appending drops the stray byte first, so the
  // result is three ids in 6 bytes; otherwise the new id would be stored one byte out of step.
  ASSERT_EQ(InsertActivityInDirectory(6, -1), DB_OK);
  EXPECT_EQ(Directory(), (Ids{4, 5, 6}));
  EXPECT_EQ(StoredBytes(ACT_AREA, {'D'}).size(), 6u);
}

TEST_F(ActivityTest, RowTableFollowsTheShownField) {
  Make(10, "a", 1);
  Make(11, "b", 0);
  Make(12, "c", 2);
  InsertActivityInDirectory(13, -1);  // listed without a header
  // The table is indexed by directory position and holds the id of each activity with a non-zero
  // shown field. Hidden activities and ids without a header leave -1 in their own slot, so later
  // entries do not move up.
  RebuildActivityRowTable();
  EXPECT_EQ(act_row_table[0], 10);
  EXPECT_EQ(act_row_table[1], -1);
  EXPECT_EQ(act_row_table[2], 12);
  EXPECT_EQ(act_row_table[3], -1);
  EXPECT_TRUE(bIsActivityRowShown(2));
  EXPECT_FALSE(bIsActivityRowShown(1));
  EXPECT_FALSE(bIsActivityRowShown(-1));
  EXPECT_FALSE(bIsActivityRowShown(ACT_ROW_TABLE_SIZE));
}

TEST_F(ActivityTest, DeleteActivityTakesEverythingOfIt) {
  // Ids 65 and 1 share their low six bits: their records begin with 1, 1 and 1, 0. Deleting by the
  // first key byte alone would take the keys of activity 1 too, which the last two checks would
  // show.
  Make(65, "gone", 1, 3);
  Make(1, "kept");
  Put(65, 0, 0, {"a"});
  Put(65, 2, 8, {"b", 0, false, 1});
  Put(1, 0, 0, {"other"});
  root.Write(Recording(65, 2, 8), "RIFF");
  root.Write(Recording(1, 0, 0), "RIFF");
  DeleteActivity(65);
  EXPECT_EQ(GetNumberOfFrames(65), 0);
  EXPECT_TRUE(bIsActivityIdFree(65));
  EXPECT_EQ(Message(65, 0, 0), "");
  EXPECT_EQ(Message(65, 2, 8), "");
  EXPECT_EQ(Directory(), (Ids{1}));
  EXPECT_FALSE(root.Exists(Recording(65, 2, 8)));
  EXPECT_EQ(Message(1, 0, 0), "other");
  EXPECT_TRUE(root.Exists(Recording(1, 0, 0)));
}

// ---------------------------------------------------------------------------
// Rows

TEST_F(ActivityTest, AddActivityFrameFillsFromTheTemplateOrWithMore) {
  Make(7, "template");
  uint8_t ex[2] = {9, 1};
  ASSERT_EQ(WriteActivityKey(7, 0, 0, "hi", "p", "L", 1, 4, ex), DB_OK);
  Put(7, 0, 3, {"", 0, false, 1});  // recorded without text: not copied
  Put(7, 0, 5, {"five"});
  Make(8, "new");

  // The template is named by its id in the status. Its keys with a message are copied complete
  // with icon, label, colour, count and Locked flag, but without the recorded flag, because no
  // sound file is copied to the new key.
  status.set_act_template(7);
  ASSERT_GT(AddActivityFrame(8, 0, 1), 0);
  EXPECT_EQ(GetNumberOfFrames(8), 1) << "row 0 of a one-row activity is filled in place";
  EXPECT_EQ(Row(8, 0), (Texts{"hi", "", "", "", "", "five", "", "", ""}));
  char icon[9], label[33];
  int recorded = -1, colour = -1;
  uint8_t back[2];
  char* m = nullptr;
  ReadActivityKey(8, 0, 0, &m, icon, label, &recorded, &colour, back);
  BufFree(&m);
  EXPECT_STREQ(icon, "p");
  EXPECT_STREQ(label, "L");
  EXPECT_EQ(colour, 4);
  EXPECT_EQ(recorded, 0) << "a template copy is never recorded";
  EXPECT_EQ(back[0], 9);
  EXPECT_EQ(back[1], 1);

  // Without a template header: the MORE key alone, in the last key of the new row.
  status.set_act_template(99);
  ASSERT_GT(AddActivityFrame(8, 1, 1), 0);
  EXPECT_EQ(GetNumberOfFrames(8), 2);
  // The two bytes are the MORE key's command, stored as an ordinary message. Key 8 is the last of
  // the 9-key row.
  EXPECT_EQ(Row(8, 1), (Texts{"", "", "", "", "", "", "", "", "\xFC\x2C"}));
  ReadActivityKey(8, 1, 8, &m, icon, label, &recorded, &colour, back);
  BufFree(&m);
  EXPECT_STREQ(icon, "fastfwrd");
  EXPECT_STREQ(label, prompts[641]);
  EXPECT_EQ(back[1], 1) << "the MORE key is Locked";

  // The 84-location layout puts it in key 11; bFill 0 adds the row only.
  status.set_locations(5);
  ASSERT_GT(AddActivityFrame(8, 2, 1), 0);
  EXPECT_EQ(Message(8, 2, 11), "\xFC\x2C");
  ASSERT_GT(AddActivityFrame(8, 3, 0), 0);
  EXPECT_EQ(GetNumberOfFrames(8), 4);
  EXPECT_EQ(Row(8, 3), Texts(12, ""));
  // The header is needed for the row count, so an id without one gets no row and no stray MORE key
  // either.
  EXPECT_EQ(AddActivityFrame(55, 0, 1), 0) << "no header: nothing";
  EXPECT_EQ(Message(55, 0, 11), "");
}

TEST_F(ActivityTest, DeleteActivityFrameMovesTheLaterRowsUp) {
  struct Case {
    const char* name;
    int row;
    std::vector<Texts> after;
  } cases[] = {
      {"row 0 of 3", 0, {{"b0", "b1"}, {"c0", ""}}},
      {"the middle row", 1, {{"a0", ""}, {"c0", ""}}},
      {"the last row", 2, {{"a0", ""}, {"b0", "b1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearArea(ACT_AREA);
    Make(20, "x", 1, 3);
    Put(20, 0, 0, {"a0", 0, false, 1});
    Put(20, 1, 0, {"b0", 4});
    Put(20, 1, 1, {"b1", 0, false, 1});
    Put(20, 2, 0, {"c0", 0, false, 1});
    // ClearArea removes database records only. Sound files from the case before would stay on disk
    // and upset the checks for existence.
    for (int r = 0; r < 3; r++)
      for (int k = 0; k < 2; k++) plat::DeleteDeviceFile(Recording(20, r, k));
    // Each file holds the number of the row it started in, so its text shows which recording ended
    // up where, not just that some file is there.
    for (auto [r, k] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 0}})
      root.Write(Recording(20, r, k), "rec" + std::to_string(r));
    ASSERT_EQ(DeleteActivityFrame(20, c.row), 1);
    EXPECT_EQ(GetNumberOfFrames(20), 2);
    for (int r = 0; r < 2; r++) {
      Texts got = Row(20, r);
      EXPECT_EQ(Texts(got.begin(), got.begin() + 2), c.after[r]) << "row " << r;
    }
    EXPECT_EQ(Row(20, 2), Texts(9, "")) << "nothing left in the old last row";
    // Each recorded key's recording follows it; the deleted row's is gone.
    for (int r = 0; r < 3; r++)
      for (int k = 0; k < 2; k++) {
        bool recorded = bIsActivityKeyRecorded(20, r, k);
        EXPECT_EQ(root.Exists(Recording(20, r, k)), recorded) << r << "," << k;
        if (recorded) {
          // Rows above the deleted one stay put, and the others come from one row further down.
          // After row 0 is deleted, row 1 must hold "rec2".
          int from = r < c.row ? r : r + 1;
          EXPECT_EQ(root.Read(Recording(20, r, k)), "rec" + std::to_string(from));
        }
      }
    // -1 when the middle row, which holds "b0", was itself deleted; there is then no count to
    // check.
    int b0_row = c.row == 0 ? 0 : c.row == 2 ? 1 : -1;  // where "b0" is now
    uint8_t e[2] = {};
    if (b0_row >= 0) {
      ReadActivityKeyExtra(20, b0_row, 0, e);
      EXPECT_EQ(e[0], 4) << "a moved key keeps its count";
    }
  }
  // A row the activity does not have, or no row at all, changes nothing.
  EXPECT_EQ(DeleteActivityFrame(20, 5), 0);
  EXPECT_EQ(GetNumberOfFrames(20), 2);
  EXPECT_EQ(DeleteActivityFrame(20, -1), 0);
  EXPECT_TRUE(spy.Saw("framenum >= 0 && framenum < MAX_FRAMES"));
  EXPECT_EQ(GetNumberOfFrames(20), 2);
}

TEST_F(ActivityTest, SwapActivityKeysExchangesKeysAndRecordings) {
  struct Case {
    const char* name;
    Key a, b;
  } cases[] = {
      {"both recorded", {"one", 3, false, 1}, {"two", 5, true, 1}},
      {"first recorded", {"one", 3, false, 1}, {"two", 5}},
      {"second recorded", {"one"}, {"two", 5, false, 1}},
      {"into an empty key", {"one", 2, false, 1}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearArea(ACT_AREA);
    plat::DeleteDeviceFile(Recording(2, 0, 1));
    plat::DeleteDeviceFile(Recording(2, 1, 4));
    Make(2, "s", 1, 2);
    Put(2, 0, 1, c.a);
    // For the case of an empty second key no record is written at all, so the swap has to treat a
    // missing record as an empty key.
    if (!c.b.message.empty()) Put(2, 1, 4, c.b);
    if (c.a.recorded) root.Write(Recording(2, 0, 1), "A-sound");
    if (c.b.recorded) root.Write(Recording(2, 1, 4), "B-sound");
    // The arguments are the id, then row and key of the first place, then row and key of the
    // second. The flags, counts and sound files have to change places together with the messages.
    ASSERT_EQ(SwapActivityKeys(2, 0, 1, 1, 4), DB_OK);
    EXPECT_EQ(Message(2, 0, 1), c.b.message);
    EXPECT_EQ(Message(2, 1, 4), c.a.message);
    EXPECT_EQ(bIsActivityKeyRecorded(2, 0, 1), c.b.recorded);
    EXPECT_EQ(bIsActivityKeyRecorded(2, 1, 4), c.a.recorded);
    EXPECT_EQ(root.Read(Recording(2, 0, 1)), c.b.recorded ? "B-sound" : "");
    EXPECT_EQ(root.Read(Recording(2, 1, 4)), c.a.recorded ? "A-sound" : "");
    // Two recordings cannot trade names without a third one in between. The temporary file must
    // not remain, or a later swap would find it.
    EXPECT_FALSE(root.Exists("RSP/swap.wav"));
    EXPECT_EQ(Counts(2, 1, 5)[4], c.a.count);
  }
}

// ---------------------------------------------------------------------------
// A full heap

TEST_F(ActivityTest, FullHeapKeepsTheOldRecords) {
  Make(1, "one");
  Make(2, "two");
  Put(2, 0, 0, {"short"});
  Put(2, 0, 1, {std::string(300, 'L')});
  const Ids dir = Directory();
  // One free byte is less than any growth tried below needs, so each of those writes has to fail
  // without first removing the record it was to replace.
  FillHeapLeaving(1);

  EXPECT_EQ(InsertActivityInDirectory(3, 0), DB_FULL);
  EXPECT_EQ(Directory(), dir) << "the directory survives";
  EXPECT_EQ(CreateActivity("p", "three", "", 1, 0, 3, 0, 0), DB_FULL);
  EXPECT_EQ(Directory(), dir);
  EXPECT_TRUE(bIsActivityIdFree(3));
  EXPECT_EQ(WriteActivityHeader(1, 1, 0, 1, "p", "a much longer name", "a prompt", 0), DB_FULL);
  char label[33];
  ReadActivityHeader(1, nullptr, nullptr, nullptr, nullptr, label, nullptr, nullptr);
  EXPECT_STREQ(label, "one");
  EXPECT_EQ(WriteActivityKey(2, 0, 0, "much longer text", nullptr, nullptr, 0, 0, nullptr), DB_FULL);
  EXPECT_EQ(Message(2, 0, 0), "short");
  // The first place is written first. It would have to grow from 5 bytes to 300, and 295 more are
  // not free. With the places the other way round it shrinks from 300 to 5 first, and the 295
  // bytes gained take the long message.
  EXPECT_EQ(SwapActivityKeys(2, 0, 0, 0, 1), DB_FULL) << "the long key does not fit where the short one was";
  EXPECT_EQ(Message(2, 0, 0), "short");
  EXPECT_EQ(Message(2, 0, 1), std::string(300, 'L'));
  EXPECT_EQ(SwapActivityKeys(2, 0, 1, 0, 0), DB_OK) << "shrinking the first place first makes room";
  EXPECT_EQ(Message(2, 0, 0), std::string(300, 'L'));
  EXPECT_EQ(Message(2, 0, 1), "short");
  // The refused and repeated writes must also leave the area's list consistent, which reading
  // single messages would not show.
  EXPECT_TRUE(CheckAreaList(ACT_AREA));
}

TEST_F(ActivityTest, CreateActivityTakesBackAHeaderTheDirectoryCannotList) {
  Make(1, "one");
  const Ids dir = Directory();
  // Room for the new header but not for the directory's two more bytes.
  int header = RecordSize(3, "\x01\x01", 3, "p", "three", 0);
  FillHeapLeaving(header + 1);
  EXPECT_EQ(CreateActivity("p", "three", "", 1, 0, 3, 0, 0), DB_FULL);
  EXPECT_TRUE(bIsActivityIdFree(3)) << "no header left behind";
  EXPECT_EQ(Directory(), dir);
  // The free count is back at its earlier value, so the header was taken out again completely and
  // nothing was lost on the way.
  EXPECT_EQ(DB_MAX_MEM - mem_used, header + 1);
}

// ---------------------------------------------------------------------------
// The activity row

TEST_F(ActivityTest, SelectorPagesOverShownActivitiesWithToolKeys) {
  // 20 activities, every third hidden; tool keys at keys 0 and 4.
  Texts shown_names;
  for (int i = 0; i < 20; i++) {
    // Hides A2, A5, A8, A11, A14 and A17, which leaves 14 shown activities: exactly two pages of
    // seven.
    int shown = i % 3 != 2;
    Make(100 + i, "A" + std::to_string(i), shown);
    if (shown) shown_names.push_back("A" + std::to_string(i));
  }
  ASSERT_EQ(shown_names.size(), 14u);
  // A record "L" plus a key number turns that key of the selector into a tool key. It is fixed in
  // place on each page, and the activities flow around it.
  const uint8_t t0[2] = {'L', 0}, t4[2] = {'L', 4};
  ASSERT_EQ(StoreMessage(ACT_AREA, t0, 2, "\xFC\x48", 2, "tool", "Setup", 0, 2, nullptr, 0), DB_OK);
  // This tool has no label, so its key shows its message instead.
  ASSERT_EQ(StoreMessage(ACT_AREA, t4, 2, "Hello there", 11, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  RebuildActivityRowTable();

  // Each page: the tool keys in place, then seven shown activities in order.
  auto page = [&](int from) {
    Texts t(9, "");
    t[0] = "Setup";
    t[4] = "Hello there";
    int n = from;
    for (int k : {1, 2, 3, 5, 6, 7, 8})
      if (n < (int)shown_names.size()) t[k] = shown_names[n++];
    return t;
  };
  ShowActivitySelector();
  EXPECT_EQ(SelectorLabels(), page(0));
  EXPECT_EQ(act_sel_first, 0);
  const KeyFaceSTRUCT* tool = RowFaces()[0];
  ASSERT_NE(tool, nullptr);
  EXPECT_STREQ(tool->picture, "tool");
  EXPECT_EQ(tool->pic_kind, 3);
  // The face pointer and the flags belong to the drawing just made, so both are read before drawn
  // is cleared for the next page.
  EXPECT_EQ(key_flags[0], KEY_FLAG_FIXED);
  EXPECT_EQ(GetActivityForRowKey(1), 100);
  EXPECT_EQ(GetActivityForRowKey(5), 104) << "A2 is hidden";

  drawn.clear();
  NextActivityFrame();
  EXPECT_EQ(SelectorLabels(), page(7));
  // act_sel_first counts directory positions, hidden ones included. The first seven shown are A0,
  // A1, A3, A4, A6, A7 and A9, so the second page starts at position 10 and not at 7.
  EXPECT_EQ(act_sel_first, 10) << "A10 is the eighth shown activity";
  EXPECT_EQ(GetActivityForRowKey(8), 119);

  drawn.clear();
  NextActivityFrame();
  EXPECT_EQ(SelectorLabels(), page(0)) << "after the last page the first comes again";

  // CHOOSE-ACTIVITY while the selector is up pages too.
  drawn.clear();
  ShowActivitySelector();
  EXPECT_EQ(SelectorLabels(), page(7));
  for (int k : {1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ(key_flags[k], KEY_FLAG_FIXED);

  // The 84-location layout: ten activities per page.
  status.set_locations(5);
  drawn.clear();
  DrawActivitySelectorRow(0, 0);
  Texts wide = SelectorLabels();
  // Twelve keys less two tool keys leave ten for activities. In order they are A0, A1, A3, A4, A6,
  // A7, A9, A10, A12 and A13, the last on key 11.
  EXPECT_EQ(wide[11], "A13") << "the tenth shown activity";
  EXPECT_EQ(GetActivityForRowKey(11), 113);
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(ActivityTest, SelectingASelectorKey) {
  Make(30, "first");
  Make(31, "second");
  RebuildActivityRowTable();
  status.set_get_activity(1);
  act_sel_first = 0;
  // Pretends that the row is up to date. A new drawing then proves that the selection itself
  // marked the row as out of date.
  act_row_drawn = 1;
  SelectActivityRowKey(1);
  EXPECT_EQ(status.act_id(), 31);
  EXPECT_EQ(status.act_frame(), 0);
  EXPECT_EQ(status.get_activity(), 0);
  EXPECT_EQ(act_row_drawn, 1) << "drawn again at once";
  EXPECT_FALSE(drawn.empty());
  EXPECT_EQ(Transcript(), "");

  // A key that shows nothing beeps and changes nothing.
  status.set_get_activity(1);
  // Only keys 0 and 1 show an activity. The selector stays up after the beep, so the user can
  // choose again.
  SelectActivityRowKey(5);
  EXPECT_EQ(status.act_id(), 31);
  EXPECT_EQ(status.get_activity(), 1);
  EXPECT_EQ(Transcript(), "beep\n");
  EXPECT_EQ(SelectorKeyActivity(0), 30);
  // -1 means that no page is up, so no key stands for an activity although the row table still
  // lists both.
  act_sel_first = -1;
  EXPECT_EQ(GetActivityForRowKey(0), -1);
}

TEST_F(ActivityTest, DrawActivityRowShowsTheRowOnScreen) {
  Make(4, "cur", 1, 2);
  Make(9, "dyn", 1, 2);
  // Three kinds of key: one without a label, which shows the first 32 characters of its message
  // and is not marked as custom; one with a label of its own; and one with a recording but no
  // text, which must still count as filled.
  ASSERT_EQ(WriteActivityKey(4, 1, 0, "a message longer than thirty-two characters", "pic", nullptr, 0, 6, nullptr),
            DB_OK);
  ASSERT_EQ(WriteActivityKey(4, 1, 2, "text", nullptr, "Label", 0, 0, nullptr), DB_OK);
  ASSERT_EQ(WriteActivityKey(4, 1, 3, "", nullptr, nullptr, 1, 0, nullptr), DB_OK);
  Put(9, 1, 8, {"dynamic"});
  status.set_act_id(4);
  status.set_act_frame(1);

  DrawActivityRow();
  ASSERT_EQ(drawn.size(), 9u);
  auto f = RowFaces();
  EXPECT_EQ(std::string(f[0]->label), std::string("a message longer than thirty-two characters", 32));
  EXPECT_EQ(f[0]->custom_label, 0);
  EXPECT_STREQ(f[0]->picture, "pic");
  EXPECT_EQ(f[0]->colour, 6);
  EXPECT_EQ(f[0]->pic_kind, 1);
  EXPECT_EQ(f[0]->state, FACE_COMPLETE);
  EXPECT_STREQ(f[2]->label, "Label");
  EXPECT_EQ(f[2]->custom_label, 1);
  EXPECT_EQ(f[3]->state, FACE_COMPLETE) << "a recording alone makes a key";
  EXPECT_EQ(f[1]->state, FACE_NONE);
  // 16 marks a key that can be selected and 0 an empty one. Key 3 has only a recording and is
  // marked all the same.
  EXPECT_EQ((std::vector<int>{key_flags[0], key_flags[1], key_flags[2], key_flags[3]}),
            (std::vector<int>{16, 0, 16, 16}));
  EXPECT_EQ(act_row_drawn, 1);

  drawn.clear();
  DrawActivityRow();
  EXPECT_TRUE(drawn.empty()) << "up to date: nothing drawn";

  // The dynamic activity covers the current one.
  dyn_act = 9;
  dyn_frame = 1;
  // Changing dyn_act directly does not mark the row as out of date, so the test has to do it for
  // the drawing to happen.
  act_row_drawn = 0;
  DrawActivityRow();
  EXPECT_STREQ(RowFaces()[8]->label, "dynamic");
  EXPECT_EQ(RowFaces()[0]->state, FACE_NONE);

  // Without icon prediction no key is marked selectable.
  status.set_icon_pred(0);
  // Needed here too: with the row up to date, DrawActivityRow would return early and the flags
  // would keep their old values.
  act_row_drawn = 0;
  DrawActivityRow();
  EXPECT_EQ(key_flags[8], 0);

  // Other layouts have no activity row.
  for (int layout : {2, 3, 4}) {
    status.set_locations(layout);
    act_row_drawn = 0;
    drawn.clear();
    DrawActivityRow();
    DrawActivitySelectorRow(0, 0);
    EXPECT_TRUE(drawn.empty()) << layout;
  }
}

TEST_F(ActivityTest, NextActivityFrameWrapsTheRows) {
  Make(5, "five", 1, 3);
  Make(6, "six", 1, 2);
  status.set_act_id(5);
  std::vector<int> frames;
  for (int i = 0; i < 4; i++) {
    NextActivityFrame();
    frames.push_back(status.act_frame());
  }
  // With three rows the frame goes 1, 2 and back to 0. Each step draws the row at once, which is
  // why act_row_drawn ends at 1.
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 0, 1}));
  EXPECT_EQ(act_row_drawn, 1);

  // A dynamic activity pages its own rows; the current row stays.
  dyn_act = 6;
  dyn_frame = 0;
  NextActivityFrame();
  EXPECT_EQ(dyn_frame, 1);
  NextActivityFrame();
  EXPECT_EQ(dyn_frame, 0);
  // The four steps above left the current activity at row 1. Paging the dynamic one changes
  // dyn_frame only, so the user finds that row again when the dynamic activity ends.
  EXPECT_EQ(status.act_frame(), 1);

  // Outside icon communication mode MORE-ITEMS does nothing.
  status.set_sp_com(PAGE_MODE);
  dyn_act = -1;
  NextActivityFrame();
  EXPECT_EQ(status.act_frame(), 1);
}

TEST_F(ActivityTest, GoToActivityTemporaryAndPermanent) {
  Make(1, "current");
  Make(2, "target");
  // The target becomes dynamic only if links are temporary and either the call asks for it or
  // dyn_act_keep is set; otherwise it becomes current and ends the dynamic one. Going where the
  // row already is draws nothing, unless the selector covers it. An id outside the directory beeps
  // and changes nothing.
  struct Case {
    const char* name;
    int temporary, bDynamic, keep, get_activity, dyn_before;
    int id;
    int act_id, get_after, dyn_after;
    bool redrawn, beep;
  } cases[] = {
      {"temporary link: dynamic over the current", 1, 1, 0, 0, -1, 2, 1, 0, 2, true, false},
      {"permanent link: becomes current", 0, 1, 0, 1, -1, 2, 2, 0, -1, true, false},
      {"SET-ACTIVITY: current", 1, 0, 0, 1, -1, 2, 2, 0, -1, true, false},
      {"SET-ACTIVITY from a dynamic key stays dynamic", 1, 0, 1, 0, 1, 2, 1, 0, 2, true, false},
      {"already the dynamic one", 1, 1, 0, 0, 2, 2, 1, 0, 2, false, false},
      {"already current, selector off", 1, 0, 0, 0, -1, 1, 1, 0, -1, false, false},
      {"already current but the selector is up", 1, 0, 0, 1, -1, 1, 1, 0, -1, true, false},
      {"not in the directory", 1, 0, 0, 0, -1, 77, 1, 0, -1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    status.set_act_temporary(c.temporary);
    status.set_act_id(1);
    status.set_act_frame(0);
    status.set_get_activity(c.get_activity);
    dyn_act = c.dyn_before;
    dyn_act_keep = c.keep;
    // Set to up to date for each case, so that a redrawing comes from GoToActivity and not from
    // what the previous case left behind.
    act_row_drawn = 1;
    drawn.clear();
    // Called only to use up what was written so far, before the call under test.
    Transcript();
    GoToActivity(c.id, c.bDynamic);
    EXPECT_EQ(status.act_id(), c.act_id);
    EXPECT_EQ(status.get_activity(), c.get_after);
    EXPECT_EQ(dyn_act, c.dyn_after);
    EXPECT_EQ(!drawn.empty(), c.redrawn);
    EXPECT_EQ(Transcript().find("beep") != std::string::npos, c.beep);
  }
  // Outside communication mode the state changes but nothing is drawn.
  status.set_sp_com(PAGE_MODE);
  status.set_act_id(1);
  dyn_act = -1;
  dyn_act_keep = 0;
  drawn.clear();
  GoToActivity(2, 0);
  EXPECT_EQ(status.act_id(), 2);
  // The row stays marked as out of date, so it is drawn when communication mode next asks for it.
  EXPECT_EQ(act_row_drawn, 0);
  EXPECT_TRUE(drawn.empty());
}

TEST_F(ActivityTest, ShowActivitySelectorEndsTheDynamicActivity) {
  Make(1, "a");
  Make(2, "b");
  RebuildActivityRowTable();
  // The selector counts as up already, and a plain second call would page on. The dynamic activity
  // covers it, so this call has to uncover the selector at its first page instead. Row 3 of the
  // current activity is given up as well.
  status.set_get_activity(1);
  act_sel_first = 0;
  status.set_act_frame(3);
  dyn_act = 2;
  ShowActivitySelector();
  EXPECT_EQ(dyn_act, -1);
  EXPECT_EQ(status.act_frame(), 0);
  EXPECT_EQ(status.get_activity(), 1);
  EXPECT_EQ(act_sel_first, 0) << "the first page, not the next";
  EXPECT_EQ(SelectorLabels()[0], "a");

  status.set_sp_com(SPELL_MODE);
  status.set_get_activity(0);
  ShowActivitySelector();
  EXPECT_EQ(status.get_activity(), 0) << "only in icon communication mode";
}

TEST_F(ActivityTest, ValidateCurrentActivity) {
  Make(3, "three", 1, 2);
  // 99 is a marker that no real call would leave: it survives only when the current activity is
  // accepted and the selector is not set up. With two rows, frame 1 is the last valid one and 2 is
  // past the end.
  struct Case {
    const char* name;
    int get_activity, id, frame;
    bool activities;
    int get_after, sel_first;
  } cases[] = {
      {"sound: kept", 0, 3, 1, true, 0, 99},
      {"row past the end", 0, 3, 2, true, 1, 0},
      {"not in the directory", 0, 4, 0, true, 1, 0},
      {"selector already", 1, 3, 0, true, 1, 0},
      {"no activities at all", 0, 3, 0, false, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The activity is not put back afterwards, so this case has to stay the last in the table.
    if (!c.activities) RemoveActivityFromDirectory(3);
    status.set_get_activity(c.get_activity);
    status.set_act_id(c.id);
    status.set_act_frame(c.frame);
    act_sel_first = 99;
    ValidateCurrentActivity();
    EXPECT_EQ(status.get_activity(), c.get_after);
    EXPECT_EQ(act_sel_first, c.sel_first);
    // The id is kept even when it is not valid; switching to the selector is the whole remedy.
    EXPECT_EQ(status.act_id(), c.id);
  }
}

// ---------------------------------------------------------------------------
// Picture prediction

TEST_F(ActivityTest, CountActivityKeyUse) {
  const Key more{"\xFC\x2C", 0, true};
  // The key's count goes up by one, and the key then moves forward past lower counts. In the
  // second case D goes from 4 to 5, passes C and B at 4 and stops behind A at 5. A Locked key
  // keeps its place: one with a lower count is jumped over, one with a higher count ends the move.
  struct Case {
    const char* name;
    std::vector<Key> row0, row1;
    int row, key;
    Texts order0, order1;
    std::vector<int> counts0;
    bool moved;
  } cases[] = {
      {"counted, no move", {{"A", 5}, {"B", 3}}, {}, 0, 1, {"A", "B"}, {}, {5, 4}, false},
      {"past lower counts, not past an equal one",
       {{"A", 5}, {"B", 4}, {"C", 4}, {"D", 4}}, {}, 0, 3, {"A", "D", "B", "C"}, {}, {5, 5, 4, 4}, true},
      {"a higher count passes an equal one", {{"A", 5}, {"B", 5}}, {}, 0, 1, {"B", "A"}, {}, {6, 5}, true},
      {"over a Locked key, which stays", {{"L", 0, true}, {"B"}, {"C", 2}}, {}, 0, 2, {"L", "C", "B"}, {},
       {0, 3, 0}, true},
      {"a Locked key with a higher count stops it", {{"A"}, {"L", 9, true}, {"C", 2}}, {}, 0, 2, {"A", "L", "C"},
       {}, {0, 9, 3}, false},
      {"a Locked key is not counted", {{"A"}, {"L", 4, true}}, {}, 0, 1, {"A", "L"}, {}, {0, 4}, false},
      {"empty keys are moved into", {{""}, {""}, {"X"}}, {}, 0, 2, {"X", "", ""}, {}, {1, 0, 0}, true},
      {"an empty key counts nothing", {{"A"}, {""}}, {}, 0, 1, {"A", ""}, {}, {0, 0}, false},
      {"across rows",
       {{"A", 9}, {"B", 9}, {"C", 9}, {"D", 9}, {"E", 9}, {"F", 9}, {"G", 9}, {"H", 0}, more},
       {{"X", 1}}, 1, 0, {"A", "B", "C", "D", "E", "F", "G", "X", "\xFC\x2C"}, {"H"}, {9, 9, 9, 9, 9, 9, 9, 2, 0},
       true},
      {"the MORE key never moves", {{"A"}, {"B"}}, {{"", 0}, more}, 1, 1, {"A", "B"}, {"", "\xFC\x2C"}, {0, 0},
       false},
      {"255 restarts at 170, the others two thirds",
       {{"A", 200}, {"B", 254}, {"C", 9}, {"L", 31, true}}, {{"R", 100}}, 0, 1, {"B", "A", "C", "L"}, {"R"},
       {170, 133, 6, 20}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearArea(ACT_AREA);
    Make(12, "p", 1, 2);
    PutRow(12, 0, c.row0);
    PutRow(12, 1, c.row1);
    act_row_drawn = 1;
    CountActivityKeyUse(12, c.row, c.key);
    Texts got0 = Row(12, 0), got1 = Row(12, 1);
    // Only as many keys as the case lists are compared, so the trailing empty keys need not be
    // written out.
    EXPECT_EQ(Texts(got0.begin(), got0.begin() + c.order0.size()), c.order0);
    EXPECT_EQ(Texts(got1.begin(), got1.begin() + c.order1.size()), c.order1);
    EXPECT_EQ(Counts(12, 0, static_cast<int>(c.counts0.size())), c.counts0);
    // A changed count alone does not show on the screen, so the row is marked for drawing only
    // when a key moved.
    EXPECT_EQ(act_row_drawn, c.moved ? 0 : 1);
  }
  // The key on the other row of the rescaling case: 100 -> 66.
  EXPECT_EQ(Counts(12, 1, 1)[0], 66);
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(ActivityTest, CountActivityKeyUseKeepsOrderWithPredictionOff) {
  // The last argument sets the no-prediction flag in the header. B already has the higher count,
  // so any reordering at all would put it in front of A.
  Make(13, "off", 1, 1, 1);
  PutRow(13, 0, {{"A", 5}, {"B", 9}});
  CountActivityKeyUse(13, 0, 1);
  EXPECT_EQ(Row(13, 0)[0], "A");
  EXPECT_EQ(Counts(13, 0, 2), (std::vector<int>{5, 9})) << "nothing is counted either";
}

TEST_F(ActivityTest, BubblingKeyTakesItsRecordingAlong) {
  Make(14, "rec");
  PutRow(14, 0, {{"A", 1}, {"B", 1, false, 1}});
  root.Write(Recording(14, 0, 1), "B-sound");
  // B goes from 1 to 2 and passes A. Sound files are named after row and key, so the file has to
  // be renamed with the move; otherwise A would play B's sound.
  CountActivityKeyUse(14, 0, 1);
  EXPECT_EQ(Row(14, 0)[0], "B");
  EXPECT_EQ(root.Read(Recording(14, 0, 0)), "B-sound");
  EXPECT_FALSE(root.Exists(Recording(14, 0, 1)));
}

TEST_F(ActivityTest, ToolKeys) {
  const uint8_t t3[2] = {'L', 3};
  // The mere presence of an "L" record makes a key a tool key; this one has neither picture nor
  // label.
  ASSERT_EQ(StoreMessage(ACT_AREA, t3, 2, "x", 1, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  EXPECT_TRUE(bIsActTool(3));
  EXPECT_FALSE(bIsActTool(2));
  EXPECT_FALSE(bIsActTool(-1));
  Make(1, "one");
  RebuildActivityRowTable();
  status.set_get_activity(1);
  act_sel_first = 0;
  // A tool key never stands for an activity. The caller is expected to test for one first, so the
  // question is reported as well as answered with -1.
  EXPECT_EQ(GetActivityForRowKey(3), -1);
  EXPECT_TRUE(spy.Saw("!bIsActTool(key)"));
}

}  // namespace
