// The whole program, headless, on a fresh data folder seeded from the real
// shipped tree: the first start opens on Starter 45 in user area 1, ready to
// speak, its "say" key showing its name; every icon sequence of Starter 45 and
// of Starter 8 (area 2) is said by tapping its own keys; after "say" the keys
// that complete a sentence show its label whole; and the shipped area files
// are a factory reset's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/screen.h"
#include "support/golden.h"
#include "support/runprog.h"
#include "support/starters.h"
#include "support/testenv.h"
#include "vocab/keyfaces.h"
#include "vocab/vocab.h"

namespace {

std::string TapKey(int location, int type) {
  int row = location >> 4, col = location & 15;
  const KeyGeomSTRUCT& g = key_geom[type];
  int x = KeyCellX(col, type) + g.x + g.width / 2, y = KeyCellY(row, type) + g.y + g.height / 2;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 150\n";
}

struct Sequence {
  std::vector<int> locations;  // the keys of its icons
  std::string said;
  std::string label;  // the record's own label
  std::string picture;  // the icon picture of its last key
};

// Every icon sequence of a shipped vocabulary folder, read with the device's
// own loader: the keys its icons sit on and the message it says.
std::vector<Sequence> ShippedSequences(const char* folder, int* layout) {
  testenv::ShippedStarter s = testenv::ReadShippedStarter(folder);
  EXPECT_GT(s.layout, 0) << folder;
  *layout = s.layout;
  std::vector<Sequence> out;
  // A key that opens a page (Hello on Starter 8) says nothing itself: the
  // starter walk opens it.
  for (const testenv::ShippedSequence& q : s.sequences)
    if (!q.message.Command()) out.push_back({q.locations, q.message.Said(), q.message.label, q.picture});
  return out;
}

std::string SpeakLine(const std::string& text) { return "speak \"" + text + "\""; }

const std::string kToolbox = "key F9\nwait 300\n";

// The cell of a key of the 5 x 9 layout (its face, frame and shadow).
enum { CELL_W = 86, CELL_H = 88 };

std::vector<int> ShotCell(const std::vector<uint8_t>& shot, int location) {
  std::vector<int> out;
  int x0 = KeyCellX(location & 15, 1), y0 = KeyCellY(location >> 4, 1);
  for (int y = y0; y < y0 + CELL_H; y++)
    for (int x = x0; x < x0 + CELL_W; x++) out.push_back(testenv::ShotPixel(shot, x, y));
  return out;
}

// A key of Starter 45 as the device's key drawing draws the face, here in the
// test's own screen, with the starter's settings and the shipped pictures.
class StarterKeys {
 public:
  StarterKeys() {
    plat::SetHost(&host_);
    plat::SetDataRoot(TESSARY_SOURCE_DIR "/data");
    InitDatabase(1);
    SetFactoryDefaults(0);
    EXPECT_EQ(LoadVocabulary("Starter45", 0), 1);
    InitDisplay();
  }
  ~StarterKeys() {
    FreeDatabase();
    plat::SetHost(nullptr);
  }
  std::vector<int> Cell(int location, int state, const std::string& label, const std::string& picture) {
    KeyFaceSTRUCT face{};
    face.state = state;
    face.row = location >> 4;
    face.col = location & 15;
    face.keytype = 1;
    std::snprintf(face.label, sizeof face.label, "%s", label.c_str());
    std::snprintf(face.picture, sizeof face.picture, "%s", picture.c_str());
    std::memset(back_buffer, COLOR_GREY, sizeof back_buffer);
    FlushKeyPictureCache();
    DrawKey(&face, 0);
    std::vector<int> out;
    int x0 = KeyCellX(face.col, 1), y0 = KeyCellY(face.row, 1);
    for (int y = y0; y < y0 + CELL_H; y++)
      for (int x = x0; x < x0 + CELL_W; x++) out.push_back(back_buffer[y][x]);
    return out;
  }

 private:
  plat::HeadlessHost host_;
};

const int kSayKey = 0x44;

TEST(FirstStart, AFreshDeviceOpensOnStarterFortyFiveAndSpeaksATappedSequence) {
  testenv::TempDataRoot root;
  std::string shot = root.Host("first.bmp");
  // "say" (row 4, column 4) then "eat" (row 3, column 0); then "more" alone.
  std::string script = "wait 300\nshot " + shot + "\n" + TapKey(0x44, 1) + TapKey(0x30, 1) + TapKey(0x27, 1) +
                       "wait 1000\nquit\n";
  auto r = testenv::RunTessary(root.path(), script, {}, true, {testenv::kShippedData});
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_FALSE(r.Contains("box ")) << "a fresh device starts without a question\n" << r.transcript;
  testenv::ExpectMatchesGolden(shot, "first_start.bmp");
  // "say" shows its name in large letters: the key's text, no picture.
  std::vector<uint8_t> first = testenv::ReadBytes(shot);
  int x0 = KeyCellX(kSayKey & 15, 1), y0 = KeyCellY(kSayKey >> 4, 1);
  EXPECT_GT(testenv::CountShotPixels(first, x0 + 4, y0 + 3, x0 + 75, y0 + 77, COLOR_BLACK), 100);
  StarterKeys keys;
  EXPECT_TRUE(ShotCell(first, kSayKey) == keys.Cell(kSayKey, FACE_LONGER, "say", "")) << "the say key shows \"say\"";
  EXPECT_EQ(r.Lines("speak "), (std::vector<std::string>{SpeakLine("I want to eat."), SpeakLine("more")}))
      << r.transcript;
  EXPECT_EQ(root.Read("VOC/AREA.1"), "Starter 45");
}

TEST(FirstStart, EveryMessageOfBothStartersIsSaidByTappingItsKeys) {
  struct Case {
    const char* folder;
    std::string reach;  // from the first screen to the starter's overlay
  } cases[] = {
      {"Starter45", ""},
      // The overlay menu's "Switch User Area", area 2, OK back to the toolbox; GOTO-PICTOLEX.
      {"Starter8",
       kToolbox + TapKey(0x25, 1) + TapKey(0x00, 9) + TapKey(0x10, 9) + "wait 500\n" + TapKey(0x48, 0) + TapKey(0x00, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    int layout = 0;
    std::vector<Sequence> sequences = ShippedSequences(c.folder, &layout);
    ASSERT_GT(sequences.size(), 5u);
    std::string script = "wait 300\n" + c.reach;
    std::vector<std::string> said;
    for (const Sequence& s : sequences) {
      ASSERT_FALSE(s.said.empty());
      for (int location : s.locations) script += TapKey(location, layout);
      said.push_back(SpeakLine(s.said));
    }
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), script + "wait 1000\nquit\n", {}, true, {testenv::kShippedData}, 180);
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_EQ(r.Lines("speak "), said) << r.transcript;
  }
}

// After "say", every key that completes a sentence shows the sentence's label
// with the key's picture, the label whole in its band; each of them, tapped
// after "say", says the whole sentence.
TEST(FirstStart, AfterSayEveryKeyThatCompletesASentenceShowsItsLabelWhole) {
  int layout = 0;
  std::vector<Sequence> sentences;
  for (const Sequence& s : ShippedSequences("Starter45", &layout))
    if (s.locations.size() == 2 && s.locations[0] == kSayKey) sentences.push_back(s);
  ASSERT_GE(sentences.size(), 20u);
  testenv::TempDataRoot root;
  std::string shot = root.Host("say.bmp");
  std::string script = "wait 300\n" + TapKey(kSayKey, 1) + "shot " + shot + "\n";
  std::vector<std::string> said;
  for (const Sequence& s : sentences) {
    // The first sentence ends the one whose keys the shot shows.
    if (!said.empty()) script += TapKey(kSayKey, 1);
    script += TapKey(s.locations[1], 1);
    said.push_back(SpeakLine(s.said));
  }
  auto r = testenv::RunTessary(root.path(), script + "wait 1000\nquit\n", {}, true, {testenv::kShippedData}, 180);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_EQ(r.Lines("speak "), said) << r.transcript;
  std::vector<uint8_t> after_say = testenv::ReadBytes(shot);
  ASSERT_FALSE(after_say.empty());
  StarterKeys keys;
  const CLabelFace* band_font = GetLabelFont(1);
  for (const Sequence& s : sentences) {
    SCOPED_TRACE(s.said);
    ASSERT_FALSE(s.label.empty()) << "every sentence has a label of its own";
    EXPECT_LE(LabelTextWidth(band_font, s.label.c_str()), key_place[1].label_width) << s.label;
    int key = s.locations[1];
    EXPECT_TRUE(ShotCell(after_say, key) == keys.Cell(key, FACE_COMPLETE, s.label, s.picture))
        << "the key at " << std::hex << key << " does not show \"" << s.label << "\"";
  }
}

// A status file with where the device was when it ended left out: the page
// shown and whether the activity row was being chosen.
std::string WithoutSessionState(std::string file) {
  if (file.size() < STATUS_SIZE) return file;
  StatusSTRUCT record;
  std::memcpy(record.bytes(), file.data(), STATUS_SIZE);
  record.set_page(0);
  record.set_get_activity(0);
  std::memcpy(file.data(), record.bytes(), STATUS_SIZE);
  return file;
}

// The shipped area files are what the device's own "Reset to Factory
// Defaults" leaves: a blank device reset from the maintenance menu holds the
// same files with the same bytes, but for the state the session ended in.
TEST(FirstStart, TheShippedAreaFilesAreWhatAFactoryResetLeaves) {
  testenv::TempDataRoot root;
  std::string script = "wait 300\n" + kToolbox + TapKey(0x07, 1) + "answer yes\n" + TapKey(0x33, 9) + "wait 2000\nquit\n";
  auto r = testenv::RunTessary(root.path(), script);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(TESSARY_SOURCE_DIR "/data/VOC")) {
    if (!e.is_regular_file()) continue;
    std::string name = "VOC/" + e.path().filename().string();
    std::ifstream in(e.path(), std::ios::binary);
    std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (name == "VOC/STATUS.1")
      EXPECT_TRUE(WithoutSessionState(root.Read(name)) == WithoutSessionState(shipped)) << name;
    else
      EXPECT_TRUE(root.Read(name) == shipped) << name;
    files++;
  }
  EXPECT_GE(files, 18);
}

}  // namespace
