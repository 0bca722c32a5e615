// Loading transfer files: which records each load mode keeps or replaces,
// damaged and unsuitable files refused with the vocabulary as it was, merged
// and page loads renumbering what is taken, named files, the toolbox at
// start-up (the shipped file and its generator) and the fixed page and
// activity sets.
#include "comm/xfrload.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "comm/xfr.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/keydraw.h"
#include "speech/speech.h"
#include "support/testenv.h"
#include "support/xfrrecords.h"
#include "tools/mktoolbox/toolbox_table.h"
#include "vocab/activity.h"
#include "vocab/database.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"
#include "wordpred/dictionary.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Files written as the format defines them (support/xfrrecords.h).

using namespace xfrfile;

const Bytes kUses = {7, 0};
// An activity header's message: shown, one row, no prompt.
const std::string kOneRow("\x01\x01\0", 3);
Bytes ActItem(const std::string& message, const std::string& label = "", int colour = 0) {
  return Item(message, label, "", colour, 0, &kUses);
}

std::string Keyed(char letter, const Bytes& key, const std::string& data) {
  return Rec(letter,
             Cat(Cat({static_cast<uint8_t>(key.size())}, key), Cat({static_cast<uint8_t>(data.size())}, Text(data))));
}

// Page and activity keys as the transfer carries them.
Bytes PageHeaderKey(int page) { return {253, 64, static_cast<uint8_t>(page & 63), static_cast<uint8_t>(page >> 6)}; }
Bytes PageKey(int page, int loc) {
  return {253, static_cast<uint8_t>(page & 63), static_cast<uint8_t>(page >> 6), static_cast<uint8_t>(loc)};
}
Bytes ActHeaderKey(int id) { return {254, 'H', static_cast<uint8_t>(id & 63), static_cast<uint8_t>(id >> 6)}; }
Bytes ActKey(int id, int row, int key) {
  return {254, static_cast<uint8_t>(id & 63), static_cast<uint8_t>(id >> 6), static_cast<uint8_t>(row),
          static_cast<uint8_t>(key)};
}
Bytes Directory(std::initializer_list<int> ids) {
  Bytes d;
  for (int id : ids) d.insert(d.end(), {static_cast<uint8_t>(id & 255), static_cast<uint8_t>(id >> 8)});
  return d;
}

// ---------------------------------------------------------------------------
// The device's vocabulary.

std::string Message(int area, const Bytes& key) {
  char* m = nullptr;
  int n = LookupMessage(area, key.data(), static_cast<int>(key.size()), &m);
  std::string s = n >= 0 && m ? std::string(m, n) : "<none>";
  if (m) BufFree(&m);
  return s;
}

int Store(int area, const Bytes& key, const std::string& msg, const char* label = nullptr, int colour = 0,
          const uint8_t* extra = nullptr, int elen = 0) {
  return StoreMessage(area, key.data(), static_cast<int>(key.size()), msg.data(), static_cast<int>(msg.size()), nullptr,
                      label, 0, colour, extra, elen);
}

std::string AreaImage(int area) {
  return std::string(reinterpret_cast<const char*>(AreaStart(area)), AreaEnd(area) - AreaStart(area));
}

// Every file under the root with its bytes.
std::map<std::string, std::string> Tree(const testenv::TempDataRoot& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root.path())) {
    std::string rel = fs::relative(e.path(), root.path()).string();
    if (e.is_regular_file() && rel.rfind("run", 0) != 0) out[rel] = root.Read(rel);
  }
  return out;
}

std::string Shipped(const std::string& rel) { return std::string(TESSARY_SOURCE_DIR) + "/data/" + rel; }

class XfrLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTimerThread();
    InitDatabase(1);
    SetFactoryDefaults(0);
    global_settings[GS_AREA]->SetValue(1, 0);
    ClearPageArea();
    settings_dirty = 0;
    fs::create_directories(root.Host("run"));
    plat::OpenTranscript(root.Host("run/transcript.txt"));
    xfr_mode = XFR_MODE_PLAIN;
    // The reader's state as a new process has it, whatever ran before.
    xfr_version = xfr_foreign = 0;
  }
  void TearDown() override {
    plat::CloseTranscript();
    FreeXfrBuffers();
    FreeDatabase();
    StopTimerThread();
  }
  std::string Transcript() { return root.Read("run/transcript.txt"); }
  // The answers the next message boxes take.
  void Answer(const std::string& answer) {
    root.Write("run/script.txt", "answer " + answer + "\n");
    std::string error;
    ASSERT_TRUE(plat::LoadScript(root.Host("run/script.txt"), error)) << error;
  }
  // Loads the file's text in a mode into an area (0 the entire device): the
  // device text the load ends with.
  int Load(const std::string& file, int mode, int area) {
    root.Write("run/in.xfr", file);
    xfr_mode = static_cast<uint8_t>(mode);
    return LoadXfrFileFrom(area, root.Host("run/in.xfr").c_str());
  }
  // The record a reader would have left, for the importer alone.
  void Put(char letter, const Bytes& key, const Bytes& data, int key_len = -1) {
    ASSERT_TRUE(AllocXfrBuffers());
    xfr_letter = static_cast<uint8_t>(letter);
    if (!key.empty()) std::memcpy(xfr_key, key.data(), key.size());
    if (!data.empty()) std::memcpy(xfr_data, data.data(), data.size());
    xfr_key_len = key_len >= 0 ? key_len : static_cast<int>(key.size());
    xfr_data_len = static_cast<int>(data.size());
    xfr_data[data.size()] = 0;
  }

  testenv::TempDataRoot root;
  testenv::ErrorSpy spy;
};

// ---------------------------------------------------------------------------
// The importer, record by record.

// An existing record meets one of the same key from the file: by area the
// erase-first load (1) replaces it and the others keep it, or the other way
// round.
TEST_F(XfrLoad, EachModeKeepsOrReplacesAnExistingRecordByItsArea) {
  struct Kind {
    const char* name;
    char letter;
    Bytes xkey;  // the key in the record
    int area;    // where it is stored
    Bytes akey;  // the key there
    Bytes data;  // the record's data ("new")
    bool erase_replaces;
  };
  static const uint8_t kExtra[2] = {0, 0};
  const Kind kinds[] = {
      {"icon sequence", 'm', {5, 6}, PCT_AREA, {5, 6}, Item("new"), true},
      {"spelling", 'P', {0, 0x21}, SPELL_AREA, {0, 0x21}, Text("new"), true},
      {"dictionary", 'd', Text("word"), DICT_AREA, Text("word"), Text("new"), true},
      {"infrared", 'm', {255, 3, 7}, IR_AREA, {3, 7}, Text("new"), true},
      {"page key", 'm', PageKey(5, 0x12), PAGE_AREA, {5, 0, 0x12}, Item("new"), false},
      {"page header", 'm', PageHeaderKey(5), PAGE_AREA, {64, 5, 0}, Item("new"), false},
      {"other page record", 'm', {253, 70, 5, 0}, PAGE_AREA, {70, 5, 0}, Text("new"), true},
      {"activity key", 'm', ActKey(9, 0, 2), ACT_AREA, {9, 0, 0, 2}, ActItem("new"), false},
      {"other activity record", 'm', {254, 'Z'}, ACT_AREA, {'Z'}, Text("new"), true},
  };
  for (const Kind& k : kinds) {
    for (int mode : {XFR_MODE_PLAIN, XFR_MODE_ERASE, XFR_MODE_MERGE, XFR_MODE_PAGE}) {
      SCOPED_TRACE(testing::Message() << k.name << ", mode " << mode);
      InitDatabase(0);
      ASSERT_EQ(
          Store(k.area, k.akey, "old", nullptr, 0, k.area == ACT_AREA ? kExtra : nullptr, k.area == ACT_AREA ? 2 : 0),
          DB_OK);
      Put(k.letter, k.xkey, k.data);
      xfr_mode = static_cast<uint8_t>(mode);
      EXPECT_EQ(ImportXfrRecord(), 1);
      bool replaced = (mode == XFR_MODE_ERASE) == k.erase_replaces;
      EXPECT_EQ(Message(k.area, k.akey), replaced ? "new" : "old");
      // Without an old record every mode stores it.
      InitDatabase(0);
      Put(k.letter, k.xkey, k.data);
      EXPECT_EQ(ImportXfrRecord(), 1);
      EXPECT_EQ(Message(k.area, k.akey), "new");
      EXPECT_EQ(xfr_dropped, 0);
    }
  }
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(XfrLoad, SettingsAndTablesAreTakenOnlyByTheEraseFirstLoad) {
  Bytes record(STATUS_SIZE);
  record[0] = STATUS_MAGIC;
  record[8] = 17;  // the volume
  Bytes block(256, 0);
  block[0] = 0;
  block[1] = 17;  // keytab[0].icon
  Bytes entry = Padded("HOUSE", 21);
  for (int mode : {XFR_MODE_PLAIN, XFR_MODE_ERASE, XFR_MODE_MERGE, XFR_MODE_PAGE}) {
    SCOPED_TRACE(mode);
    SetFactoryDefaults(0);
    std::memset(keytab, 0, sizeof keytab);
    std::memset(icontab, 0, sizeof icontab);
    xfr_version = XFR_VERSION;
    xfr_mode = static_cast<uint8_t>(mode);
    tables_dirty = 0;
    Put('U', {}, record, 2);
    EXPECT_EQ(ImportXfrRecord(), 1);
    Put('K', {}, block, 0);
    EXPECT_EQ(ImportXfrRecord(), 1);
    Put('I', {}, entry, 40);
    EXPECT_EQ(ImportXfrRecord(), 1);
    bool taken = mode == XFR_MODE_ERASE;
    EXPECT_EQ(settings2.volume(), taken ? 17 : status.volume());
    EXPECT_EQ(keytab[0].icon, taken ? 17 : 0);
    EXPECT_STREQ(icontab[40].name, taken ? "HOUSE" : "");
    EXPECT_EQ(tables_dirty, 1);  // the icon table marks the tables in every mode
  }
}

// Values the device cannot take are dropped and counted, never used.
TEST_F(XfrLoad, RecordsOutOfRangeAreDroppedAndCounted) {
  struct Case {
    const char* name;
    char letter;
    Bytes key;
    Bytes data;
    int key_len;
  } cases[] = {
      {"icon code 128", 'I', {}, Padded("X", 21), 128},
      {"key-table block 10", 'K', {}, Cat({10}, Bytes(255)), 0},
      {"settings slot 4", 'U', {}, Bytes(128), 4},
      {"area 0", 'a', {}, Padded("A", 25), 0},
      {"area 7", 'a', {}, Padded("A", 25), 7},
      {"icon sequence of 6", 'm', {1, 2, 3, 4, 5, 6}, Item("x"), -1},
      {"spelling key of 6", 'P', {1, 2, 3, 4, 5, 6}, Text("x"), -1},
      {"label past the data", 'm', {1}, {0, 40, 'a'}, -1},
      {"page 0", 'm', PageKey(0, 1), Item("x"), -1},
      {"page 4000", 'm', PageKey(4000, 1), Item("x"), -1},
      {"activity 4000", 'm', ActHeaderKey(4000), ActItem("x"), -1},
      {"activity key of 3 bytes", 'm', {254, 1, 0, 2}, ActItem("x"), -1},
      {"icon name with a dot dot", 'N', Text("..\\..\\XX"), {}, -1},
      {"icon name with a slash", 'N', Padded("A/B", 8), {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitDatabase(0);
    std::memset(icontab, 0, sizeof icontab);
    xfr_mode = XFR_MODE_ERASE;
    xfr_target_area = 0;
    xfr_dropped = 0;
    std::string before = AreaImage(PCT_AREA) + AreaImage(PAGE_AREA) + AreaImage(ACT_AREA) + AreaImage(SPELL_AREA);
    Put(c.letter, c.key, c.data, c.key_len);
    xfr_named_type = XFR_NAMED_ICON;
    EXPECT_EQ(CheckXfrRecord(), 0);
    EXPECT_EQ(ImportXfrRecord(), 1);
    EXPECT_EQ(xfr_dropped, 1);
    EXPECT_EQ(AreaImage(PCT_AREA) + AreaImage(PAGE_AREA) + AreaImage(ACT_AREA) + AreaImage(SPELL_AREA), before);
  }
  EXPECT_EQ(user_area, 1);
  EXPECT_FALSE(root.Exists("ICONS"));
}

// ---------------------------------------------------------------------------
// Whole loads.

// A sound file is applied and ends with "Memory Transfer Complete.".
TEST_F(XfrLoad, ASoundFileLoadsCompletely) {
  std::string file = kAreaHeader + AreaName(1, "Lisa") + M({1, 2}, Item("hello ", "Hi", "", 3)) +
                     Keyed('P', {0, 0x10}, "q") + M(PageHeaderKey(7), Item("\x01", "Food")) +
                     M(PageKey(7, 0x11), Item("apple ", "", "", 4)) + M({255, 254, 1}, Text(std::string("TV\0", 3)));
  EXPECT_EQ(Load(file, XFR_MODE_MERGE, 1), 234);
  EXPECT_EQ(Message(PCT_AREA, {1, 2}), "hello ");
  EXPECT_EQ(Message(SPELL_AREA, {0, 0x10}), "q");
  EXPECT_EQ(Message(PAGE_AREA, {7, 0, 0x11}), "apple ");
  EXPECT_EQ(Message(IR_AREA, {254, 1}), std::string("TV\0", 3));
  EXPECT_STREQ(page_names[7], "Food");
  EXPECT_STREQ(area_name, "Lisa");
  EXPECT_NE(Transcript().find("box \"Memory Transfer Complete.\" [OK]"), std::string::npos) << Transcript();
  EXPECT_EQ(doing_xfr, 0);
  EXPECT_EQ(hXfrFile, XFR_NO_FILE);
  EXPECT_TRUE(spy.reports().empty());
}

// A page header's layout code outside 1..5 counts as 1: the page arrives and
// is shown with the 5 x 9 layout; an older version's page file gets a header
// of layout 1.
TEST_F(XfrLoad, PageHeadersOfAnUnknownLayoutArriveAs45KeyPages) {
  struct Case {
    std::string code;  // the header's message
    int layout;        // the layout the page is shown with
  } cases[] = {{"\x03", 3}, {"\x05", 5}, {"\x09", 1}, {std::string(1, '\0'), 1}, {"\xFF", 1}, {"", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << (c.code.empty() ? -1 : static_cast<uint8_t>(c.code[0])));
    SetUp();
    std::string file = kAreaHeader + M(PageHeaderKey(7), Item(c.code, "Food")) + M(PageKey(7, 0x48), Item("far "));
    EXPECT_EQ(Load(file, XFR_MODE_MERGE, 1), 234) << Transcript();
    EXPECT_STREQ(page_names[7], "Food");
    ASSERT_EQ(SelectPage(7), 1);
    EXPECT_EQ(page_layout, c.layout);
    EXPECT_EQ(Message(PAGE_AREA, {7, 0, 0x48}), "far ");
    TearDown();
  }
  SetUp();
  std::string old_page = "v315 1 TESSARY\r\n" + Named(238, Cat({9}, Text("Old"))) + Blocks({0});
  EXPECT_EQ(Load(old_page, XFR_MODE_MERGE, 1), 234) << Transcript();
  int layout = 0;
  ASSERT_EQ(ReadPageHeader(9, &layout, nullptr), 1);
  EXPECT_EQ(layout, 1);
  EXPECT_STREQ(page_names[9], "Old");
}

// Damaged files are refused whole: the vocabulary in memory and on disk is as
// it was, and the load ends with a box naming the file, what is wrong with it
// and that nothing was loaded; never "Complete", never a program error.
TEST_F(XfrLoad, DamagedFilesAreRefusedWithTheVocabularyIntact) {
  const std::string good = AreaName(1, "New") + M({1}, Item("one ")) + M({2}, Item("two "));
  const std::string bad1 = "in.xfr is damaged: 1 record in it is bad. Nothing was loaded.";
  struct Case {
    const char* name;
    std::string file;
    std::string box;
  } cases[] = {
      {"a wrong checksum", kDeviceHeader + good + Rec('m', {0, 1, 3, 4, 0, 0, 0, 'x'}, 1) + M({4}, Item("four ")),
       bad1},
      {"two wrong checksums", kDeviceHeader + good + Rec('m', {0, 1, 3, 4, 0, 0, 0, 'x'}, 1) +
                                  Rec('m', {0, 1, 5, 4, 0, 0, 0, 'y'}, 2),
       "in.xfr is damaged: 2 records in it are bad. Nothing was loaded."},
      {"cut inside the last record", kDeviceHeader + good + M({3}, Item("three ")).substr(0, 12),
       "in.xfr is cut short: it ends inside a record. Nothing was loaded."},
      {"a label longer than its record", kDeviceHeader + good + M({3}, {0, 50, 'x'}), bad1},
      {"an icon picture named with a path", kDeviceHeader + good + Named(28, Text("..\\..\\XX")) + Block(0, Bytes(32)),
       bad1},
      {"a notebook named with a path", kDeviceHeader + good + Named(176, Cat({1, 0}, Padded("../../etc", 31))), bad1},
      {"a block out of order", kDeviceHeader + good + Named(171, {}) + Block(0, Bytes(32)) + Block(2, Bytes(32)), bad1},
      {"an older page's name of 40 bytes", kDeviceHeader + good + Named(238, Cat({9}, Text(std::string(40, 'P')))) +
                                               Blocks({1}),
       bad1},
  };
  // A vocabulary saved in area 1.
  Store(PCT_AREA, {1}, "old one ");
  Store(PCT_AREA, {9}, "nine ");
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  const auto files = Tree(root);
  const std::string memory = AreaImage(PCT_AREA) + AreaImage(SPELL_AREA) + AreaImage(PAGE_AREA) + AreaImage(ACT_AREA);
  for (const Case& c : cases) {
    for (int mode : {XFR_MODE_ERASE, XFR_MODE_MERGE}) {
      SCOPED_TRACE(testing::Message() << c.name << ", mode " << mode);
      int area = mode == XFR_MODE_ERASE ? 0 : 1;
      std::string file = c.file;
      if (area) file.replace(0, kDeviceHeader.size(), kAreaHeader);
      const size_t before = Transcript().size();
      EXPECT_EQ(Load(file, mode, area), XFR_OWN_TEXT);
      EXPECT_NE(Transcript().substr(before).find("box \"" + c.box + "\" [OK]"), std::string::npos)
          << Transcript().substr(before);
      EXPECT_EQ(AreaImage(PCT_AREA) + AreaImage(SPELL_AREA) + AreaImage(PAGE_AREA) + AreaImage(ACT_AREA), memory);
      EXPECT_EQ(testenv::TreeDifferences(Tree(root), files), "");
      EXPECT_STRNE(area_name, "New");
      EXPECT_EQ(user_area, 1);
    }
  }
  EXPECT_EQ(Transcript().find("Memory Transfer Complete."), std::string::npos);
  EXPECT_EQ(Transcript().find("An error occurred during the transfer!"), std::string::npos);
  EXPECT_TRUE(spy.reports().empty()) << spy.reports()[0].expression;
}

// Notebooks whose names the device cannot take are left out of a load that
// is otherwise whole, and named under "Memory Transfer Complete.".
TEST_F(XfrLoad, NotebooksWithNamesTheDeviceCannotTakeAreLeftOutAndNamed) {
  struct Case {
    const char* name;
    std::string notebooks;
    std::string box;
  } cases[] = {
      {"one", Notebook("a.b", "dots ") + Notebook("Diary", "dear diary"),
       "Memory Transfer Complete.\\nThe notebook a.b was left out: the device cannot take its name."},
      {"two, the last at the end", Notebook("Diary", "dear diary") + Notebook("x.txt", "one") + Notebook("y.z", "two"),
       "Memory Transfer Complete.\\nThe notebooks x.txt and y.z were left out: the device cannot take their names."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(Load(kAreaHeader + AreaName(1, "New") + M({1}, Item("one ")) + c.notebooks + kEnd, XFR_MODE_MERGE, 1),
              XFR_OWN_TEXT);
    EXPECT_NE(Transcript().find("box \"" + c.box + "\" [OK]"), std::string::npos) << Transcript();
    EXPECT_EQ(Message(PCT_AREA, {1}), "one ");
    EXPECT_EQ(root.Read("Notebooks/1/Diary.txt"), "dear diary");
    int notebooks = 0;
    for (auto& e : fs::directory_iterator(root.Host("Notebooks/1"))) notebooks += e.is_regular_file();
    EXPECT_EQ(notebooks, 1);
    EXPECT_TRUE(spy.reports().empty());
    TearDown();
  }
  SetUp();
}

// Records a file may hold that the device's own writer never makes are a
// bad record, cut to what the device holds or left out and told; never a
// program error.
TEST_F(XfrLoad, RecordsTheWriterNeverMakesRaiseNoProgramError) {
  Bytes old_page = {1, 0x01};  // the 5 x 9 layout, key 0x01 ...
  Bytes entry(22, 0);
  entry[20] = 3;
  old_page = Cat(Cat(Cat(old_page, entry), Text("hi ")), {0x7F});  // ... and a key of row 7
  old_page = Cat(Cat(old_page, entry), Text("no "));
  struct Case {
    const char* name;
    std::string file;
    int text;
    std::string box;
  } cases[] = {
      {"a lower-case key-table block", kAreaHeader + Rec('k', Cat({0}, Bytes(255, 1))) + kEnd, XFR_OWN_TEXT,
       "in.xfr is damaged: 1 record in it is bad. Nothing was loaded."},
      {"an activity key's label of 40 bytes", kAreaHeader + M(ActKey(7, 0, 0), ActItem("go ", std::string(40, 'L'))),
       234, "Memory Transfer Complete."},
      {"an older page's key of no row", "v315 1 TESSARY\r\n" + Named(238, Cat({9}, Text("Old"))) + Blocks(old_page),
       XFR_OWN_TEXT, "in.xfr is loaded, except for 1 record that the device cannot take."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Transcript().size();
    EXPECT_EQ(Load(c.file, XFR_MODE_MERGE, 1), c.text);
    EXPECT_NE(Transcript().substr(before).find("box \"" + c.box + "\" [OK]"), std::string::npos)
        << Transcript().substr(before);
    EXPECT_TRUE(spy.reports().empty()) << spy.reports()[0].expression;
    spy.Clear();
  }
}

// Every seed of the importer's fuzz corpus (tests/fuzz/corpus/xfrload; its
// first byte picks the load as the harness reads it), loaded as the menu
// loads a chosen file: no program error, and the box names the file or says
// the load is complete.
TEST_F(XfrLoad, TheFuzzCorpusLoadsWithoutAProgramError) {
  static const int kModes[4] = {XFR_MODE_ERASE, XFR_MODE_MERGE, XFR_MODE_PAGE, XFR_MODE_ICONS};
  int seeds = 0;
  for (const auto& e : fs::directory_iterator(TESSARY_SOURCE_DIR "/tests/fuzz/corpus/xfrload")) {
    SCOPED_TRACE(e.path().filename().string());
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    const int pick = static_cast<uint8_t>(bytes[0]);
    const size_t before = Transcript().size();
    const int text = Load(bytes.substr(1), kModes[pick & 3], (pick & 4) ? 1 : 0);
    EXPECT_TRUE(text == 234 || text == XFR_OWN_TEXT) << text;
    const std::string boxes = Transcript().substr(before);
    EXPECT_TRUE(boxes.find("box \"in.xfr ") != std::string::npos ||
                boxes.find("box \"Memory Transfer Complete.") != std::string::npos)
        << boxes;
    EXPECT_TRUE(spy.reports().empty()) << spy.reports()[0].expression;
    spy.Clear();
    seeds++;
  }
  EXPECT_GE(seeds, 9);
}

TEST_F(XfrLoad, UnsuitableFilesAreRefusedBeforeAnythingChanges) {
  struct Case {
    const char* header;
    int mode, area, text;
  } cases[] = {
      {"v333 6 TESSARY", XFR_MODE_ERASE, 1, 240},  // an entire device into one area
      {"v333 6 TESSARY", XFR_MODE_MERGE, 2, 240},    {"v340 1 TESSARY", XFR_MODE_MERGE, 1, 239},  // a newer version
      {"v333 1 QUILLSTONE", XFR_MODE_MERGE, 1, 232},                                              // another device
      {"v333 1 TESSARY", XFR_MODE_PAGE, 1, 250},                                                  // not a page file
      {"", XFR_MODE_ERASE, 0, XFR_OWN_TEXT},  // records without a header: not a transfer file
  };
  Store(PCT_AREA, {1}, "old ");
  const std::string memory = AreaImage(PCT_AREA);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    std::string file = std::string(c.header) + "\r\n" + AreaName(1, "X") + M({1}, Item("new "));
    EXPECT_EQ(Load(file, c.mode, c.area), c.text);
    EXPECT_EQ(AreaImage(PCT_AREA), memory);
    EXPECT_EQ(user_area, 1);
  }
}

// In the erase-first load of one area the first area record empties the area
// and the file's settings and tables replace the device's.
TEST_F(XfrLoad, EraseFirstLoadOfOneAreaReplacesItsVocabulary) {
  Store(PCT_AREA, {1}, "old one ");
  Store(PCT_AREA, {9}, "nine ");
  Bytes record(STATUS_SIZE);
  record[0] = STATUS_MAGIC;
  record[8] = 13;
  std::string file = kAreaHeader + AreaName(1, "Fresh") + Rec('U', Cat({129, 0}, record)) + M({1}, Item("one "));
  EXPECT_EQ(Load(file, XFR_MODE_ERASE, 1), 234);
  EXPECT_EQ(Message(PCT_AREA, {1}), "one ");
  EXPECT_EQ(Message(PCT_AREA, {9}), "<none>");
  EXPECT_EQ(status.volume(), 13);
  EXPECT_STREQ(area_name, "Fresh");
  EXPECT_EQ(pct_area_dirty, 0) << "written with the load";
  EXPECT_EQ(root.Read("VOC/AREA.1"), "Fresh");
}

// A one-area file loaded into another area goes there; the device comes back
// to the area it was in, with the loaded area saved.
TEST_F(XfrLoad, AOneAreaFileGoesIntoTheChosenArea) {
  std::string file = kAreaHeader + AreaName(1, "Second") + M({3}, Item("three "));
  EXPECT_EQ(Load(file, XFR_MODE_MERGE, 2), 234);
  EXPECT_EQ(user_area, 1);
  EXPECT_EQ(Message(PCT_AREA, {3}), "<none>");
  EXPECT_TRUE(root.Exists("VOC/PICTOLEX.2"));
  SwitchUserArea(2, 0, 0);
  EXPECT_EQ(Message(PCT_AREA, {3}), "three ");
  EXPECT_STREQ(area_name, "Second");
}

// The merged load keeps the device's pages and activities: what the file
// numbers like one of them gets a free number, and its keys and recordings
// follow it, although the file lists the keys before the headers (as a
// one-area save writes them).
TEST_F(XfrLoad, MergedLoadRenumbersTakenPagesAndActivities) {
  ASSERT_EQ(CreatePageHeader(4, 1, "Mine"), 1);
  ASSERT_EQ(WritePageKey(4, 0x01, "my key ", "", "", 0, 0), DB_OK);
  ASSERT_GT(CreateActivity("", "My act", "", 1, 0, 0, 0, -1), 0);
  static const uint8_t kExtra[2] = {0, 0};
  ASSERT_EQ(WriteActivityKey(0, 0, 0, "mine ", "", "", 0, 0, kExtra), DB_OK);
  const std::string rec_p = "PP";  // recording of page key (4, 0x02)
  std::string file =
      kAreaHeader + AreaName(1, "") + M(ActKey(0, 0, 0), ActItem("theirs ")) + M(ActKey(5, 0, 1), ActItem("five ")) +
      M({254, 'D'}, Directory({0, 5})) + M(ActHeaderKey(0), ActItem(kOneRow, "Their act")) +
      M(ActHeaderKey(5), ActItem(kOneRow, "Five")) + M(PageKey(4, 0x02), Item("their key ", "", "", 0, 1)) +
      M(PageHeaderKey(4), Item("\x01", "Theirs")) + Named(221, {'P', 3, 4, 0, 0x02, 0, 0}) +
      Blocks(Text("RIFF recording")) + Named(221, {'A', 4, 0, 0, 0, 0, 0}) + Blocks(Text("RIFF activity"));
  EXPECT_EQ(Load(file, XFR_MODE_MERGE, 1), 234) << Transcript();
  // The device's own are untouched.
  EXPECT_EQ(Message(PAGE_AREA, {4, 0, 0x01}), "my key ");
  EXPECT_STREQ(page_names[4], "Mine");
  char* m = nullptr;
  EXPECT_GT(ReadActivityKey(0, 0, 0, &m, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(m, "mine ");
  BufFree(&m);
  // The file's page 4 is now a free page, with its key and recording.
  int page = 0;
  for (int p = 5; p < MAX_PAGES && !page; p++)
    if (!std::strcmp(page_names[p], "Theirs")) page = p;
  ASSERT_GT(page, 4);
  EXPECT_EQ(Message(PAGE_AREA, {static_cast<uint8_t>(page & 63), static_cast<uint8_t>(page >> 6), 0x02}), "their key ");
  uint8_t pcodes[3] = {static_cast<uint8_t>(page & 63), static_cast<uint8_t>(page >> 6), 0x02};
  EXPECT_EQ(root.Read(RecordingFileName(pcodes, 3, 'P', 0)), "RIFF recording");
  // The file's activity 0 has a new id; activity 5 was free and kept its own.
  int id = FindActivityByLabel("Their act");
  ASSERT_GT(id, 0);
  EXPECT_NE(id, 5);
  EXPECT_GT(ReadActivityKey(id, 0, 0, &m, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(m, "theirs ");
  BufFree(&m);
  EXPECT_EQ(FindActivityByLabel("Five"), 5);
  EXPECT_GT(ReadActivityKey(5, 0, 1, &m, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(m, "five ");
  BufFree(&m);
  uint8_t acodes[4] = {static_cast<uint8_t>(id & 63), static_cast<uint8_t>(id >> 6), 0, 0};
  EXPECT_EQ(root.Read(RecordingFileName(acodes, 4, 'A', 0)), "RIFF activity");
  // Both joined the directory after the device's own.
  EXPECT_EQ(NumberOfActivities(), 3);
  EXPECT_EQ(GetActivityAt(0), 0);
  EXPECT_GE(GetActivityPosition(id), 1);
  EXPECT_GE(GetActivityPosition(5), 1);
}

TEST_F(XfrLoad, PageLoadReplacesAPageOfTheSameNameOnlyWhenTheUserAgrees) {
  ASSERT_EQ(CreatePageHeader(4, 1, "Food"), 1);
  ASSERT_EQ(WritePageKey(4, 0x01, "old food ", "", "", 0, 0), DB_OK);
  std::string file = kPageHeader + M(PageHeaderKey(4), Item("\x01", "Food")) + M(PageKey(4, 0x03), Item("new food "));
  // No: the loaded page keeps its number when free, else takes a free one.
  Answer("no");
  EXPECT_EQ(Load(file, XFR_MODE_PAGE, 1), 234);
  EXPECT_EQ(Message(PAGE_AREA, {4, 0, 0x01}), "old food ");
  EXPECT_EQ(Message(PAGE_AREA, {5, 0, 0x03}), "new food ");
  EXPECT_STREQ(page_names[5], "Food");
  // Yes: the old page of that name is replaced, under its number.
  DeletePage(5);
  Answer("yes");
  EXPECT_EQ(Load(file, XFR_MODE_PAGE, 1), 234);
  EXPECT_EQ(Message(PAGE_AREA, {4, 0, 0x01}), "<none>");
  EXPECT_EQ(Message(PAGE_AREA, {4, 0, 0x03}), "new food ");
  EXPECT_TRUE(bIsPageFree(5));
}

// The entire-device erase-first load: every area is reset at its first area
// record; without infrared records the default infrared database is loaded.
TEST_F(XfrLoad, EntireDeviceLoadResetsEveryAreaAndFallsBackToTheDefaultInfrared) {
  // The shipped default infrared database, as a file of one record.
  Store(IR_AREA, {254, 9}, "Default TV");
  ASSERT_TRUE(SaveArea(IR_AREA));
  fs::create_directories(root.Host("VOC/DEFAULT"));
  fs::copy_file(root.Host("VOC/IR"), root.Host("VOC/DEFAULT/IR"));
  Store(IR_AREA, {254, 1}, "Mine");
  for (int area : {1, 2}) {
    SwitchUserArea(area, 0, 0);
    Store(PCT_AREA, {7}, "stale ");
  }
  SwitchUserArea(1, 0, 0);
  std::string file =
      kDeviceHeader + AreaName(1, "One") + M({1}, Item("first ")) + AreaName(2, "Two") + M({2}, Item("second "));
  EXPECT_EQ(Load(file, XFR_MODE_ERASE, 0), 234) << Transcript();
  EXPECT_EQ(user_area, 1);
  EXPECT_EQ(Message(PCT_AREA, {1}), "first ");
  EXPECT_EQ(Message(PCT_AREA, {7}), "<none>");
  EXPECT_EQ(Message(IR_AREA, {254, 9}), "Default TV");
  EXPECT_EQ(Message(IR_AREA, {254, 1}), "<none>");
  SwitchUserArea(2, 0, 0);
  EXPECT_EQ(Message(PCT_AREA, {2}), "second ");
  EXPECT_EQ(Message(PCT_AREA, {7}), "<none>");
  EXPECT_STREQ(area_name, "Two");
}

// A database without room for a record ends the load with the memory message.
TEST_F(XfrLoad, AFullDatabaseStopsTheLoadWithTheMemoryMessage) {
  int n = 0;
  for (int size : {8000, 500, 40, 1}) {
    std::string msg(size, 'x');
    for (;; n++) {
      Bytes key = {static_cast<uint8_t>(n >> 14 & 127), static_cast<uint8_t>(n >> 7 & 127),
                   static_cast<uint8_t>(n & 127)};
      if (Store(PCT_AREA, key, msg) == DB_FULL) break;
    }
  }
  std::string file = kAreaHeader + M({1, 2, 3, 4, 5}, Item(std::string(100, 'y'))) + M({9, 9, 9, 9, 9}, Item("z"));
  EXPECT_EQ(Load(file, XFR_MODE_MERGE, 1), 231);
  EXPECT_NE(Transcript().find("box \"Not enough memory to finish the transfer\""), std::string::npos);
  EXPECT_EQ(Message(PCT_AREA, {9, 9, 9, 9, 9}), "<none>");  // the load stopped at the refused record
}

// Files of older versions carry pages and activity rows as named files in
// their own layout; they become pages, scan prompts, activities and keys.
TEST_F(XfrLoad, OlderPagesAndActivityRowsAreRebuilt) {
  auto entry22 = [](int flags, const std::string& picture, const std::string& label, const std::string& msg) {
    Bytes e = Cat(Cat({static_cast<uint8_t>(flags)}, Padded(picture, 8)), Padded(label, 11));
    e.insert(e.end(), {static_cast<uint8_t>(msg.size()), static_cast<uint8_t>(msg.size() >> 8)});
    return Cat(e, Text(msg));
  };
  Bytes page = {1};  // the 5 x 9 layout
  page = Cat(Cat(page, {0x01}), entry22(9 << 1, "PIC", "Lbl", "hello "));
  page = Cat(Cat(page, {0x02}), entry22(0, "", "", ""));          // empty: passed over
  page = Cat(Cat(page, {0x09}), entry22(0, "", "", "first "));    // the scan prompt of key 0
  page = Cat(Cat(page, {0x1C}), entry22(0, "", "", "row one "));  // the scan prompt of row 1
  Bytes row;
  for (int k = 0; k < 9; k++) {
    std::string msg = k == 2 ? "two " : "";
    Bytes e(24, 0);
    e[1] = static_cast<uint8_t>(k == 2 ? 5 << 1 : 0);
    std::memcpy(&e[2], "L2", 2);
    std::memcpy(&e[12], "P2", 2);
    e[22] = static_cast<uint8_t>(msg.size());
    row = Cat(Cat(row, e), Text(msg));
  }
  Bytes old_header = Cat(Cat({1, 7}, Padded("ICN", 9)), Padded("Old act", 33));
  std::string file = "v315 1 TESSARY\r\n" + Named(238, Cat({9}, Text("Greetings"))) + Blocks(page) +
                     Named(170, Cat(old_header, Bytes(8))) + Block(0, Text("Say it")) + Named(175, {0}) + Blocks(row);
  EXPECT_EQ(Load(file, XFR_MODE_MERGE, 1), 234) << Transcript();
  EXPECT_STREQ(page_names[9], "Greetings");
  char* m = nullptr;
  char picture[DB_MAX_PICTURE + 1], label[LABELLEN + 1];
  int recorded = -1, colour = -1;
  ASSERT_GT(ReadPageKey(9, 0x01, &m, picture, label, &recorded, &colour), 0);
  EXPECT_STREQ(m, "hello ");
  EXPECT_STREQ(picture, "PIC");
  EXPECT_STREQ(label, "Lbl");
  EXPECT_EQ(colour, 0);  // before version 320 colours above 6 meant none
  BufFree(&m);
  EXPECT_LT(ReadPageKey(9, 0x02, &m, nullptr), 0);
  if (m) BufFree(&m);
  EXPECT_EQ(Message(PAGE_AREA, {9, 0, 0xF0, 0x00}), "first ");
  EXPECT_EQ(Message(PAGE_AREA, {9, 0, 0xF0, 0x10}), "row one ");
  EXPECT_EQ(Message(PAGE_AREA, {9, 0, 0x09}), "<none>");
  EXPECT_EQ(FindActivityByLabel("Old act"), 7);
  char prompt[ACTPROMPTLEN + 1];
  ASSERT_EQ(ReadActivityHeader(7, nullptr, nullptr, nullptr, picture, label, prompt, nullptr), 1);
  EXPECT_STREQ(picture, "ICN");
  EXPECT_STREQ(prompt, "Say it");
  ASSERT_GT(ReadActivityKey(7, 0, 2, &m, picture, label, &recorded, &colour, nullptr), 0);
  EXPECT_STREQ(m, "two ");
  EXPECT_STREQ(label, "L2");
  EXPECT_STREQ(picture, "P2");
  EXPECT_EQ(colour, 5);
  BufFree(&m);
}

// The records a whole-file check read are applied from memory; a file too
// large for that is read a second time. Both give the same device: the same
// result, boxes and files, in every mode.
TEST_F(XfrLoad, RecordsKeptFromTheCheckApplyAsTheFileReadAgain) {
  // A record longer than one line, in chunks.
  const Bytes item = Item(std::string(700, 'q'), "Long");
  std::string chunks;
  for (size_t at = 0; at < item.size(); at += 200) {
    Bytes part(item.begin() + static_cast<long>(at), item.begin() + static_cast<long>(std::min(item.size(), at + 200)));
    chunks += Rec('x', Cat({static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at), static_cast<uint8_t>(part.size())},
                           part));
  }
  chunks += Rec('X', {0, 3, 9, 9, 9});
  const std::string area_records =
      M({1}, Item("first ", "One", "PIC", 5)) + M({2, 3}, Item("second ")) + chunks +
      M(PageHeaderKey(9), Item("", "Nine")) + M(PageKey(9, 0x01), Item("on page ", "Key")) +
      M(ActHeaderKey(4), ActItem(kOneRow, "Act")) + M(ActKey(4, 0, 2), ActItem("in activity ", "AK")) +
      Keyed('P', {1, 2}, "spelled ") + Keyed('d', {'c', 'a', 't'}, "cat ") + Named(28, Padded("BALL", 8)) +
      Blocks(Text(std::string(90, 'b'))) + Named(176, Cat({1, 0}, Padded("Diary", 31))) + Blocks(Text("dear diary"));
  const std::string device = kDeviceHeader + AreaName(1, "One") + area_records + AreaName(2, "Two") +
                             M({7}, Item("two ")) + kEnd;
  const std::string area = kAreaHeader + AreaName(1, "A") + area_records + kEnd;
  const struct {
    const char* name;
    const std::string& file;
    int mode, area;
  } kCases[] = {
      {"entire device, erase first", device, XFR_MODE_ERASE, 0},
      {"entire device, pictures only", device, XFR_MODE_ICONS, 0},
      {"one area, erase first", area, XFR_MODE_ERASE, 1},
      {"one area merged into another", area, XFR_MODE_MERGE, 2},
      {"one area, plain", area, XFR_MODE_PLAIN, 1},
  };
  // A fresh device with a little of its own, loaded from the file.
  auto run = [&](const std::string& file, int mode, int target, size_t limit) {
    FreeDatabase();
    for (auto& e : fs::directory_iterator(root.path()))
      if (e.path().filename() != "run") fs::remove_all(e.path());
    InitDatabase(1);
    SetFactoryDefaults(0);
    global_settings[GS_AREA]->SetValue(1, 0);
    ClearPageArea();
    InitWpDictionary(0);
    settings_dirty = wp_changed = 0;
    Store(PCT_AREA, {1}, "mine ");
    Store(PCT_AREA, {5}, "kept ");
    SaveChanges(1, 0);
    const size_t before = Transcript().size();
    size_t old = SetXfrCheckedRecordsLimit(limit);
    int code = Load(file, mode, target);
    SetXfrCheckedRecordsLimit(old);
    return std::make_tuple(code, Tree(root), Transcript().substr(before));
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto [kept_code, kept_tree, kept_boxes] = run(c.file, c.mode, c.area, size_t{64} << 20);
    auto [read_code, read_tree, read_boxes] = run(c.file, c.mode, c.area, 0);
    EXPECT_EQ(kept_code, read_code);
    EXPECT_EQ(testenv::TreeDifferences(kept_tree, read_tree), "");
    EXPECT_EQ(kept_boxes, read_boxes);
    EXPECT_EQ(kept_code, 234) << kept_boxes;
  }
}

// ---------------------------------------------------------------------------
// Named files.

TEST_F(XfrLoad, NamedFilesArriveWholeAndRepeatedBlocksOverwriteThemselves) {
  Bytes picture;
  for (int i = 0; i < 100; i++) picture.push_back(static_cast<uint8_t>(i * 7));
  std::string blocks = Blocks(picture);
  // Block 1 sent twice: the repeat takes its own place.
  size_t second = blocks.find("\r\n") + 2, third = blocks.find("\r\n", second) + 2;
  blocks.insert(third, blocks.substr(second, third - second));
  std::string notebook = Named(176, Cat({1, 1}, Padded("Shopping", 31))) + Blocks(Text("milk\r\nbread\r\n"));
  std::string file = kAreaHeader + Named(28, Padded("BALL", 8)) + blocks + notebook;
  EXPECT_EQ(Load(file, XFR_MODE_ERASE, 1), 234) << Transcript();
  EXPECT_EQ(root.Read(IconPictureFile("BALL", 0)), std::string(picture.begin(), picture.end()));
  EXPECT_EQ(root.Read("ICONS/CATS/IMPORTS"), "BALL\r\n");
  EXPECT_EQ(root.Read("Notebooks/1/Shopping.txt"), "milk\r\nbread\r\n");
  auto perms = fs::status(root.Host("Notebooks/1/Shopping.txt")).permissions();
  EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::none);  // it came read-only
  // The same picture again: listed once.
  EXPECT_EQ(Load(kAreaHeader + Named(28, Padded("BALL", 8)) + Blocks(picture), XFR_MODE_ICONS, 0), 234);
  EXPECT_EQ(root.Read("ICONS/CATS/IMPORTS"), "BALL\r\n");
}

TEST_F(XfrLoad, IconOnlyLoadTakesNothingButPictures) {
  std::string file = kAreaHeader + AreaName(1, "X") + M({1}, Item("one ")) + Named(171, {}) + Blocks(Text("dict")) +
                     Named(28, Padded("CUP", 8)) + Blocks(Text("cup picture"));
  EXPECT_EQ(Load(file, XFR_MODE_ICONS, 0), 234);
  EXPECT_EQ(Message(PCT_AREA, {1}), "<none>");
  EXPECT_FALSE(root.Exists("VOC/WP_DICT"));
  EXPECT_EQ(root.Read("ICONS/CATS/IMPORTS"), "CUP\r\n");
}

TEST_F(XfrLoad, MergedLoadKeepsAnExistingNotebookAndForeignRecordingsAreMarksOnly) {
  root.Write("Notebooks/1/Diary.txt", "mine");
  std::string file = "v333 1 MIRELOCK\r\n" + Named(176, Cat({1, 0}, Padded("Diary", 31))) + Blocks(Text("theirs")) +
                     Named(221, {'M', 2, 1, 2, 0, 0, 0}) + Blocks(Text("sibling wave data"));
  EXPECT_EQ(Load(file, XFR_MODE_MERGE, 1), 234);
  EXPECT_EQ(root.Read("Notebooks/1/Diary.txt"), "mine");
  uint8_t codes[2] = {1, 2};
  EXPECT_EQ(root.Read(RecordingFileName(codes, 2, 'M', 0)).size(), 1u);
}

// ---------------------------------------------------------------------------
// The toolbox.

class Toolbox : public XfrLoad {
 protected:
  void SetUp() override {
    XfrLoad::SetUp();
    startup_flag = 0;  // boxes show at once
  }
  void TearDown() override {
    startup_flag = 1;
    XfrLoad::TearDown();
  }
};

TEST_F(Toolbox, TheShippedFileLoadsCleanlyAsPageThree) {
  ASSERT_TRUE(plat::SeedDataRoot(Shipped("")));
  page_area_dirty = 0;
  LoadToolbox();
  EXPECT_TRUE(spy.reports().empty()) << spy.reports()[0].expression;
  int layout = 0;
  char name[PAGE_NAME_BYTES];
  ASSERT_EQ(ReadPageHeader(TOOLBOX_PAGE, &layout, name), 1);
  EXPECT_EQ(layout, toolbox::LAYOUT);
  EXPECT_STREQ(name, "TOOLBOX");
  for (const toolbox::Key& k : toolbox::kKeys) {
    SCOPED_TRACE(func_names[k.code]);
    char* msg = nullptr;
    char label[LABELLEN + 1], picture[DB_MAX_PICTURE + 1];
    int recorded = -1, colour = -1;
    ASSERT_EQ(ReadPageKey(TOOLBOX_PAGE, k.location, &msg, picture, label, &recorded, &colour), 2);
    EXPECT_EQ(static_cast<uint8_t>(msg[0]), TK_LEAD);
    EXPECT_EQ(static_cast<uint8_t>(msg[1]), k.code);
    EXPECT_EQ(colour, k.colour);
    EXPECT_STREQ(label, "");
    EXPECT_STREQ(picture, "");
    BufFree(&msg);
  }
  // The whole page lives in the toolbox area and nothing else changed.
  EXPECT_EQ(AreaSize(PAGE_AREA), MAIN_LINK_SIZE);
  EXPECT_EQ(AreaSize(PCT_AREA), MAIN_LINK_SIZE);
  EXPECT_EQ(page_area_dirty, 0);
  // Every code the system lock refuses on the toolbox has its key there.
  for (int code = 0; code < N_FUNCTIONS; code++) {
    status.set_system_lock(1);
    status.set_sp_com(PAGE_MODE);
    status.set_page(TOOLBOX_PAGE);
    if (!bSystemLocked(code)) continue;
    bool found = false;
    for (const toolbox::Key& k : toolbox::kKeys) found |= k.code == code;
    EXPECT_TRUE(found) << func_names[code];
  }
}

TEST_F(Toolbox, TheShippedFileIsWhatTheGeneratorWrites) {
  std::string bin = MKTOOLBOX_BIN;
  std::string out = root.Host("run/Toolbox.xfr");
  std::vector<char*> argv = {bin.data(), out.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, bin.c_str(), nullptr, nullptr, argv.data(), environ), 0) << bin;
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  ASSERT_EQ(WEXITSTATUS(wstatus), 0);
  std::vector<uint8_t> shipped;
  std::string generated = root.Read("run/Toolbox.xfr");
  ASSERT_FALSE(generated.empty());
  std::ifstream in(Shipped("VOC/Default/Toolbox.xfr"), std::ios::binary);
  std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(generated, want) << "data/VOC/Default/Toolbox.xfr is stale: run `ninja toolbox`";
}

TEST_F(Toolbox, AMissingFileIsAProgramErrorAndLeavesTheAreaAsItWas) {
  Store(TOOLS_AREA, {64, 3, 0}, "\x01", "TOOLBOX");
  LoadToolbox();
  EXPECT_TRUE(spy.Saw("Can't find Toolbox"));
  EXPECT_EQ(Message(TOOLS_AREA, {64, 3, 0}), "\x01");
}

// Whatever page the file's page records name, they land on page 3; records
// that number no page keep their keys. The load runs in the plain mode even
// after an icon-only load, and leaves the plain mode behind.
TEST_F(Toolbox, PageRecordsLandOnPageThreeAndOtherKeysStayAsTheyAre) {
  std::string file = kAreaHeader + M(PageHeaderKey(9), Item("\x01", "TOOLS")) + M(PageKey(9, 0x04), Item("\xFC\x16")) +
                     M({1, 2}, Item("icons ")) + M({254, 'L', 3}, ActItem("\xFC\x2C")) +
                     M({253, 70, 1, 0}, Text("raw")) + kEnd;
  root.Write("Voc/Default/Toolbox.xfr", file);
  Store(TOOLS_AREA, {3, 0, 0x08}, "stale");
  xfr_mode = XFR_MODE_ICONS;
  LoadToolbox();
  EXPECT_TRUE(spy.reports().empty());
  EXPECT_EQ(xfr_mode, XFR_MODE_PLAIN);
  EXPECT_EQ(Message(TOOLS_AREA, {64, 3, 0}), "\x01");
  EXPECT_EQ(Message(TOOLS_AREA, {3, 0, 0x04}), "\xFC\x16");
  EXPECT_EQ(Message(TOOLS_AREA, {3, 0, 0x08}), "<none>");  // the area was emptied first
  EXPECT_EQ(Message(PAGE_AREA, {9, 0, 0x04}), "<none>");
  EXPECT_EQ(Message(PCT_AREA, {1, 2}), "icons ");
  EXPECT_EQ(Message(ACT_AREA, {'L', 3}), "\xFC\x2C");
  EXPECT_EQ(Message(PAGE_AREA, {70, 1, 0}), "raw");
}

// Bad records are skipped and the rest loads, with one box naming the file.
TEST_F(Toolbox, BadRecordsAreSkippedAndTheFileNamedOnce) {
  std::string file = kAreaHeader + M(PageHeaderKey(3), Item("\x01", "TOOLBOX")) +
                     Rec('m', {0, 4, 253, 3, 0, 1, 5, 0, 0, 0, 0x80, 0xFC, 0x16}, 1) +
                     M(PageKey(3, 0x02), Item("\xFC\x59")) + Rec('m', {0, 4, 253, 3, 0, 4, 1, 0, 0, 0}, 3) + kEnd;
  root.Write("Voc/Default/Toolbox.xfr", file);
  LoadToolbox();
  EXPECT_TRUE(spy.reports().empty()) << spy.reports()[0].expression;
  EXPECT_EQ(Message(TOOLS_AREA, {3, 0, 0x02}), "\xFC\x59");
  EXPECT_EQ(Message(TOOLS_AREA, {3, 0, 0x01}), "<none>");
  std::string box = "box \"Voc\\\\Default\\\\Toolbox.xfr has damaged records. The rest of it is loaded.\" [OK]";
  size_t at = Transcript().find(box);
  EXPECT_NE(at, std::string::npos) << Transcript();
  EXPECT_EQ(Transcript().find(box, at + 1), std::string::npos) << "once";
  EXPECT_EQ(root.Read("Voc/Default/Toolbox.xfr"), file) << "the file stays";
  EXPECT_EQ(hXfrFile, XFR_NO_FILE);
}

// A file without its end line is refused as a whole, told about and kept
// aside; what it gave is taken back.
TEST_F(Toolbox, AFileCutShortIsRefusedAndKeptAside) {
  std::string whole = kAreaHeader + M(PageHeaderKey(3), Item("\x01", "TOOLBOX")) +
                      M(PageKey(3, 0x02), Item("\xFC\x59")) + M(PageKey(3, 0x03), Item("\xFC\x85"));
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"at a record's end", whole},
      {"inside a record", whole.substr(0, whole.size() - 9)},
      {"inside the end line", whole + "en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(root.Host("Voc/Default/Toolbox.xfr.bad"));
    root.Write("Voc/Default/Toolbox.xfr", c.file);
    size_t before = Transcript().size();
    LoadToolbox();
    EXPECT_TRUE(spy.reports().empty()) << spy.reports()[0].expression;
    EXPECT_EQ(AreaSize(TOOLS_AREA), MAIN_LINK_SIZE);
    EXPECT_NE(Transcript().find("box \"Voc\\\\Default\\\\Toolbox.xfr is cut short and kept as Toolbox.xfr.bad. The "
                                "toolbox page is empty.\" [OK]",
                                before),
              std::string::npos)
        << Transcript();
    EXPECT_EQ(root.Read("Voc/Default/Toolbox.xfr.bad"), c.file);
    EXPECT_FALSE(root.Exists("Voc/Default/Toolbox.xfr"));
    EXPECT_EQ(hXfrFile, XFR_NO_FILE);
  }
  // With its end line the same records load.
  root.Write("Voc/Default/Toolbox.xfr", whole + kEnd);
  LoadToolbox();
  EXPECT_EQ(Message(TOOLS_AREA, {3, 0, 0x03}), "\xFC\x85");
}

TEST_F(Toolbox, AToolboxLoadDuringATransferIsRefused) {
  doing_xfr = XFR_RUNNING;
  ASSERT_TRUE(plat::SeedDataRoot(Shipped("")));
  LoadToolbox();
  doing_xfr = XFR_IDLE;
  EXPECT_TRUE(spy.Saw("!doing_xfr"));
  EXPECT_EQ(AreaSize(TOOLS_AREA), MAIN_LINK_SIZE);
}

// ---------------------------------------------------------------------------
// The fixed page and activity sets.

TEST_F(XfrLoad, MajorPageFileLoadsIntoItsNumber) {
  ASSERT_EQ(CreatePageHeader(3960, 1, "Old"), 1);
  ASSERT_EQ(WritePageKey(3960, 0x00, "old ", "", "", 0, 0), DB_OK);
  root.Write("VOC/Default/COMPACC/MOUSE.xfr", kPageHeader + M(PageHeaderKey(4), Item("\x02", "Mouse")) +
                                                  M(PageKey(4, 0x11), Item("\xFC\x35")) + M({1, 2}, Item("icons ")) +
                                                  kEnd);
  EXPECT_EQ(LoadMajorFile("VOC\\Default\\COMPACC\\MOUSE.xfr", 3960, 1), 6);
  EXPECT_STREQ(page_names[3960], "Mouse");
  EXPECT_EQ(Message(PAGE_AREA, {3960 & 63, 3960 >> 6, 0x11}), "\xFC\x35");
  EXPECT_EQ(Message(PAGE_AREA, {3960 & 63, 3960 >> 6, 0x00}), "<none>");  // the page was emptied first
  EXPECT_EQ(Message(PAGE_AREA, {4, 0, 0x11}), "<none>");
  EXPECT_EQ(Message(PCT_AREA, {1, 2}), "icons ");
  EXPECT_TRUE(spy.reports().empty());
  // A missing file is the set's to name: no program error.
  EXPECT_EQ(LoadMajorFile("VOC\\Default\\COMPACC\\NONE.xfr", 3961, 1), -1);
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(XfrLoad, MajorActivityFileLoadsIntoItsIdAndComesFirst) {
  ASSERT_GT(CreateActivity("", "Mine", "", 1, 0, 2, 0, -1), 0);
  root.Write("VOC/Default/EC/TV.xfr", kAreaHeader + M(ActHeaderKey(0), ActItem(kOneRow, "TV")) +
                                          M(ActKey(0, 0, 4), ActItem("\xFC\x41\x02\x02")) +
                                          M({254, 'L', 4}, ActItem("tool")) + kEnd);
  EXPECT_EQ(LoadMajorFile("VOC\\Default\\EC\\TV.xfr", 3970, 0), 1);
  EXPECT_EQ(FindActivityByLabel("TV"), 3970);
  EXPECT_EQ(GetActivityAt(0), 3970);
  EXPECT_EQ(GetActivityAt(1), 2);
  char* m = nullptr;
  EXPECT_GT(ReadActivityKey(3970, 0, 4, &m, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(m, "\xFC\x41\x02\x02");
  BufFree(&m);
  EXPECT_EQ(Message(ACT_AREA, {'L', 4}), "tool");  // a tool key keeps its key
  EXPECT_TRUE(spy.reports().empty());
}

// A file read twice (its records beyond the limit kept from the check) that
// changes before its second read is not applied: the device keeps its files
// and what it holds, and the box says why.
std::string changed_path, changed_bytes;
void ChangeTheFile() { std::ofstream(changed_path, std::ios::binary) << changed_bytes; }

TEST_F(XfrLoad, AFileThatChangesBeforeItsSecondReadLeavesTheOldDevice) {
  Store(PCT_AREA, {1}, "mine ");
  SetAreaName(1, "Mine");
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  const auto before = Tree(root);
  changed_path = root.Host("run/in.xfr");
  changed_bytes = kDeviceHeader + AreaName(1, "New") + M({1}, Item("changed ")) + kEnd;
  const size_t old = SetXfrCheckedRecordsLimit(0);
  SetXfrRereadHook(ChangeTheFile);
  const int code = Load(kDeviceHeader + AreaName(1, "New") + M({1}, Item("theirs ")) + kEnd, XFR_MODE_ERASE, 0);
  SetXfrRereadHook(nullptr);
  SetXfrCheckedRecordsLimit(old);
  EXPECT_EQ(code, XFR_CHANGED_TEXT);
  EXPECT_NE(Transcript().find("box \"in.xfr changed while it was loading. Nothing was loaded.\""), std::string::npos)
      << Transcript();
  EXPECT_EQ(testenv::TreeDifferences(before, Tree(root)), "");
  EXPECT_EQ(Message(PCT_AREA, {1}), "mine ");
  EXPECT_STREQ(area_name, "Mine");
  EXPECT_EQ(pct_area_dirty, 0) << "what it holds is what its files hold";
}

}  // namespace
