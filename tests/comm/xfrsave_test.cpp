// Saving transfer files: the whole file of a small one-area fixture against
// its golden copy and loaded back into an empty device, the order of the
// records of an entire-device save, what a save leaves out (the toolbox page)
// and takes in (every first key byte of the spelling and pronunciation areas,
// named files with their flags), a failed save that keeps the old file, and
// loads and saves one after another in one process.
#include "comm/xfrsave.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "comm/serial.h"
#include "comm/xfr.h"
#include "comm/xfrload.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/keydraw.h"
#include "support/overlay.h"
#include "support/testenv.h"
#include "vocab/activity.h"
#include "vocab/database.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

enum { TEXT_COMPLETE = 234, TEXT_DISK_ERROR = 271 };

const std::string kGolden = std::string(TESSARY_SOURCE_DIR) + "/tests/golden/one_area.xfr";

int Hex(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// One line of a transfer file: its letter and field bytes (checksum dropped).
struct Line {
  char letter;
  Bytes fields;
};
std::vector<Line> Lines(const std::string& file) {
  std::vector<Line> out;
  size_t at = 0;
  while (at < file.size()) {
    size_t end = file.find("\r\n", at);
    if (end == std::string::npos) end = file.size();
    Line l{file[at], {}};
    if (l.letter != 'v')
      for (size_t i = at + 1; i + 3 < end; i += 2)
        l.fields.push_back(static_cast<uint8_t>(Hex(file[i]) << 4 | Hex(file[i + 1])));
    out.push_back(l);
    at = end + 2;
  }
  return out;
}

// The file's records in order, one word each ("a1", "m", "m253" for a page
// record, "N176" for a notebook, ...), runs of a word as "WORD*N".
std::string Order(const std::string& file) {
  std::vector<std::string> words;
  for (const Line& l : Lines(file)) {
    std::string w(1, l.letter);
    if (l.letter == 'a' && l.fields.size() > 1) w += std::to_string(l.fields[1]);
    if ((l.letter == 'm' || l.letter == 'X') && l.fields.size() > 2 && l.fields[2] >= 253)
      w += std::to_string(l.fields[2]);
    if (l.letter == 'N' && l.fields.size() > 1) w += std::to_string(l.fields[1]);
    words.push_back(w);
  }
  std::string out;
  for (size_t i = 0; i < words.size();) {
    size_t j = i;
    while (j < words.size() && words[j] == words[i]) j++;
    out += (out.empty() ? "" : " ") + words[i] + (j - i > 1 ? "*" + std::to_string(j - i) : "");
    i = j;
  }
  return out;
}

// The database records of a transfer file: key (with its prefix byte) -> data.
std::map<Bytes, Bytes> Records(const std::string& file) {
  std::map<Bytes, Bytes> out;
  Bytes chunks;
  for (const Line& l : Lines(file)) {
    const Bytes& f = l.fields;
    if (l.letter == 'x') {
      chunks.insert(chunks.end(), f.begin() + 3, f.end());
    } else if (l.letter == 'X') {
      out[Bytes(f.begin() + 2, f.begin() + 2 + f[1])] = chunks;
      chunks.clear();
    } else if (l.letter == 'm' || l.letter == 'P' || l.letter == 'd') {
      size_t k = l.letter == 'm' ? 1 : 0;
      Bytes key(f.begin() + k + 1, f.begin() + k + 1 + f[k]);
      size_t d = k + 1 + f[k];
      out[key] = Bytes(f.begin() + d + 1, f.begin() + d + 1 + f[d]);
    }
  }
  return out;
}

std::string AreaImage(int area) {
  return std::string(reinterpret_cast<const char*>(AreaStart(area)), AreaEnd(area) - AreaStart(area));
}

int Store(int area, const Bytes& key, const std::string& msg, const char* picture = nullptr,
          const char* label = nullptr, int colour = 0) {
  return StoreMessage(area, key.data(), static_cast<int>(key.size()), msg.data(), static_cast<int>(msg.size()),
                      picture, label, 0, colour, nullptr, 0);
}

class XfrSave : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTimerThread();
    InitDatabase(1);
    global_settings[GS_AREA]->SetValue(1, 0);
    fs::create_directories(root.Host("run"));
    plat::OpenTranscript(root.Host("run/transcript.txt"));
    iXfrSource = XFR_USB_DISK;
  }
  void TearDown() override {
    plat::CloseTranscript();
    FreeXfrBuffers();
    FreeDatabase();
    StopTimerThread();
    iXfrSource = XFR_SERIAL;
  }
  std::string Transcript() { return root.Read("run/transcript.txt"); }

  // User area 1 with a little of everything a save carries.
  void Fixture() {
    SetFactoryDefaults(0);
    ClearPageArea();
    status.set_sp_com(COMM_MODE);
    testenv::FactoryOverlay();
    SetAreaName(1, "Kim");
    ASSERT_EQ(Store(PCT_AREA, {1, 2}, "hello ", "HOUSE", "Hi", 3), DB_OK);
    ASSERT_EQ(Store(PCT_AREA, {4}, std::string(300, 'y')), DB_OK);  // travels in chunks
    ASSERT_EQ(Store(SPELL_AREA, {0, 0x21}, "abc"), DB_OK);
    ASSERT_EQ(Store(SPELL_AREA, {200, 1}, "high"), DB_OK);  // a first key byte above 127
    ASSERT_EQ(Store(DICT_AREA, {'w', 'o', 'r', 'd'}, "wurd"), DB_OK);
    ASSERT_EQ(Store(DICT_AREA, {0xE9, 't', 0xE9}, "summer"), DB_OK);
    ASSERT_EQ(CreatePageHeader(5, 1, "Food"), 1);
    ASSERT_EQ(WritePageKey(5, 0x12, "apple ", "", "Apple", 0, 2), 1);
    ASSERT_EQ(Store(PAGE_AREA, {5, 0, 0xF0, 0}, "fruits"), DB_OK);  // a scan prompt
    ASSERT_EQ(WritePageKey(3, 0x00, "tool", "", "", 0, 0), 1);     // the toolbox page: never saved
    static const uint8_t kUses[2] = {4, 0};
    ASSERT_GT(CreateActivity("", "Play", "", 1, 0, 9, 0, -1), 0);
    ASSERT_EQ(WriteActivityKey(9, 0, 2, "ball ", "", "Ball", 0, 1, kUses), DB_OK);
    root.Write("Notebooks/1/Diary.txt", "dear diary");
    ::chmod(root.Host("Notebooks/1/Diary.txt").c_str(), 0444);
    root.Write("RSP/1/M0102.WAV", "RIFFsound");
    root.Write("ICONS/CATS/IMPORTS", "HOUSE\r\n");
    auto picture = plat::ResolveForWrite(IconPictureFile("HOUSE", 0));
    ASSERT_TRUE(picture);
    root.Write(fs::relative(*picture, root.path()).string(), "DZpicture");
  }

  // Saves into a host file: the device text the save ended with.
  int Save(int area, const std::string& rel, int page = 0) {
    xfr_mode = XFR_MODE_SAVE;
    return SaveXfrFileTo(area, page, root.Host(rel).c_str());
  }

  testenv::TempDataRoot root;
  testenv::ErrorSpy spy;
};

TEST_F(XfrSave, AOneAreaFileIsTheGoldenFileAndLoadsBackIntoTheSameVocabulary) {
  Fixture();
  ASSERT_EQ(Save(1, "run/area.xfr"), TEXT_COMPLETE) << Transcript();
  const std::string file = root.Read("run/area.xfr");
  if (std::getenv("TESSARY_UPDATE_GOLDEN")) {
    std::ofstream(kGolden, std::ios::binary) << file;
  } else {
    std::ifstream in(kGolden, std::ios::binary);
    std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, golden) << "TESSARY_UPDATE_GOLDEN=1 writes it anew";
  }
  EXPECT_EQ(Order(file), "v a1 U*4 K*10 I*128 P*2 N28 n m x*3 X N176 n m253*3 m254*3 N221 n d*2 e");
  EXPECT_TRUE(spy.reports().empty());

  // An empty device loads it and holds what was saved.
  std::map<int, std::string> images;
  for (int area : {PCT_AREA, SPELL_AREA, DICT_AREA, PAGE_AREA, ACT_AREA}) images[area] = AreaImage(area);
  const StatusSTRUCT saved = status;
  uint8_t keys[N_KEYTAB * KEYTAB_REC_SIZE], keys_back[sizeof keys];
  PackKeyTab(keys);
  const std::string notebook = root.Read("Notebooks/1/Diary.txt"), sound = root.Read("RSP/1/M0102.WAV");
  for (const char* rel : {"Notebooks/1/Diary.txt", "RSP/1/M0102.WAV", "ICONS/CATS/IMPORTS"}) fs::remove(root.Host(rel));
  InitDatabase(0);
  ClearArea(DICT_AREA);
  SetFactoryDefaults(0);
  std::memset(keytab, 0, sizeof keytab);
  SetAreaName(1, "");
  xfr_mode = XFR_MODE_ERASE;
  ASSERT_EQ(LoadXfrFileFrom(1, root.Host("run/area.xfr").c_str()), TEXT_COMPLETE) << Transcript();
  for (auto& [area, image] : images) EXPECT_EQ(AreaImage(area), image) << "area " << area;
  EXPECT_EQ(std::memcmp(status.data, saved.data, STATUS_SIZE), 0);
  PackKeyTab(keys_back);
  EXPECT_EQ(std::memcmp(keys, keys_back, sizeof keys), 0);
  char name[AREA_NAME_LEN + 1];
  GetAreaName(1, name);
  EXPECT_STREQ(name, "Kim");
  EXPECT_EQ(root.Read("Notebooks/1/Diary.txt"), notebook);
  EXPECT_EQ(root.Read("RSP/1/M0102.WAV"), sound);
  struct stat st;
  ASSERT_EQ(::stat(root.Host("Notebooks/1/Diary.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "the read-only flag came along";
}

TEST_F(XfrSave, AnEntireDeviceFileHoldsEveryAreaInOrderThenTheSharedFiles) {
  Fixture();
  // Areas 2 to 6 exist, with factory vocabularies.
  MarkAllDirty();
  for (int area : {2, 3, 4, 5, 6, 1}) SwitchUserArea(area, 0, 0);
  // Written after the saves above, which write whatever dictionary is loaded.
  root.Write("VOC/WP_DICT", "dictionary");
  root.Write("VOC/WP_REC", "recency");
  spy.Clear();
  ASSERT_EQ(Save(0, "run/device.xfr"), TEXT_COMPLETE) << Transcript();
  const std::string file = root.Read("run/device.xfr");
  EXPECT_EQ(file.substr(0, 16), "v333 6 TESSARY\r\n");
  // Area 1 carries its pictures only at the end; every area its own number.
  EXPECT_EQ(Order(file),
            "v a1 U*4 K*10 I*128 P*2 m x*3 X N176 n m253*3 m254*3 N221 n "
            "a2 U*4 K*10 I*128 a3 U*4 K*10 I*128 a4 U*4 K*10 I*128 a5 U*4 K*10 I*128 a6 U*4 K*10 I*128 "
            "d*2 N28 n N171 n N192 n e");
  EXPECT_EQ(user_area, 1) << "back in the area it started in";
  for (const auto& r : spy.reports()) ADD_FAILURE() << r.expression << " " << r.file << ":" << r.line;
}

TEST_F(XfrSave, RecordsCarryTheirAreaPrefixAndStructuredDataAndThePageSaveItsRecordings) {
  Fixture();
  ASSERT_EQ(WritePageKey(5, 0x13, "pear ", "", "Pear", 1, 4), 1);  // recorded
  root.Write("RSP/1/P050013.WAV", "RIFFpear");
  ASSERT_EQ(Save(1, "run/area.xfr"), TEXT_COMPLETE);
  std::map<Bytes, Bytes> records = Records(root.Read("run/area.xfr"));
  auto item = [](int flags, const std::string& label, const std::string& picture, const std::string& msg,
                 const Bytes* extra = nullptr) {
    Bytes d = {static_cast<uint8_t>(flags), static_cast<uint8_t>(label.size())};
    d.insert(d.end(), label.begin(), label.end());
    d.push_back(static_cast<uint8_t>(picture.size()));
    d.insert(d.end(), picture.begin(), picture.end());
    if (extra) {
      d.push_back(static_cast<uint8_t>(extra->size()));
      d.insert(d.end(), extra->begin(), extra->end());
    }
    d.insert(d.end(), msg.begin(), msg.end());
    return d;
  };
  const Bytes uses = {4, 0};
  struct Case {
    const char* name;
    Bytes key;
    Bytes data;
  } cases[] = {
      {"icon sequence", {1, 2}, item(3 << 1, "Hi", "HOUSE", "hello ")},
      {"long message, gathered from its chunks", {4}, item(0, "", "", std::string(300, 'y'))},
      {"spelling", {0, 0x21}, Bytes{'a', 'b', 'c'}},
      {"spelling, first key byte 200", {200, 1}, Bytes{'h', 'i', 'g', 'h'}},
      {"dictionary, first key byte 233", {0xE9, 't', 0xE9}, Bytes{'s', 'u', 'm', 'm', 'e', 'r'}},
      {"page header", {253, 64, 5, 0}, item(0, "Food", "", std::string(1, '\1'))},
      {"page key", {253, 5, 0, 0x12}, item(2 << 1, "Apple", "", "apple ")},
      {"scan prompt", {253, 5, 0, 0xF0, 0}, item(0, "", "", "fruits")},
      {"activity key", {254, 9, 0, 0, 2}, item(1 << 1, "Ball", "", "ball ", &uses)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(records.count(c.key));
    EXPECT_EQ(records[c.key], c.data);
  }
  for (const auto& [key, data] : records)
    EXPECT_FALSE(key.size() >= 3 && key[0] == 253 && (key[1] == 3 || (key[1] == 64 && key[2] == 3)))
        << "the toolbox page stays out";

  // A page save: its header and keys, and the recording of the recorded key.
  ASSERT_EQ(Save(1, "run/page.xfr", 5), TEXT_COMPLETE);
  const std::string page = root.Read("run/page.xfr");
  EXPECT_EQ(page.substr(0, 21), "v333 1 TESSARY PAGE\r\n");
  EXPECT_EQ(Order(page), "v m253*3 N221 n m253 e");
  std::vector<Line> lines = Lines(page);
  EXPECT_EQ(lines[4].fields, (Bytes{8, 221, 'P', 3, 5, 0, 0x13, 0, 0}));
}

TEST_F(XfrSave, ANotebookNameTooLongToLoadBackAndMissingFilesArePassedOver) {
  Fixture();
  root.Write("Notebooks/1/" + std::string(31, 'n') + ".txt", "long");
  fs::remove(root.Host("RSP/1/M0102.WAV"));
  fs::remove_all(root.Host("RSP"));
  ASSERT_EQ(Save(1, "run/area.xfr"), TEXT_COMPLETE);
  std::string order = Order(root.Read("run/area.xfr"));
  EXPECT_EQ(order.find("N221"), std::string::npos) << order;
  EXPECT_EQ(order.find("N176 n N176"), std::string::npos) << "one notebook: " << order;
}

// A save that cannot be written whole says so and leaves the old file as it was.
TEST_F(XfrSave, AFailedSaveKeepsTheOldFileAndIsNeverComplete) {
  Fixture();
  root.Write("run/area.xfr", "the old file");
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{}, small{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  small = old;
  small.rlim_cur = 4000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  int text = Save(1, "run/area.xfr");
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(text, TEXT_DISK_ERROR);
  EXPECT_EQ(root.Read("run/area.xfr"), "the old file");
  EXPECT_FALSE(root.Exists("run/area.xfr.tmp~"));
  std::string t = Transcript();
  EXPECT_NE(t.find("box \"A Disk Error has occurred!\""), std::string::npos) << t;
  EXPECT_EQ(t.find("Memory Transfer Complete."), std::string::npos) << t;
  EXPECT_NE(t.find("beep"), std::string::npos) << "the failure is signalled";
}

// A save into a file has no business with the serial line: a peer's XOFF
// still holds text output after it.
TEST_F(XfrSave, AFileSaveLeavesTheSerialLineAlone) {
  Fixture();
  serial_xoff_paused = 1;
  ASSERT_EQ(Save(1, "run/area.xfr"), TEXT_COMPLETE);
  EXPECT_EQ(serial_xoff_paused, 1);
  serial_xoff_paused = 0;
}

// Every transfer starts from a clean state, whatever the last one left.
TEST_F(XfrSave, LoadsAndSavesFollowOneAnotherInOneProcess) {
  Fixture();
  ASSERT_EQ(Save(1, "run/first.xfr"), TEXT_COMPLETE);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    xfr_mode = XFR_MODE_ERASE;
    ASSERT_EQ(LoadXfrFileFrom(1, root.Host("run/first.xfr").c_str()), TEXT_COMPLETE);
    EXPECT_EQ(xfr_error, END_OF_TX) << "a load ends at the end of its file";
    ASSERT_EQ(Save(1, "run/again.xfr"), TEXT_COMPLETE);
    EXPECT_EQ(Records(root.Read("run/again.xfr")), Records(root.Read("run/first.xfr")));
    EXPECT_EQ(Order(root.Read("run/again.xfr")), Order(root.Read("run/first.xfr")));
  }
}

}  // namespace
