// The whole program, headless: an icon sequence stored in the vocabulary files
// of a fresh data root, tapped on the screen key by key, retrieves its message
// to the message window and to speech.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

using testenv::FactoryOverlay;

// The screen point at the middle of the layout-1 key that carries icon.
std::string Tap(int icon) {
  int row = icon / 16 + 1, col = icon % 16;
  int x = col * 88 + 5 + 40, y = row * 91 + 146 + 41;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 300\n";
}

// Writes user area 1 with the factory settings, the factory overlay and the
// given sequences, as the device saves them.
void WriteVocabulary(const testenv::TempDataRoot& root,
                     const std::vector<std::pair<std::vector<uint8_t>, std::string>>& sequences) {
  testenv::FactoryArea();
  for (const auto& [icons, text] : sequences)
    ASSERT_EQ(StoreMessage(PCT_AREA, icons.data(), static_cast<int>(icons.size()), text.data(),
                           static_cast<int>(text.size()), nullptr, nullptr, 0, 0, nullptr, 0),
              DB_OK);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
  ASSERT_TRUE(root.Exists("VOC/PICTOLEX.1"));
}

TEST(IconSequence, TappedIconsRetrieveTheStoredMessageToTheScreenAndSpeech) {
  testenv::TempDataRoot root;
  WriteVocabulary(root, {{{1, 2}, "hello world "}, {{1, 2, 3}, "a longer one "}, {{4}, "four "}});
  // 4 is complete on its own; 5 leads nowhere; 1 and 2 match a stored sequence
  // but longer ones lie beyond it, so nothing is said until 3 completes {1, 2, 3}.
  std::string before = root.Host("before.bmp"), after = root.Host("after.bmp"), wav = root.Host("speech.wav");
  std::string script = "wait 300\nshot " + before + "\n" + Tap(4) + Tap(5) + Tap(1) + Tap(2) + Tap(3) +
                       "wait 1500\nshot " + after + "\nquit\n";
  auto r = testenv::RunTessary(root.path(), script, {"--audio-out", wav});
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(r.Lines("click").size(), 5u) << "every tap reached a key\n" << r.transcript;
  EXPECT_EQ(r.Lines("speak "),
            (std::vector<std::string>{"speak \"four\"", "speak \"a longer one\""}))
      << r.transcript;
  EXPECT_FALSE(r.Contains("hello world")) << "an ambiguous sequence waits";
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;

  // The message window's first line held nothing and now holds the text (black
  // ink), its cursor cell left out.
  std::vector<uint8_t> empty = testenv::ReadBytes(before), shown = testenv::ReadBytes(after);
  ASSERT_EQ(shown.size(), static_cast<size_t>(testenv::SHOT_HEADER + 800 * 600));
  ASSERT_EQ(empty.size(), shown.size());
  EXPECT_EQ(testenv::CountShotPixels(empty, 45, 6, 790, 33, 0), 0);
  EXPECT_GT(testenv::CountShotPixels(shown, 45, 6, 790, 33, 0), 200);

  // Both utterances were synthesised: well over half a second of 16-bit samples.
  std::vector<uint8_t> b = testenv::ReadBytes(wav);
  ASSERT_GE(b.size(), 44u);
  uint32_t data = testenv::Le32(b, 40), rate = testenv::Le32(b, 24);
  EXPECT_EQ(data, b.size() - 44);
  EXPECT_GT(data, rate) << "at least half a second at 16 bits";
}

// A letter key whose text record is missing is a fault of the program: the
// transcript's error line names it as the device's reports do, and the key
// gives nothing.
TEST(IconSequence, ALetterKeyWithoutItsRecordIsReportedAsTheDeviceNamesIt) {
  testenv::TempDataRoot root;
  testenv::FactoryArea();
  keytab[1 << 4 | 3].func = KEY_FN_LETTER;  // the key of icon 3, with no text stored for it
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
  auto r = testenv::RunTessary(root.path(), "wait 300\n" + Tap(3) + "wait 300\nkey F9\nwait 300\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  // The key's face has no text to show either, which its drawing reports.
  std::vector<std::string> errors;
  for (const std::string& e : r.Lines("error "))
    if (e.find("keyfaces.cpp:") == std::string::npos) errors.push_back(e);
  ASSERT_EQ(errors.size(), 1u) << r.transcript;
  EXPECT_EQ(errors[0].rfind("error \"device.cpp:", 0), 0u) << errors[0];
  EXPECT_EQ(errors[0].substr(errors[0].size() - 13), " len_buf > 0\"") << errors[0];
  EXPECT_FALSE(r.Contains("speak ")) << r.transcript;
}

}  // namespace
