// The vocabulary files: exact file images, a save and load of a whole user
// area byte for byte, the files a save writes, damaged files told about and
// kept aside, saves that fail, a missing status file, folder loads and the
// factory reset.
#include "vocab/vocfiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "applets/notebook.h"
#include "comm/comm.h"
#include "menus/editor.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/filereports.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "support/shot.h"
#include "support/testenv.h"
#include "vocab/database.h"
#include "vocab/overlay.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Key = std::vector<uint8_t>;

// Copies the area as it lies in memory, including the six bytes that close it. A saved file holds
// the same bytes without those six, behind a three-byte marker.
std::string AreaImage(int area) {
  return std::string(reinterpret_cast<const char*>(AreaStart(area)), AreaEnd(area) - AreaStart(area));
}

// Passes explicit lengths, so a message may hold zero bytes, as the infrared codes in Populate do.
// The arguments after the label are the same for each record stored here; a test that needs others
// calls StoreMessage itself.
int Store(int area, const Key& k, const std::string& msg, const char* pic = nullptr, const char* label = nullptr) {
  return StoreMessage(area, k.data(), static_cast<int>(k.size()), msg.data(), static_cast<int>(msg.size()), pic,
                      label, 0, 3, nullptr, 0);
}

std::string Message(int area, const Key& k) {
  char* m = nullptr;
  int n = LookupMessage(area, k.data(), static_cast<int>(k.size()), &m);
  std::string s = n >= 0 && m ? std::string(m, n) : "<none>";
  if (m) BufFree(&m);
  return s;
}

// Goes through the settings table rather than writing the variable. The digit at the end of the
// per-area file names follows this value.
void SetUserArea(int area) { global_settings[GS_AREA]->SetValue(area, 0); }

// Leaves settings_dirty, wp_changed and voc_changed as they are, so a test that depends on those
// must set them itself.
void ClearAllDirty() {
  for (int* f : {&pct_area_dirty, &spell_area_dirty, &dict_area_dirty, &ir_area_dirty, &page_area_dirty,
                 &act_area_dirty, &tables_dirty, &area_name_dirty, &it_dirty})
    *f = 0;
}

// Every file under the root with its bytes, by path relative to it.
std::map<std::string, std::string> Tree(const testenv::TempDataRoot& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root.path())) {
    std::string rel = fs::relative(e.path(), root.path()).string();
    // The transcript lies under the same root and grows with each box shown. Counting it would
    // make two otherwise equal trees differ.
    if (e.is_regular_file() && rel != "transcript.txt") out[rel] = root.Read(rel);
  }
  return out;
}

// Gives each test its own data root, an empty database, factory settings and user area 1. The
// flags and lists behind the code under test are globals of the process, so SetUp puts them in a
// known state instead of relying on the test before.
class VocFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDatabase(1);
    SetFactoryDefaults(0);
    SetUserArea(1);
    settings_dirty = 0;
    startup_flag = 0;  // boxes show at once
    // Noted write failures and held files outlive a data root. Left over from another test, they
    // would spoil the failure counts here or stop a save of a file with the same name.
    ClearWriteFailures();
    ForgetHeldFiles();
    plat::OpenTranscript(root.Host("transcript.txt"));
  }
  void TearDown() override {
    // The transcript file is inside root, which is destroyed after TearDown, so it is closed
    // first.
    plat::CloseTranscript();
    FreeDatabase();
    startup_flag = 1;
  }
  std::string Transcript() { return root.Read("transcript.txt"); }
  // The boxes shown since the last call.
  std::string Boxes() {
    // seen_ is the transcript length at the last call, so each call returns what was added since.
    // Tests also call this and drop the result, to discard boxes from their preparation.
    std::string t = Transcript(), seen = t.substr(seen_);
    seen_ = t.size();
    return seen;
  }
  size_t seen_ = 0;
  // A small vocabulary in every area with a file, the tables and a name.
  void Populate() {
    Store(PCT_AREA, {1}, "hello ", "HOUSE", "Home");
    Store(PCT_AREA, {1, 2, 3}, "a longer sentence");
    // A message of 3000 bytes gives a record whose size needs both bytes of its size field.
    Store(PCT_AREA, {9, 127}, std::string(3000, 'x'));
    Store(SPELL_AREA, {0, 0x12}, "letter");
    Store(DICT_AREA, Key{'w', 'o', 'r', 'd'}, "wurd");
    // The length is given because these are raw bytes, not text.
    Store(IR_AREA, {1, 2}, std::string("\x01\x02\x03", 3));
    Store(PAGE_AREA, {0x40, 4, 0}, "page four");
    Store(PAGE_AREA, {4, 0, 0x11}, "key");
    uint8_t pp[2] = {5, 1};
    Key act{1, 0, 0, 2};
    StoreMessage(ACT_AREA, act.data(), 4, "act", 3, "PIC", "lab", 1, 9, pp, 2);
    for (int i = 0; i < N_KEYTAB; i++) {
      keytab[i].icon = static_cast<uint8_t>(i);
      // Every seventh key, from 0 on, is a letter key; the rest carry the icon with their own
      // number. The round trip test repeats this rule to work out which icons get a location.
      keytab[i].func = i % 7 == 0 ? KEY_FN_LETTER : KEY_FN_ICON;
      std::snprintf(keytab[i].label, sizeof keytab[i].label, "k%d", i);
      // Eight characters are copied without the terminating zero that strcpy would add.
      std::memcpy(keytab[i].picture, "PICTURE8", 8);
      keytab[i].color = static_cast<uint8_t>(i % 32);
    }
    for (int i = 0; i < N_ICONTAB; i++) {
      std::snprintf(icontab[i].name, sizeof icontab[i].name, "ICON_%d", i + 1);
      std::strcpy(icontab[i].picture, "TEXTICON");
      // One location for all icons, so that after a load a rebuilt location can be told from one
      // merely read back.
      icontab[i].location = 0x6B;
      icontab[i].spare = static_cast<uint8_t>(i);
    }
    std::strcpy(area_name, "Kitchen");
    // Changes one value in each of two different status records, so a load that mixed up the
    // records or fell back to factory values would be noticed.
    status.set_volume(7);
    settings2.set_raw(8, 3);
  }
  testenv::TempDataRoot root;
  testenv::ErrorSpy errors;
};

// Pins the file format down to single bytes, so that a change to the layout fails here even if
// saving and loading still agree with each other.
TEST_F(VocFilesTest, AreaFilesAreTheMarkerAndTheAreaBytes) {
  ASSERT_EQ(1, SaveArea(PCT_AREA));
  EXPECT_EQ("DB1", root.Read("VOC/PICTOLEX.1"));
  Store(PCT_AREA, {5}, "hello");
  ASSERT_EQ(1, SaveArea(PCT_AREA));
  std::string area = AreaImage(PCT_AREA);
  // The six closing bytes are not written, which is why an empty area's file is just the marker.
  EXPECT_EQ("DB1" + area.substr(0, area.size() - 6), root.Read("VOC/PICTOLEX.1"));
  // After the marker come the block start 0x80 and the key byte 5, then the block length 15, low
  // byte first: 2 + 4 header bytes and a record of 9. The record's size word is 9 with the top bit
  // set, which marks the last record of the block. The literal's length, 18, is passed because it
  // contains zeros.
  EXPECT_EQ(std::string("DB1\x80\x05\x0F\0\0\0\x09\x80\x0C\0hello", 18), root.Read("VOC/PICTOLEX.1"));
  // Shared areas have no digit; the others take the current user area's.
  SetUserArea(3);
  ASSERT_EQ(1, SaveArea(IR_AREA));
  ASSERT_EQ(1, SaveArea(ACT_AREA));
  EXPECT_TRUE(root.Exists("VOC/IR"));
  EXPECT_TRUE(root.Exists("VOC/ACT.3"));
  // The tools area has no file. Asking to save it is an error of the program, so it is reported
  // through the error spy as well as by the result.
  EXPECT_EQ(0, SaveArea(TOOLS_AREA));
  EXPECT_TRUE(errors.Saw("FALSE"));
}

// Saves a filled area, wipes memory, loads and compares, then saves once more and compares the
// files. The second save catches a value that loads wrongly in a way the comparisons in memory
// miss.
TEST_F(VocFilesTest, SaveAndLoadRoundTripByteForByte) {
  SetUserArea(2);
  Populate();
  std::map<int, std::string> areas;
  for (int a : {1, 2, 3, 4, 6, 7}) areas[a] = AreaImage(a);
  KeyTabSTRUCT keys[N_KEYTAB];
  IconTabSTRUCT icons[N_ICONTAB];
  std::memcpy(keys, keytab, sizeof keys);
  std::memcpy(icons, icontab, sizeof icons);
  StatusSTRUCT st = status, s2 = settings2;
  MarkAllDirty();
  ASSERT_EQ(1, SaveChanges(0, 0));
  auto files = Tree(root);
  EXPECT_EQ(STATUS_FILE_SIZE, static_cast<int>(files["VOC/STATUS.2"].size()));
  EXPECT_EQ(2352u, files["VOC/KEYTAB.2"].size());
  EXPECT_EQ(2688u, files["VOC/ICONTAB.2"].size());
  EXPECT_EQ("Kitchen", files["VOC/AREA.2"]);

  // Everything the load should bring back is cleared first. Otherwise a load that did nothing
  // would pass, since the old values would still be there.
  InitDatabase(0);
  std::memset(keytab, 0, sizeof keytab);
  std::memset(icontab, 0, sizeof icontab);
  SetFactoryDefaults(0);
  area_name[0] = 0;
  ASSERT_EQ(1, LoadVocabulary(nullptr, 1));
  for (int a : {1, 2, 3, 4, 6, 7}) EXPECT_EQ(areas[a], AreaImage(a)) << "area " << a;
  EXPECT_EQ(0, std::memcmp(keys, keytab, sizeof keys));
  // Locations are rebuilt from the overlay's icon keys.
  int rows, cols;
  GetOverlayRowsCols(status.locations(), &rows, &cols);
  for (int i = 0; i < N_ICONTAB; i++) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(icons[i].name, icontab[i].name);
    EXPECT_EQ(icons[i].spare, icontab[i].spare);
    // A key number holds the row in its high four bits and the column in the low four: 0x23 is row
    // 2, column 3.
    int r = i >> 4, c = i & 15;
    // In layouts 1 and 5 row 0 is the activity row, whose keys give no icon a location.
    bool first_row_skipped = status.locations() == 1 || status.locations() == 5;
    // An icon is placed if its key lies inside the layout, outside the activity row, and is an
    // icon key. Key i carries icon i, so the location is i itself. Key 0x12 is 18 and no multiple
    // of 7, so it counts; key 0x15 is 21, a letter key, and icon 21 keeps the 0x6B from the file.
    bool on = r < rows && c < cols && !(first_row_skipped && r == 0) && i % 7 != 0 && i < N_KEYTAB;
    EXPECT_EQ(on ? i : 0x6B, icontab[i].location);
  }
  EXPECT_EQ(0, std::memcmp(st.bytes(), status.bytes(), STATUS_SIZE));
  EXPECT_EQ(0, std::memcmp(s2.bytes(), settings2.bytes(), STATUS_SIZE));
  EXPECT_STREQ("Kitchen", area_name);
  EXPECT_EQ("hello ", Message(PCT_AREA, {1}));
  // Memory and files agree after a load, so nothing is left to write.
  for (int* f : {&pct_area_dirty, &spell_area_dirty, &dict_area_dirty, &ir_area_dirty, &page_area_dirty,
                 &act_area_dirty})
    EXPECT_EQ(0, *f);

  // Saved again, every file comes out the same.
  MarkAllDirty();
  // The load rebuilt the locations, and they are part of ICONTAB. Without the old ones put back,
  // that file would differ from the first save.
  for (int i = 0; i < N_ICONTAB; i++) icontab[i].location = icons[i].location;
  ASSERT_EQ(1, SaveChanges(1, 0));
  EXPECT_EQ(files, Tree(root));
  EXPECT_TRUE(errors.reports().empty()) << errors.reports().front().expression;
}

// The test marks nothing but the settings and passes 1 as the first argument, yet expects the
// area's nine files, the two shared ones and the INI file.
TEST_F(VocFilesTest, SaveChangesWritesEveryFileOfTheArea) {
  SetUserArea(4);
  settings_dirty = 1;
  ASSERT_EQ(1, SaveChanges(1, 0));
  std::set<std::string> names;
  for (auto& [path, bytes] : Tree(root)) names.insert(path);
  // DECTALK and IR carry no digit because all user areas share them. TY.INI is there because
  // settings_dirty is set.
  EXPECT_EQ((std::set<std::string>{"VOC/PICTOLEX.4", "VOC/SPELL.4", "VOC/PAGE.4", "VOC/ACT.4", "VOC/DECTALK",
                                   "VOC/IR", "VOC/ICONTAB.4", "VOC/KEYTAB.4", "VOC/AREA.4", "VOC/TUTOR.4",
                                   "VOC/STATUS.4", "VOC/TY.INI"}),
            names);
  EXPECT_EQ(0, settings_dirty);
  for (const char* f : {"VOC/PICTOLEX.4", "VOC/SPELL.4", "VOC/PAGE.4", "VOC/ACT.4", "VOC/DECTALK", "VOC/IR"})
    EXPECT_EQ("DB1", root.Read(f)) << f;
  // Files are written under a temporary name first. One left behind would mean a write that was
  // never completed or cleaned up.
  for (auto& e : fs::recursive_directory_iterator(root.path()))
    EXPECT_EQ(std::string::npos, e.path().string().find(".tmp")) << "no temporary file is left";
}

// Sets one flag at a time and checks which files appear, so a flag tied to the wrong file shows up
// as one name missing and another too many.
TEST_F(VocFilesTest, OnlyDirtyFilesAreWrittenAndTheFlagsCleared) {
  struct Case {
    int* flag;
    std::set<std::string> files;  // besides the status file
    bool progress;                // a save with progress shows the wait window
  } cases[] = {
      {&pct_area_dirty, {"VOC/PICTOLEX.1"}, true},
      {&spell_area_dirty, {"VOC/SPELL.1"}, true},
      {&page_area_dirty, {"VOC/PAGE.1"}, false},
      {&act_area_dirty, {"VOC/ACT.1"}, false},
      {&dict_area_dirty, {"VOC/DECTALK"}, true},
      {&ir_area_dirty, {"VOC/IR"}, true},
      {&tables_dirty, {"VOC/ICONTAB.1", "VOC/KEYTAB.1"}, true},
      {&area_name_dirty, {"VOC/AREA.1"}, false},
      {&it_dirty, {"VOC/TUTOR.1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.files.begin());
    // With the folder gone, whatever is found after the save was written by it. This also shows
    // that a save makes the folder itself.
    fs::remove_all(root.Host("VOC"));
    *c.flag = 1;
    EXPECT_EQ(c.progress, bSaveShowsProgress());
    ASSERT_EQ(1, SaveChanges(0, 1));
    EXPECT_EQ(0, *c.flag);
    // The flag was the sole reason for the wait window, so once it is cleared the answer must be
    // no.
    EXPECT_FALSE(bSaveShowsProgress());
    std::set<std::string> names, want = c.files;
    for (auto& [path, bytes] : Tree(root)) names.insert(path);
    // The status file is expected in each case, whichever flag was set.
    want.insert("VOC/STATUS.1");
    EXPECT_EQ(want, names);
  }
  // A changed word list is enough for the wait window, with all the flags above cleared.
  wp_changed = 1;
  EXPECT_TRUE(bSaveShowsProgress());
}

// Files of area 1 that the load must refuse or take, each without a hang, a
// crash or a read past the heap. A refused file is named in one box and kept
// aside; the next save writes the area afresh beside it.
TEST_F(VocFilesTest, CorruptAreaFilesAreToldAboutAndKeptAside) {
  // Two records whose keys both begin with 2, so the prefix search further down finds both when
  // the file is loaded whole.
  Store(PCT_AREA, {2}, "good");
  Store(PCT_AREA, {2, 1}, "also good");
  ASSERT_EQ(1, SaveArea(PCT_AREA));
  const std::string good = root.Read("VOC/PICTOLEX.1");
  // Overwrites bytes in place and keeps the file's length, so just the field under test is wrong.
  // Offset 5 is the block length, after three marker and two block start bytes; offset 9 is the
  // size word of the first record.
  auto with = [&](size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  // The transcript writes a backslash in a box text as two, so the literal needs four for each one
  // in the path.
  const char kDamaged[] =
      "box \"VOC\\\\PICTOLEX.1 is damaged and kept as PICTOLEX.1.bad. Its icon sequences are not loaded.\" [OK]";
  struct Case {
    const char* what;
    std::string file;
    int loaded;          // LoadArea's result
    size_t records;      // what the area holds afterwards
    bool kept;           // the file is kept as PICTOLEX.1.bad
    const char* told;    // the box, "" none
  } cases[] = {
      {"sound", good, 1, 2, false, ""},
      {"empty area", "DB1", 1, 0, false, ""},
      {"any third byte", "DBx" + good.substr(3), 1, 2, false, ""},
      {"two bytes", "DB", 1, 0, false, ""},
      {"zero length", "", 0, 0, false,
       "box \"VOC\\\\PICTOLEX.1 is empty. Its icon sequences are not loaded.\" [OK]"},
      {"bad marker", "XB1" + good.substr(3), 0, 0, true, kDamaged},
      {"truncated", good.substr(0, good.size() - 3), 0, 0, true, kDamaged},
      {"only a header", good.substr(0, 9), 0, 0, true, kDamaged},
      {"block length 0", with(5, std::string(4, '\0')), 0, 0, true, kDamaged},
      {"huge block length", with(5, "\xFF\xFF\xFF\x7F"), 0, 0, true, kDamaged},
      {"record size 0", with(9, std::string("\0\0", 2)), 0, 0, true, kDamaged},
      {"trailing garbage", good + "\x80", 0, 0, true, kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitDatabase(0);
    errors.Clear();
    fs::remove(root.Host("VOC/PICTOLEX.1.bad"));
    root.Write("VOC/PICTOLEX.1", c.file);
    // Drops boxes still unread from the case before, so those seen below come from this load.
    Boxes();
    // Set beforehand so that both outcomes can be checked: a good load must clear it, a refused
    // one must leave it set for the next save.
    pct_area_dirty = 1;
    EXPECT_EQ(c.loaded, LoadArea(PCT_AREA, 1));
    EXPECT_EQ(c.loaded ? 0 : 1, pct_area_dirty) << "a refused file is written afresh";
    // A refused file must leave a well-formed empty area, not the part that was read before the
    // fault was found.
    EXPECT_EQ(1, CheckDatabase());
    EXPECT_EQ(mem_used, EndOfDB - PctAreaStart);
    int n = 0;
    uint8_t key[DB_MAX_KEY];
    int len;
    // Starts a search for keys beginning with 2, which NextPrefixMatch then steps through. The key
    // {2} itself counts as a match, so the sound file gives 2.
    PredictNextIcons(Key{2}.data(), 1, nullptr, PCT_AREA);
    while (NextPrefixMatch(Key{2}.data(), 1, key, &len) == 1) n++;
    EXPECT_EQ(c.records, static_cast<size_t>(n));
    std::string seen = Boxes();
    if (*c.told) {
      EXPECT_NE(std::string::npos, seen.find(c.told)) << seen;
    } else {
      EXPECT_TRUE(seen.empty()) << seen;
    }
    EXPECT_TRUE(errors.reports().empty()) << errors.reports().front().expression;
    // The empty file is refused but not kept, as it holds no bytes worth keeping.
    EXPECT_EQ(c.kept, root.Exists("VOC/PICTOLEX.1.bad"));
    if (c.kept) {
      EXPECT_EQ(c.file, root.Read("VOC/PICTOLEX.1.bad"));
    }

    // A change and a save: the area is written, the kept bytes stay.
    Store(PCT_AREA, {7}, "new");
    // The new record marks the area as changed, and the save must write it although the file on
    // disk was just refused.
    EXPECT_EQ(1, SaveChanges(0, 0));
    EXPECT_EQ(0, pct_area_dirty);
    EXPECT_EQ("new", Message(PCT_AREA, {7}));
    if (c.kept) {
      EXPECT_EQ(c.file, root.Read("VOC/PICTOLEX.1.bad"));
    }
  }
  // A kept copy is never replaced: the next one takes the next name.
  root.Write("VOC/PICTOLEX.1", "XB1");
  // The last damaged case of the loop left its copy under .bad, so this one must go to .bad2.
  InitDatabase(0);
  EXPECT_EQ(0, LoadArea(PCT_AREA, 1));
  EXPECT_EQ("XB1", root.Read("VOC/PICTOLEX.1.bad2"));
  EXPECT_NE(std::string::npos, Boxes().find("kept as PICTOLEX.1.bad2."));
}

// Tests both sides of the limit. The largest file that fits has IRDB_MAX_MEM - 3 bytes: the heap
// less the six closing bytes, plus the three of the marker.
TEST_F(VocFilesTest, AFileTooLargeForTheHeapIsRefused) {
  root.Write("VOC/IR", "");
  // The file is grown with zeros, so its marker is wrong too. The box must still say it is too
  // large, which shows that the size is judged before the content.
  fs::resize_file(root.Host("VOC/IR"), IRDB_MAX_MEM + 4);
  EXPECT_EQ(0, LoadArea(IR_AREA, 1));
  EXPECT_NE(std::string::npos,
            Boxes().find("box \"VOC\\\\IR is too large for the device and kept as IR.bad. Its infrared codes are not "
                         "loaded.\" [OK]"));
  // Six bytes are an empty area: the closing bytes alone.
  EXPECT_EQ(6, AreaSize(IR_AREA));
  EXPECT_EQ(static_cast<uintmax_t>(IRDB_MAX_MEM + 4), fs::file_size(root.Host("VOC/IR.bad")));
  EXPECT_FALSE(root.Exists("VOC/IR"));
  // A file that fills the heap exactly loads: one block of records of at most
  // 30000 bytes with increasing two-byte key tails.
  const int room = IRDB_MAX_MEM - 6;
  std::string area;
  area += std::string("\x80\x01", 2);
  // The block length, low byte first. It counts the whole block, its own six header bytes
  // included, which is why it equals room.
  for (int i = 0; i < 4; i++) area += static_cast<char>((room >> (8 * i)) & 0xFF);
  int left = room - 6;
  for (int i = 0; left > 0; i++) {
    // Up to 30020 remaining bytes go into one last record. With 30003 left, a record of 30000
    // would leave 3, fewer than the six bytes a record needs before its message.
    int size = left > 30000 + 20 ? 30000 : left;
    left -= size;
    // The top bit marks the last record of the block. Sizes stay below 0x8000, so the two never
    // collide.
    int w = size | (left == 0 ? 0x8000 : 0);
    // Six bytes before the message: the size word, a zero, the tail length 2 and the two tail
    // bytes, of which the second counts up to keep the keys in order. The size includes these six.
    area += {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8), 0, 2, 0, static_cast<char>(i)};
    area += std::string(size - 6, 'i');
  }
  ASSERT_EQ(static_cast<size_t>(room), area.size());
  root.Write("VOC/IR", "DB1" + area);
  EXPECT_EQ(1, LoadArea(IR_AREA, 1));
  EXPECT_EQ(IRDB_MAX_MEM, ir_mem_used);
  EXPECT_EQ("", Boxes());
}

// Makes one of two changed files impossible to write and checks that neither goes in, then clears
// the obstacle and saves again with the same flags.
TEST_F(VocFilesTest, AFailedWriteKeepsTheFlagAndTheOldFileAndNamesIt) {
  Store(PCT_AREA, {1}, "one");
  Store(SPELL_AREA, {1}, "two");
  // A folder that isn't empty can't be replaced by renaming a file onto it, so the write fails
  // with EISDIR even for a user whom file permissions would not stop.
  fs::create_directories(root.Host("VOC/PICTOLEX.1/in-the-way"));
  EXPECT_EQ(0, SaveChanges(0, 0));
  EXPECT_TRUE(errors.reports().empty()) << "a file, not the program, failed";
  EXPECT_EQ(1, WriteFailureCount());
  // The reason is taken from strerror, so the expected text follows the wording of the C library
  // in use.
  EXPECT_EQ("Could not write VOC\\PICTOLEX.1: " + std::string(std::strerror(EISDIR)) + ".", WriteFailureText());
  EXPECT_EQ(1, pct_area_dirty);
  EXPECT_EQ(1, spell_area_dirty) << "a save is all or nothing: the others are written with it";
  EXPECT_FALSE(root.Exists("VOC/SPELL.1"));
  EXPECT_FALSE(root.Exists("VOC/STATUS.1"));
  fs::remove_all(root.Host("VOC/PICTOLEX.1"));
  ClearWriteFailures();
  // The flags survived the failure, so the second try needs no new change to know what to write.
  EXPECT_EQ(1, SaveChanges(0, 0));
  EXPECT_EQ(0, pct_area_dirty);
  EXPECT_EQ(0, WriteFailureCount());
  EXPECT_TRUE(root.Exists("VOC/PICTOLEX.1"));
}

// A word chosen from the strip changes the dictionary's counts and recency
// lists: that alone asks for no save, the next save of another change writes
// both files with it (and keeps them to write when it fails), and so does the
// save at power off, which writes whatever changed.
TEST_F(VocFilesTest, WordsUsedAreWrittenWithTheNextSaveNotAtEachUse) {
  InitWpDictionary(0);
  for (const char* w : {"help", "hello", "here", "walk"}) ASSERT_GT(WpAddWord(w, MakeWpHeader(0, 0, 0, 7)), 0);
  ASSERT_EQ(1, SaveChanges(0, 0));
  const std::string dict = root.Read("VOC/WP_DICT"), rec = root.Read("VOC/WP_REC");
  ASSERT_EQ(static_cast<size_t>(TOTAL_RECENCY_LIST_SIZE), rec.size());
  // Reads the dictionary in memory at the time of the call, so it can be compared with the files
  // before and after each step.
  auto image = [] { return std::string(reinterpret_cast<const char*>(wp_user_entries), wp_mem_used); };
  auto lists = [] { return std::string(reinterpret_cast<const char*>(recency_lists), TOTAL_RECENCY_LIST_SIZE); };

  WpTouchWord(WpFindWord("here"));
  EXPECT_FALSE(bUnsavedChanges()) << "a use alone is no change to save";
  // Makes sure the use really changed the memory. If it did not, the later comparisons with the
  // files would prove nothing.
  ASSERT_NE(dict, image());
  ASSERT_NE(rec, lists());

  // Another change's save fails: the use stays to be written, the files as they were.
  Store(PCT_AREA, {1}, "one");
  EXPECT_TRUE(bUnsavedChanges());
  fs::create_directories(root.Host("VOC/PICTOLEX.1/in-the-way"));
  EXPECT_EQ(0, SaveChanges(0, 0));
  // Still set after the failed save. If it were cleared here, the counts would be lost, since a
  // use alone never asks for a save.
  EXPECT_EQ(1, wp_used);
  EXPECT_EQ(dict, root.Read("VOC/WP_DICT"));
  EXPECT_EQ(rec, root.Read("VOC/WP_REC"));
  fs::remove_all(root.Host("VOC/PICTOLEX.1"));
  ClearWriteFailures();
  EXPECT_EQ(1, SaveChanges(0, 0));
  EXPECT_EQ(image(), root.Read("VOC/WP_DICT"));
  EXPECT_EQ(lists(), root.Read("VOC/WP_REC"));

  // A use, then the save at power off with nothing else changed.
  WpTouchWord(WpFindWord("walk"));
  EXPECT_FALSE(bUnsavedChanges());
  // SaveChanges writes the used words although bUnsavedChanges said no: the latter decides whether
  // a save is asked for, not what one writes.
  EXPECT_EQ(1, SaveChanges(0, 0));
  EXPECT_EQ(0, wp_used);
  EXPECT_EQ(image(), root.Read("VOC/WP_DICT"));
  EXPECT_EQ(lists(), root.Read("VOC/WP_REC"));
  // Emptied first, so that the recency checked below can come from nothing but the two files.
  InitWpDictionary(0);
  ASSERT_EQ(1, LoadWpDictionary(nullptr));
  WpHeader walk;
  ASSERT_EQ(1, WpGetWord(WpFindWord("walk"), &walk, nullptr));
  EXPECT_EQ(1, bWpRecent(walk));
  EXPECT_EQ("", Boxes());
  // TearDown frees the database but not the word dictionary, so the test does it here.
  FreeWpDictionary();
}

// A damaged file that could not be moved aside is held: no save replaces it.
TEST_F(VocFilesTest, AHeldFileIsMovedBeforeItIsWrittenOver) {
  root.Write("VOC/KEYTAB.1", "short");
  fs::create_directories(root.Host("VOC/KEYTAB.1.bad"));  // every kept name taken
  // Together with the plain .bad this takes 99 names, up to .bad99.
  for (int i = 2; i < 100; i++) fs::create_directories(root.Host("VOC/KEYTAB.1.bad" + std::to_string(i)));
  EXPECT_EQ(0, LoadKeyTab(1));
  EXPECT_NE(std::string::npos,
            Boxes().find("box \"VOC\\\\KEYTAB.1 is damaged. The device starts with the factory key table.\""));
  EXPECT_TRUE(bFileHeld("VOC\\KEYTAB.1"));
  // The refused table is to be written afresh, but the save must fail rather than replace the one
  // copy of the user's bytes.
  EXPECT_EQ(0, SaveChanges(0, 0));
  EXPECT_EQ("short", root.Read("VOC/KEYTAB.1"));
  EXPECT_NE(std::string::npos, WriteFailureText().find("Could not write VOC\\KEYTAB.1"));
  // Frees one name in the middle. The next save then moves the held file there and writes the new
  // table in its place.
  fs::remove_all(root.Host("VOC/KEYTAB.1.bad7"));
  ClearWriteFailures();
  EXPECT_EQ(1, SaveChanges(0, 0));
  EXPECT_EQ("short", root.Read("VOC/KEYTAB.1.bad7"));
  EXPECT_EQ(2352u, root.Read("VOC/KEYTAB.1").size());
  EXPECT_FALSE(bFileHeld("VOC\\KEYTAB.1"));
}

// Damages the area in memory instead of on disk. The save must not put it over a good file, but
// status and settings don't depend on the database and are still written.
TEST_F(VocFilesTest, ACorruptDatabaseSavesOnlyStatusAndSettings) {
  Store(PCT_AREA, {1}, "one");
  // In memory there is no marker, so the block length starts at offset 2. This block is 13 bytes
  // long, so clearing the low byte makes the whole length 0.
  PctAreaStart[2] = 0;  // block length 0
  settings_dirty = 1;
  EXPECT_EQ(0, SaveChanges(0, 1));
  EXPECT_NE(std::string::npos, Transcript().find("DATABASE IS CORRUPT! CHANGES WILL NOT BE SAVED!"));
  EXPECT_FALSE(root.Exists("VOC/PICTOLEX.1"));
  EXPECT_TRUE(root.Exists("VOC/STATUS.1"));
  EXPECT_TRUE(root.Exists("VOC/TY.INI"));
  // The change was not written, so it stays marked.
  EXPECT_EQ(1, pct_area_dirty);
}

// Starts with a load that finds no file, which gives 0 and no error report. Then a saved area
// loses its status file alone, and the rest of it must still load.
TEST_F(VocFilesTest, AMissingStatusFileAloneKeepsTheAreaFiles) {
  // A new area: no file at all.
  EXPECT_EQ(0, LoadVocabulary(nullptr, 1));
  EXPECT_TRUE(errors.reports().empty());

  Populate();
  MarkAllDirty();
  ASSERT_EQ(1, SaveChanges(0, 0));
  std::string pictolex = root.Read("VOC/PICTOLEX.1");
  fs::remove(root.Host("VOC/STATUS.1"));
  InitDatabase(0);
  // Set to something other than what was saved, so that neither this value nor the saved one can
  // pass for the factory record below.
  status.set_volume(1);
  Boxes();
  ASSERT_EQ(1, LoadVocabulary(nullptr, 1));
  EXPECT_EQ("box \"VOC\\\\STATUS.1 is missing. The device starts with factory settings.\" [OK] -> ok (default)\n",
            Boxes())
      << "the missing file is told, and only that one";
  EXPECT_TRUE(errors.reports().empty());
  EXPECT_EQ("hello ", Message(PCT_AREA, {1}));
  EXPECT_EQ("wurd", Message(DICT_AREA, Key{'w', 'o', 'r', 'd'}));
  // Keeps the record the load left, then builds the factory one in its place to compare the two.
  StatusSTRUCT factory = status;
  SetFactoryDefaults(0);
  EXPECT_EQ(0, std::memcmp(factory.bytes(), status.bytes(), STATUS_SIZE)) << "factory settings";
  MarkAllDirty();
  ASSERT_EQ(1, SaveChanges(0, 0));
  // The area went through a load and a save without its status file and must come out byte for
  // byte as it was.
  EXPECT_EQ(pictolex, root.Read("VOC/PICTOLEX.1"));
  EXPECT_TRUE(root.Exists("VOC/STATUS.1"));
}

// An area with no file of its own beside the shared files (the INI names an
// area never saved) is new: factory settings, the shared files, no box, and
// everything written by the next save.
TEST_F(VocFilesTest, ANewAreaBesideTheSharedFilesStartsQuietly) {
  Populate();
  MarkAllDirty();
  ASSERT_EQ(1, SaveChanges(0, 0));
  InitDatabase(0);
  SetUserArea(2);
  Boxes();
  // The flags must come from the load: pct_area_dirty is expected to be set below because area 2
  // has no files yet.
  ClearAllDirty();
  ASSERT_EQ(1, LoadVocabulary(nullptr, 1));
  EXPECT_EQ("", Boxes());
  EXPECT_TRUE(errors.reports().empty());
  EXPECT_EQ("wurd", Message(DICT_AREA, Key{'w', 'o', 'r', 'd'})) << "the shared files are loaded";
  EXPECT_EQ("<none>", Message(PCT_AREA, {1}));
  // An area without a name file gets a name made from its number.
  EXPECT_STREQ("Area 2", area_name);
  EXPECT_EQ(1, pct_area_dirty);
  ASSERT_EQ(1, SaveChanges(0, 0));
  for (const char* f : {"VOC/PICTOLEX.2", "VOC/STATUS.2", "VOC/KEYTAB.2", "VOC/ICONTAB.2", "VOC/AREA.2"})
    EXPECT_TRUE(root.Exists(f)) << f;
}

// A status record is taken only with its magic and fields in range; in place
// of any other the factory record, with one box and the file kept aside.
TEST_F(VocFilesTest, DamagedStatusFilesGiveFactoryRecords) {
  SetFactoryDefaults(0);
  const StatusSTRUCT factory = status;
  StatusSTRUCT mine = factory;
  // One change from the factory record, so a record taken from the file can be told from one that
  // was replaced.
  mine.set_volume(3);
  std::string record(reinterpret_cast<const char*>(mine.bytes()), STATUS_SIZE);
  StatusSTRUCT wild = mine;
  // Two fields out of range with the magic left intact, so the record can be refused for its
  // fields alone.
  wild.set_locations(0);
  wild.set_technique(15);
  std::string wild_record(reinterpret_cast<const char*>(wild.bytes()), STATUS_SIZE);
  std::string no_magic = record;
  // Changing the first byte breaks the magic and leaves the other fields good.
  no_magic[0] = 0x5A;
  std::string random(STATUS_FILE_SIZE, '\0');
  // A fixed formula instead of a random source, so each run sees the same bytes: 13, then 7932 %
  // 251 = 151, and so on.
  for (size_t i = 0; i < random.size(); i++) random[i] = static_cast<char>((i * 7919 + 13) % 251);
  const std::string kKept = "VOC\\\\STATUS.1 is damaged and kept as STATUS.1.bad. ";
  struct Case {
    const char* what;
    std::string file;
    // In file order: the current settings, then Settings #1 to #3.
    std::vector<bool> taken;  // which of the four records come from the file
    std::string told;         // "" none; the box says which records were kept
  } cases[] = {
      {"sound", record + record + record + record, {true, true, true, true}, ""},
      {"random", random, {false, false, false, false}, kKept + "The device uses factory settings."},
      {"empty", "", {false, false, false, false}, "VOC\\\\STATUS.1 is empty. The device uses factory settings."},
      {"cut inside the first slot",
       record + record.substr(0, 60),
       {true, false, false, false},
       kKept + "The current settings are kept; Settings #1 to #3 are factory settings."},
      {"cut inside the second slot",
       record + record + record.substr(0, 60),
       {true, true, false, false},
       kKept + "Settings #2 and #3 are reset to factory settings; the rest is kept."},
      {"ten times larger",
       record + record + record + record + random + random + random + random + random + random + random + random +
           random,
       {true, true, true, true},
       kKept + "The current settings and Settings #1 to #3 are kept."},
      {"a slot without its magic",
       record + no_magic + record + record,
       {true, false, true, true},
       kKept + "Settings #1 is reset to factory settings; the rest is kept."},
      {"fields out of range",
       wild_record + record + record + record,
       {false, true, true, true},
       kKept + "Settings #1 to #3 are kept; the rest is reset to factory settings."},
      {"only one slot sound",
       wild_record + no_magic + no_magic + record,
       {false, false, false, true},
       kKept + "Settings #3 is kept; the rest is reset to factory settings."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(root.Host("VOC/STATUS.1.bad"));
    root.Write("VOC/STATUS.1", c.file);
    // Blank records, so that what is found afterwards was put there by this load, from the file or
    // as factory values.
    status = settings1 = settings2 = settings3 = StatusSTRUCT{};
    Boxes();
    // The result is 1 even for a damaged file, because factory records stand in for the bad ones
    // and the device can go on.
    ASSERT_EQ(1, LoadStatus(1));
    const StatusSTRUCT* records[4] = {&status, &settings1, &settings2, &settings3};
    for (int i = 0; i < 4; i++) {
      const StatusSTRUCT& want = c.taken[i] ? mine : factory;
      EXPECT_EQ(0, std::memcmp(want.bytes(), records[i]->bytes(), STATUS_SIZE)) << "record " << i;
    }
    std::string seen = Boxes();
    if (!c.told.empty()) {
      EXPECT_NE(std::string::npos, seen.find("box \"" + c.told + "\"")) << seen;
      EXPECT_TRUE(bUnsavedChanges()) << "the next save writes the file afresh";
    } else {
      EXPECT_EQ("", seen);
      // No step of the loop clears the mark for unsaved changes. The sound file, the one case
      // without a box, therefore comes first.
      EXPECT_FALSE(bUnsavedChanges());
    }
    // A file is moved aside exactly when the box names the copy. The empty file is told about but
    // has no copy.
    bool kept = c.told.find("kept as") != std::string::npos;
    EXPECT_EQ(kept, root.Exists("VOC/STATUS.1.bad"));
    if (kept) {
      EXPECT_EQ(c.file, root.Read("VOC/STATUS.1.bad"));
    }
  }
}

TEST_F(VocFilesTest, TableFilesOfAnotherSizeAreToldAbout) {
  // Table files: one of another size is refused and kept; text fields keep a terminator.
  for (size_t size : {size_t{100}, size_t{2353}, size_t{23520}}) {
    SCOPED_TRACE(size);
    fs::remove(root.Host("VOC/KEYTAB.1.bad"));
    root.Write("VOC/KEYTAB.1", std::string(size, 'k'));
    // Cleared so that the 1 expected below comes from this load and not from the round before.
    tables_dirty = 0;
    Boxes();
    EXPECT_EQ(0, LoadKeyTab(1));
    EXPECT_NE(std::string::npos,
              Boxes().find("box \"VOC\\\\KEYTAB.1 is damaged and kept as KEYTAB.1.bad. The device starts with the "
                           "factory key table.\" [OK]"));
    EXPECT_EQ(size, root.Read("VOC/KEYTAB.1.bad").size());
    EXPECT_EQ(1, tables_dirty) << "written afresh by the next save";
  }
  // Of the right size, with labels and names that never end and functions
  // that are no device function: damaged too, the factory tables in their place.
  root.Write("VOC/KEYTAB.2", std::string(2352, 'k'));
  EXPECT_EQ(0, LoadKeyTab(2));
  EXPECT_NE(std::string::npos, Boxes().find("box \"VOC\\\\KEYTAB.2 is damaged."));
  root.Write("VOC/ICONTAB.2", std::string(2688, 'i'));
  EXPECT_EQ(0, LoadIconTab(2));
  EXPECT_NE(std::string::npos, Boxes().find("box \"VOC\\\\ICONTAB.2 is damaged."));
  // Takes the tables as the refused loads left them, before InitBlankOverlay builds the factory
  // ones for comparison. In the other order the check would compare the factory tables with
  // themselves.
  uint8_t keys[N_KEYTAB * KEYTAB_REC_SIZE], icons[N_ICONTAB * ICONTAB_REC_SIZE];
  PackKeyTab(keys);
  PackIconTab(icons);
  InitBlankOverlay();
  uint8_t factory_keys[sizeof keys], factory_icons[sizeof icons];
  PackKeyTab(factory_keys);
  PackIconTab(factory_icons);
  EXPECT_EQ(0, std::memcmp(keys, factory_keys, sizeof keys));
  EXPECT_EQ(0, std::memcmp(icons, factory_icons, sizeof icons));
  Boxes();
  // Unlike an area that was never saved, a table asked for by itself and not found is told about.
  EXPECT_EQ(0, LoadIconTab(5));
  EXPECT_NE(std::string::npos,
            Boxes().find("box \"VOC\\\\ICONTAB.5 is missing. The device starts with the factory icon table.\""));
  EXPECT_TRUE(errors.reports().empty());
}

// The tables and settings the device ships, and the factory ones as the device
// writes them, load without a correction.
TEST_F(VocFilesTest, ShippedAndFactoryTablesAreSound) {
  for (const char* folder : {"Starter45", "Starter8"}) {
    SCOPED_TRACE(folder);
    std::string dir = std::string(TESSARY_SOURCE_DIR) + "/data/VOC/" + folder + "/";
    std::vector<uint8_t> keys = testenv::ReadBytes(dir + "KEYTAB.1"), icons = testenv::ReadBytes(dir + "ICONTAB.1"),
                         settings = testenv::ReadBytes(dir + "STATUS.1");
    ASSERT_EQ(size_t{N_KEYTAB * KEYTAB_REC_SIZE}, keys.size());
    ASSERT_EQ(size_t{N_ICONTAB * ICONTAB_REC_SIZE}, icons.size());
    ASSERT_EQ(size_t{STATUS_FILE_SIZE}, settings.size());
    for (int i = 0; i < 4; i++) {
      StatusSTRUCT r;
      std::memcpy(r.bytes(), settings.data() + i * STATUS_SIZE, STATUS_SIZE);
      EXPECT_EQ(STATUS_MAGIC, r.magic());
      // A result of 0 means that no field had to be corrected.
      EXPECT_EQ(0, ValidateStatusRecord(r)) << "record " << i;
    }
    EXPECT_EQ(0, UnpackKeyTab(keys.data()));
    EXPECT_EQ(0, UnpackIconTab(icons.data()));
  }
  for (int layout = 1; layout <= 5; layout++) {
    SCOPED_TRACE(layout);
    SetFactoryDefaults(0);
    // Set before InitBlankOverlay, so that the factory tables are built with this layout in the
    // status record.
    status.set_locations(layout);
    InitBlankOverlay();
    StatusSTRUCT r = status;
    EXPECT_EQ(0, ValidateStatusRecord(r));
    uint8_t keys[N_KEYTAB * KEYTAB_REC_SIZE], icons[N_ICONTAB * ICONTAB_REC_SIZE];
    PackKeyTab(keys);
    PackIconTab(icons);
    EXPECT_EQ(0, UnpackKeyTab(keys));
    EXPECT_EQ(0, UnpackIconTab(icons));
  }
}

// Places four keys by hand, one that counts and three that must not, each for a different reason.
// A save and a load then make the device rebuild the locations.
TEST_F(VocFilesTest, IconLocationsSkipTheActivityRowAndForeignIcons) {
  status.set_locations(1);  // 5 x 9, row 0 the activity row
  for (int i = 0; i < N_KEYTAB; i++) keytab[i] = KeyTabSTRUCT{};
  // A mark that no key under test has as its number, so an icon that is not placed can be
  // recognised.
  for (int i = 0; i < N_ICONTAB; i++) icontab[i].location = 0x6E;
  // The high four bits of the index are the row and the low four the column: 0x03 is row 0, column
  // 3, and 0x1A is row 1, column 10, beyond the nine columns 0 to 8.
  keytab[0x03] = {5, KEY_FN_ICON, "", "", 0};     // row 0: not counted
  keytab[0x12] = {6, KEY_FN_ICON, "", "", 0};
  keytab[0x13] = {7, KEY_FN_LETTER, "", "", 0};   // not an icon key
  keytab[0x1A] = {8, KEY_FN_ICON, "", "", 0};     // column 10: outside the layout
  // The remaining keys become letter keys, so that none of them can place icon 5, 6, 7 or 8.
  for (int i = 0; i < N_KEYTAB; i++)
    if (i != 0x03 && i != 0x12 && i != 0x13 && i != 0x1A) keytab[i] = {120, KEY_FN_LETTER, "", "", 0};
  MarkAllDirty();
  ASSERT_EQ(1, SaveChanges(0, 0));
  ASSERT_EQ(1, LoadVocabulary(nullptr, 0));
  EXPECT_EQ(0x6E, icontab[5].location);
  EXPECT_EQ(0x12, icontab[6].location);
  EXPECT_EQ(0x6E, icontab[7].location);
  EXPECT_EQ(0x6E, icontab[8].location);
}

TEST_F(VocFilesTest, AreaNamesAndFileNames) {
  // The name has 29 characters and is cut to the 25 that a name file holds.
  ASSERT_EQ(1, SaveAreaName(3, "A name of thirty characters!!"));
  EXPECT_EQ("A name of thirty characte", root.Read("VOC/AREA.3"));
  char buf[AREA_NAME_LEN + 1];
  ASSERT_EQ(1, LoadAreaName(3, buf));
  EXPECT_STREQ("A name of thirty characte", buf);
  // A name file longer than the field is cut on load too, so the buffer of AREA_NAME_LEN + 1 bytes
  // keeps room for its terminator.
  root.Write("VOC/AREA.4", std::string(40, 'n'));
  ASSERT_EQ(1, LoadAreaName(4, buf));
  EXPECT_EQ(25u, std::strlen(buf));
  EXPECT_EQ(0, LoadAreaName(5, buf));

  EXPECT_STREQ("VOC\\PICTOLEX.X", DbFileName("PICTOLEX.X"));
  ASSERT_EQ(1, SetDbSubdir("Starter.V2"));
  EXPECT_STREQ("VOC\\Starter.V2\\STATUS.X", DbFileName("STATUS.X"));
  // A folder name that is too long is refused and the folder set before is dropped as well, so
  // file names lead to VOC itself again.
  EXPECT_EQ(0, SetDbSubdir("a folder name far too long"));
  EXPECT_TRUE(errors.Saw("strlen(subdir) < sizeof(db_subdir)-1"));
  EXPECT_STREQ("VOC\\STATUS.X", DbFileName("STATUS.X"));
  EXPECT_EQ(0, LoadVocabulary("a folder name far too long", 0));
  // A path that would not fit gives an empty name, not a shortened one that could match another
  // file.
  EXPECT_STREQ("", DbFileName("a-file-name-that-makes-the-path-too-long-for-it"));
  EXPECT_TRUE(errors.Saw("strlen(fname) < sizeof(fname) - 1"));
}

// Builds a predefined vocabulary by saving area 1 and moving its files into a folder, then loads
// it while user area 2 is current.
TEST_F(VocFilesTest, AFolderLoadTakesItsFilesAndCopiesRecordings) {
  // A predefined vocabulary in VOC\Starter with digit 1, whatever the user area.
  SetUserArea(1);
  Store(PCT_AREA, {3, 3}, "from the folder");
  MarkAllDirty();
  ASSERT_EQ(1, SaveChanges(0, 0));
  fs::create_directories(root.Host("VOC/Starter"));
  // Moving rather than copying makes sure the load reads the folder, as VOC no longer has these
  // files.
  for (const char* f : {"PICTOLEX.1", "STATUS.1", "KEYTAB.1", "ICONTAB.1", "AREA.1", "SPELL.1"})
    fs::rename(root.Host(std::string("VOC/") + f), root.Host(std::string("VOC/Starter/") + f));
  root.Write("VOC/Starter/RSP/M0303.WAV", "RIFF");
  root.Write("VOC/Starter/Notebooks/notes.txt", "text");
  root.Write("VOC/Starter/RSP/sub/skipped", "x");

  InitDatabase(0);
  // Differs from the digit in the folder's file names, so the test can tell that files are read
  // with digit 1 while recordings and notebooks go to area 2.
  SetUserArea(2);
  ASSERT_EQ(1, LoadVocabulary("Starter", 0));
  EXPECT_EQ("from the folder", Message(PCT_AREA, {3, 3}));
  EXPECT_EQ("RIFF", root.Read("RSP/2/M0303.WAV"));
  EXPECT_EQ("text", root.Read("Notebooks/2/notes.txt"));
  // Files directly in RSP are copied; a folder inside it is not.
  EXPECT_FALSE(root.Exists("RSP/2/sub"));
  // The folder applies to this one load. If it stayed set, the next save would write into the
  // predefined vocabulary.
  EXPECT_STREQ("", db_subdir);
  // A refused file of the folder is told about and left where it is: no save
  // writes over it.
  root.Write("VOC/Starter/PICTOLEX.1", "garbage");
  InitDatabase(0);
  Boxes();
  // One refused file does not fail the folder load; the others are still taken.
  ASSERT_EQ(1, LoadVocabulary("Starter", 0));
  EXPECT_NE(std::string::npos,
            Boxes().find("box \"VOC\\\\Starter\\\\PICTOLEX.1 is damaged. Its icon sequences are not loaded.\""));
  EXPECT_EQ("garbage", root.Read("VOC/Starter/PICTOLEX.1"));
}

// Starts from a filled area 3, an index file and an area 5 whose file was refused, then checks
// that a full reset leaves the same state in all six areas.
TEST_F(VocFilesTest, ResetAllWritesEveryAreaEmpty) {
  Populate();
  SetUserArea(3);
  MarkAllDirty();
  ASSERT_EQ(1, SaveChanges(0, 0));
  root.Write("VOC/BWSEARCH.3", "index");
  root.Write("VOC/PICTOLEX.5", "unreadable");
  InitDatabase(0);
  ASSERT_EQ(1, LoadVocabulary(nullptr, 1));
  SetUserArea(5);
  InitDatabase(0);
  // The load of area 5 moves its unreadable file aside, so the reset must cope with an area that
  // failed to load.
  LoadVocabulary(nullptr, 0);
  ASSERT_EQ("unreadable", root.Read("VOC/PICTOLEX.5.bad"));

  ResetVocabulary(1);
  // The reset ends in area 1, whichever area was current before; here it was 5.
  EXPECT_EQ(1, user_area);
  EXPECT_FALSE(root.Exists("VOC/BWSEARCH.3"));
  for (int a = 1; a <= 6; a++) {
    SCOPED_TRACE(a);
    for (std::string f : {"PICTOLEX.", "SPELL.", "PAGE.", "ACT."}) EXPECT_EQ("DB1", root.Read("VOC/" + f + std::to_string(a)));
    EXPECT_EQ("Area " + std::to_string(a), root.Read("VOC/AREA." + std::to_string(a)));
    EXPECT_EQ(512u, root.Read("VOC/STATUS." + std::to_string(a)).size());
  }
  EXPECT_EQ("DB1", root.Read("VOC/IR"));
  EXPECT_EQ("DB1", root.Read("VOC/DECTALK"));
  // An empty area still takes its six closing bytes, and 36 is six such areas.
  EXPECT_EQ(36, mem_used);
}

// A reset whose files cannot all be written: a folder in a file's place, a
// held damaged file and a file whose temporary file cannot be made (all three
// noted as not written). Written one by one, the rest goes in: every area and
// the shared files, an open notebook with unsaved text (written into the
// first area reset, then deleted with its notebooks), a search index and
// recordings deleted. Batched, as the device writes it, nothing changes and
// the open notebook stays open with its words, to be saved later. Both name
// the same failures first, from the menu and from a transfer.
TEST_F(VocFilesTest, ResetAllWritesTheSameFilesBatchedAsOneByOne) {
  plat::HeadlessHost host;
  plat::SetHost(&host);
  for (int transfer : {0, 1}) {
    SCOPED_TRACE(transfer);
    // Index 0 is the batched run and index 1 the run that writes one by one, here and in failures.
    testenv::FileTree trees[2];
    std::string failures[2];
    for (int one_by_one : {0, 1}) {
      testenv::TempDataRoot run;
      if (one_by_one) ::setenv("TESSARY_TEST_UNBATCHED", "1", 1);
      InitDatabase(1);
      SetFactoryDefaults(0);
      SetUserArea(4);
      Populate();
      MarkAllDirty();
      ASSERT_EQ(1, SaveChanges(0, 0));
      run.Write("VOC/KEYTAB.4", "short");
      // Takes all 99 kept names, .bad and .bad2 to .bad99, so that the damaged table can't be
      // moved aside and stays held.
      for (int i = 1; i < 100; i++) fs::create_directories(run.Host("VOC/KEYTAB.4.bad" + (i > 1 ? std::to_string(i) : "")));
      ASSERT_EQ(0, LoadKeyTab(4));
      ASSERT_TRUE(bFileHeld("VOC\\KEYTAB.4"));
      // Stands where the temporary file for TUTOR.2 would be made, so this write fails before the
      // real name is touched.
      fs::create_directories(run.Host("VOC/TUTOR.2.tmp~/in-the-way"));
      fs::create_directories(run.Host("VOC/SPELL.5/in-the-way"));
      run.Write("VOC/BWSEARCH.4", "index");
      run.Write("Notebooks/2/diary.txt", "dear diary");
      run.Write("Notebooks/4/open.txt", "open");
      run.Write("RSP/4/M01.WAV", "RIFF");
      ASSERT_EQ(1, OpenNotebook("open"));
      // Typed but not saved, so the notebook in memory differs from its file when the reset
      // begins.
      for (char c : std::string(" and more")) EditorInsertChar(crnt_edit, static_cast<uint8_t>(c));
      // Drops failures from the preparation, so the text compared below comes from the reset
      // alone.
      ClearWriteFailures();
      const testenv::FileTree start = testenv::ReadFileTree(run.path());
      doing_xfr = transfer;
      ResetVocabulary(1);
      doing_xfr = 0;
      ::unsetenv("TESSARY_TEST_UNBATCHED");
      // The batched reset fails as a whole and leaves the notebook open. The other one deletes the
      // notebooks and so must have closed it.
      EXPECT_EQ(NotebookIsOpen(), !one_by_one);
      failures[one_by_one] = WriteFailureText();
      trees[one_by_one] = testenv::ReadFileTree(run.path());
      if (!one_by_one) {
        EXPECT_EQ(testenv::TreeDifferences(start, trees[0]), "") << "nothing of the batch went in";
      }
      // The next run uses the same file names under a new root, where a hold left over from this
      // one would be wrong.
      ForgetHeldFiles();
      FreeDatabase();
    }
    EXPECT_EQ(failures[0], failures[1]);
    EXPECT_EQ(failures[0], "Could not write VOC\\SPELL.5 and 2 more: Is a directory.") << "then KEYTAB.4 and TUTOR.2";
    EXPECT_EQ(trees[1].count("Notebooks/4/open.txt"), 0u);
    EXPECT_EQ(trees[1].count("VOC/BWSEARCH.4"), 0u);
    EXPECT_EQ(trees[1]["VOC/KEYTAB.4"], "short");
    EXPECT_EQ(trees[1]["VOC/AREA.2"], "Area 2");
    EXPECT_EQ(trees[0]["Notebooks/4/open.txt"], "open");
    EXPECT_EQ(trees[0]["RSP/4/M01.WAV"], "RIFF");
  }
  // The host is a local of this test, so the platform must let go of it before it is destroyed.
  plat::SetHost(nullptr);
  // The runs used data roots of their own. The fixture's root and a database are put back for
  // TearDown to work on.
  plat::SetDataRoot(root.path());
  InitDatabase(1);
}

// A flush that fails at the end of the reset: every file written is noted as
// not written, and the device goes back to what its files hold, so that no
// later save writes the reset.
TEST_F(VocFilesTest, ResetAllWhoseFlushFailsIsNotedAndChangesNothing) {
  Populate();
  MarkAllDirty();
  ASSERT_EQ(1, SaveChanges(0, 0));
  const std::string before = root.Read("VOC/PICTOLEX.1");
  ::setenv("TESSARY_TEST_FLUSH_FAIL", "5", 1);
  ResetVocabulary(1);
  ::unsetenv("TESSARY_TEST_FLUSH_FAIL");
  EXPECT_EQ(before, root.Read("VOC/PICTOLEX.1"));
  EXPECT_FALSE(root.Exists("VOC/PICTOLEX.6"));
  // The flush is made to fail with error 5, which is EIO on Linux, and this is the text for it.
  EXPECT_NE(std::string::npos, WriteFailureText().find(": Input/output error.")) << WriteFailureText();
  // Six areas with nine files each make 54, and the shared files come on top of that.
  EXPECT_GT(WriteFailureCount(), 6 * 9);
  for (int* f :
       {&pct_area_dirty, &spell_area_dirty, &page_area_dirty, &act_area_dirty, &tables_dirty, &area_name_dirty})
    EXPECT_EQ(0, *f) << "the areas as their files hold them";
  // Had the reset stayed in memory with its flags set, this save would write it after all.
  ASSERT_EQ(1, SaveChanges(0, 0));
  EXPECT_EQ(before, root.Read("VOC/PICTOLEX.1"));
  EXPECT_FALSE(root.Exists("VOC/PICTOLEX.6"));
}

// Resets the current area alone, in memory: its own areas are emptied, the shared ones keep their
// records, and the flags leave the writing to the next save.
TEST_F(VocFilesTest, ResetOneAreaEmptiesItAndMarksEverything) {
  Populate();
  root.Write("VOC/BWSEARCH.1", "index");
  ResetVocabulary(0);
  for (int a : {PCT_AREA, SPELL_AREA, PAGE_AREA, ACT_AREA}) EXPECT_EQ(6, AreaSize(a)) << a;
  EXPECT_NE(6, AreaSize(DICT_AREA)) << "shared areas stay";
  EXPECT_NE(6, AreaSize(IR_AREA));
  EXPECT_FALSE(root.Exists("VOC/BWSEARCH.1"));
  for (int* f : {&pct_area_dirty, &spell_area_dirty, &page_area_dirty, &act_area_dirty, &dict_area_dirty,
                 &ir_area_dirty, &tables_dirty, &area_name_dirty, &it_dirty, &wp_changed, &voc_changed})
    EXPECT_EQ(1, *f);
}

// Makes the default files by saving them as the user's and moving them into VOC/Default, then
// loads them over other content.
TEST_F(VocFilesTest, DefaultInfraredAndDictionaryComeFromTheDefaultFolder) {
  Store(IR_AREA, {9}, "user");
  Store(DICT_AREA, {'z'}, "user");
  InitDatabase(0);
  Store(IR_AREA, {1}, "default ir");
  Store(DICT_AREA, {'a'}, "default dict");
  ASSERT_EQ(1, SaveArea(IR_AREA));
  ASSERT_EQ(1, SaveArea(DICT_AREA));
  fs::create_directories(root.Host("VOC/Default"));
  fs::rename(root.Host("VOC/IR"), root.Host("VOC/Default/IR"));
  fs::rename(root.Host("VOC/DECTALK"), root.Host("VOC/Default/DECTALK"));
  // This record is not in the default file. It must be gone after the load, which shows that the
  // load replaces the area and does not merge into it.
  Store(IR_AREA, {9}, "user");
  LoadDefaultIrDatabase();
  LoadDefaultDictionary();
  EXPECT_EQ("default ir", Message(IR_AREA, {1}));
  EXPECT_EQ("<none>", Message(IR_AREA, {9}));
  EXPECT_EQ("default dict", Message(DICT_AREA, {'a'}));
  // The content now differs from the user's own file, which the next save has to write, so this
  // load sets the flag where an ordinary one clears it.
  EXPECT_EQ(1, ir_area_dirty);
  EXPECT_EQ(1, dict_area_dirty);
  EXPECT_STREQ("", db_subdir);
}

}  // namespace
