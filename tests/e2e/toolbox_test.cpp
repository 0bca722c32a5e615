// The whole program, headless, on the shipped data: it starts without a program
// error, the TOOLS key shows the toolbox page loaded from its transfer file, and
// a vocabulary that came in through a transfer file answers its icon sequences.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/xfr.h"
#include "comm/xfrload.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/screen.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"
#include "tools/mktoolbox/toolbox_table.h"
#include "vocab/vocab.h"

namespace {

// The cell of a 5 x 9 key (right and bottom inclusive).
struct Cell {
  int left, top, right, bottom;
};
Cell KeyCell(int location) {
  int x = (location & 15) * 88 + 5, y = (location >> 4) * 91 + 146;
  return {x, y, x + 85, y + 87};
}

TEST(ToolboxPage, StartsCleanAndTheToolsKeyShowsTheToolbox) {
  testenv::TempDataRoot root;
  std::string shot = root.Host("toolbox.bmp");
  auto r = testenv::RunTessary(root.path(), "wait 300\nkey F9\nwait 800\nshot " + shot + "\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_FALSE(r.Contains("Program Error")) << r.transcript;
  EXPECT_FALSE(r.Contains("beep")) << "the toolbox page exists\n" << r.transcript;
  std::vector<uint8_t> s = testenv::ReadBytes(shot);
  ASSERT_EQ(s.size(), static_cast<size_t>(testenv::SHOT_HEADER + 800 * 600)) << r.transcript;

  // Every key of the table shows its colour; the settings menus are written in
  // blue, the other keys in black.
  enum { BLUE_INK = 204 };
  bool used[0x50] = {};
  for (const toolbox::Key& k : toolbox::kKeys) {
    SCOPED_TRACE(testing::Message() << "key " << std::hex << int(k.location));
    used[k.location] = true;
    Cell c = KeyCell(k.location);
    EXPECT_GT(testenv::CountShotPixels(s, c.left + 6, c.top + 6, c.left + 20, c.top + 20, key_colors[k.colour]), 150);
    bool settings_menu = k.code == FUNC_SETTINGS_MENU || k.code == FUNC_AUDITORY_PROMPT_MENU ||
                         k.code == FUNC_FEEDBACK_MENU || k.code == FUNC_OUTPUT_MENU ||
                         k.code == FUNC_SELECTION_TECHNIQUE_MENU || k.code == FUNC_SPEECH_MENU ||
                         k.code == FUNC_WORD_PREDICT_MENU;
    int blue = testenv::CountShotPixels(s, c.left, c.top, c.right, c.bottom, BLUE_INK);
    int black = testenv::CountShotPixels(s, c.left + 8, c.top + 20, c.right - 12, c.bottom - 20, 0);
    if (settings_menu) {
      EXPECT_GT(blue, 20);
    } else {
      EXPECT_EQ(blue, 0);
      EXPECT_GT(black, 20) << "the function's name is written on the key";
    }
  }
  // The places without a key show no face colour.
  for (int loc : {0x36, 0x37, 0x38, 0x47, 0x48}) {
    ASSERT_FALSE(used[loc]);
    Cell c = KeyCell(loc);
    for (int colour : {toolbox::MODES, toolbox::SETTINGS, toolbox::MENUS, toolbox::CORE, toolbox::PAGES})
      EXPECT_EQ(testenv::CountShotPixels(s, c.left + 6, c.top + 6, c.left + 20, c.top + 20, key_colors[colour]), 0)
          << std::hex << loc;
  }
}

using testenv::FactoryOverlay;

std::string Tap(int icon) {
  int row = icon / 16 + 1, col = icon % 16;
  return "tap " + std::to_string(col * 88 + 5 + 40) + " " + std::to_string(row * 91 + 146 + 41) + "\nwait 300\n";
}

// A one-area transfer file written as a save writes it: opened with its header
// line, records, the end line, closed.
void StartSaveFile(const std::string& path) {
  ASSERT_TRUE(OpenXfrHostFile(path, 1));
  xfr_file_mode = 1;
  doing_xfr = XFR_RUNNING;
  xfr_mode = XFR_MODE_SAVE;
  xfr_target_area = 1;
  ASSERT_EQ(SendXfrHeader(0), XFR_GOOD);
}
// One database record of structured data under its transfer key.
void SendItem(const std::vector<uint8_t>& key, const char* label, const std::string& message, int colour) {
  XfrItem item;
  item.colour = colour;
  item.label = label;
  item.label_len = label ? static_cast<int>(std::strlen(label)) : 0;
  item.message = message.data();
  item.message_len = static_cast<int>(message.size());
  uint8_t data[256];
  int len = PackXfrItem(item, 0, data, sizeof data);
  ASSERT_GT(len, 0);
  ASSERT_EQ(SendXfrDbRecord('m', key.data(), static_cast<int>(key.size()), data, len), XFR_GOOD);
}
void FinishSaveFile() {
  SendXfrEnd();
  ASSERT_EQ(CloseXfrFile(), XFR_GOOD);
  doing_xfr = XFR_IDLE;
}

// A one-area transfer file as a save writes it: the area, its settings, the
// key and icon tables and the sequences.
void WriteTransferFile(const std::string& path, const std::vector<std::pair<std::vector<uint8_t>, std::string>>& seqs) {
  SetFactoryDefaults(0);
  status.set_sp_com(COMM_MODE);
  status.set_locations(1);
  status.set_dynamic_activities(0);
  FactoryOverlay();
  StartSaveFile(path);
  ASSERT_EQ(SendXfrAreaName(1, "Imported"), XFR_GOOD);
  ASSERT_EQ(SendXfrSettings(0, status.bytes()), XFR_GOOD);
  uint8_t keys[N_KEYTAB * KEYTAB_REC_SIZE], icons[N_ICONTAB * ICONTAB_REC_SIZE];
  PackKeyTab(keys);
  PackIconTab(icons);
  for (int b = 0; b < XFR_KEYTAB_BLOCKS; b++) ASSERT_EQ(SendXfrKeyBlock(b, keys, sizeof keys), XFR_GOOD);
  for (int i = 0; i < N_ICONTAB; i++) ASSERT_EQ(SendXfrIconEntry(i, icons + i * ICONTAB_REC_SIZE), XFR_GOOD);
  for (const auto& [icons_of, text] : seqs) SendItem(icons_of, nullptr, text, 0);
  FinishSaveFile();
}

TEST(ToolboxPage, AnImportedVocabularyAnswersItsIconSequences) {
  testenv::TempDataRoot root;
  InitDatabase(1);
  global_settings[GS_AREA]->SetValue(1, 0);
  WriteTransferFile(root.Host("fixture.xfr"), {{{1, 2}, "hello world "}, {{1, 2, 3}, "a longer one "}, {{4}, "four "}});
  // The device as it was before: factory settings and nothing stored.
  SetFactoryDefaults(0);
  std::memset(keytab, 0, sizeof keytab);
  xfr_mode = XFR_MODE_ERASE;
  ASSERT_EQ(LoadXfrFileFrom(1, root.Host("fixture.xfr").c_str()), 234);
  EXPECT_EQ(status.sp_com(), COMM_MODE);
  ASSERT_EQ(SaveChanges(1, 0), 1);  // as the device saves at power-off
  FreeDatabase();

  auto r = testenv::RunTessary(root.path(), Tap(4) + Tap(5) + Tap(1) + Tap(2) + Tap(3) + "wait 1500\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  std::vector<std::string> spoken;
  for (size_t at = 0; (at = r.transcript.find("\nspeak ", at)) != std::string::npos; at++)
    spoken.push_back(r.transcript.substr(at + 1, r.transcript.find('\n', at + 1) - at - 1));
  EXPECT_EQ(spoken, (std::vector<std::string>{"speak \"four\"", "speak \"a longer one\""})) << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
}

// A toolbox file of one page-3 header with the layout code given and keys
// whose messages are texts, written as the generator writes the shipped one.
void WriteToolbox(const std::string& path, char layout, const std::vector<std::pair<int, std::string>>& keys) {
  StartSaveFile(path);
  SendItem({XFR_KEY_PAGE, 0x40, TOOLBOX_PAGE, 0}, "TOOLBOX", std::string(1, layout), 0);
  for (const auto& [location, text] : keys)
    SendItem({XFR_KEY_PAGE, TOOLBOX_PAGE, 0, static_cast<uint8_t>(location)}, nullptr, text, 9);
  FinishSaveFile();
}

// A page whose layout code is outside 1..5 is a 45-key page: it is drawn
// without a program error and every key of the 5 x 9 layout answers.
TEST(ToolboxPage, APageOfAnUnknownLayoutDrawsAndAnswersAs45Keys) {
  for (int layout : {0, 6, 9, 200}) {
    SCOPED_TRACE(layout);
    testenv::TempDataRoot root;
    std::filesystem::create_directories(root.Host("VOC/Default"));
    WriteToolbox(root.Host("VOC/Default/Toolbox.xfr"), static_cast<char>(layout), {{0x00, "first "}, {0x48, "far corner "}});
    std::string shot = root.Host("page.bmp");
    Cell last = KeyCell(0x48), first = KeyCell(0x00);
    auto r = testenv::RunTessary(root.path(), "key F9\nwait 500\nshot " + shot + "\ntap " +
                                                  std::to_string(last.left + 40) + " " + std::to_string(last.top + 40) +
                                                  "\nwait 600\ntap " + std::to_string(first.left + 40) + " " +
                                                  std::to_string(first.top + 40) + "\nwait 600\nquit\n");
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_TRUE(r.Has("speak \"far corner\"")) << r.transcript;
    EXPECT_TRUE(r.Has("speak \"first\"")) << r.transcript;
    std::vector<uint8_t> s = testenv::ReadBytes(shot);
    ASSERT_EQ(s.size(), static_cast<size_t>(testenv::SHOT_HEADER + 800 * 600));
    for (const Cell& c : {first, last})
      EXPECT_GT(testenv::CountShotPixels(s, c.left + 6, c.top + 6, c.left + 20, c.top + 20, key_colors[9]), 150);
  }
}

}  // namespace
