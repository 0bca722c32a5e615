// The whole program, headless: a user goes to the spelling page, which is the
// built-in QWERTY keyboard, types a word by touch and sees it in the message
// window; the page's delete key takes letters back. With word prediction on, the
// strip completes words, also when the user's dictionary file is damaged, and
// offers no slur or vulgar word for any prefix of one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "input/keys.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "screen/keydraw.h"
#include "support/blockedwords.h"
#include "support/golden.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"
#include "vocab/vocab.h"
#include "wordpred/strip.h"

namespace {

constexpr int kFuncGotoSpell = 132;

constexpr int kFuncDeleteCharacter = 55;

// A tap on the middle of the QWERTY key with that code (and for a function key,
// that function).
std::string TapQwerty(int code, int function = 0) {
  for (int i = 0; i < N_QWRTY_KEYS; i++)
    if (qwerty[i].code == code && (code != QWERTY_FUNCTION || qwerty[i].shifted == function)) {
      int x = qwerty[i].x + QWERTY_KEY_W / 2, y = qwerty[i].y + QWERTY_KEY_H / 2;
      return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 150\n";
    }
  ADD_FAILURE() << "no QWERTY key " << code << " " << function;
  return "";
}

// User area 1 with the factory settings and user key 1 going to the spelling
// page; word prediction on when asked.
void WriteSettings(int prediction = 0) {
  InitDatabase(1);
  SetFactoryDefaults(0);
  status.set_wp_on(prediction);
  global_settings[GS_AREA]->SetValue(1, 0);
  status.set_raw(111, 252);
  status.set_raw(112, kFuncGotoSpell);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
}

// Black pixels of the message window's first line: in its first character
// cell, and from the third cell on (the cursor blinks in the cell after the text).
struct Ink {
  int first, rest;
};
Ink InkOnFirstLine(const std::string& shot) {
  std::vector<uint8_t> b = testenv::ReadBytes(shot);
  if (b.size() != static_cast<size_t>(testenv::SHOT_HEADER + 800 * 600)) return {-1, -1};
  return {testenv::CountShotPixels(b, 8, 6, 24, 33, 0), testenv::CountShotPixels(b, 45, 6, 790, 33, 0)};
}

TEST(Qwerty, TypedWordShowsInTheMessageWindow) {
  testenv::TempDataRoot root;
  WriteSettings();
  std::string before = root.Host("before.bmp"), word = root.Host("word.bmp"), less = root.Host("less.bmp");
  std::string script = "wait 300\nkey F8\nwait 300\nshot " + before + "\n";
  for (char c : std::string("hello")) script += TapQwerty(static_cast<uint8_t>(c));
  script += "wait 300\nshot " + word + "\n";
  for (int i = 0; i < 4; i++) script += TapQwerty(QWERTY_FUNCTION, kFuncDeleteCharacter);
  script += "wait 300\nshot " + less + "\nquit\n";
  auto r = testenv::RunTessary(root.path(), script);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  Ink empty = InkOnFirstLine(before), full = InkOnFirstLine(word), one = InkOnFirstLine(less);
  EXPECT_EQ(empty.rest, 0);
  EXPECT_GT(full.first, 0) << "h";
  EXPECT_GT(full.rest, 100) << "llo";
  EXPECT_GT(one.first, 0) << "the h is left";
  EXPECT_EQ(one.rest, 0) << "ello is gone";
}

// The words on a shot's prediction strip as a user reads them: each character
// cell of the strip matched against the device's own large font, black on the
// strip's highlight; a cell no letter matches is a blank.
std::vector<std::string> StripWords(const std::string& shot) {
  std::vector<uint8_t> b = testenv::ReadBytes(shot);
  if (b.size() != static_cast<size_t>(testenv::SHOT_HEADER + 800 * 600)) return {"(no shot)"};
  constexpr int kW = WP_CHAR_W, kH = 25;
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ'-";
  std::vector<std::vector<uint8_t>> glyphs;
  for (char c : letters) {
    std::vector<uint8_t> g(kW * kH);
    const char text[2] = {c, 0};
    EXPECT_EQ(DrawLcdTextInto(g.data(), kW, kW, kH, 0, 0, WP_DEFAULT_HIGHLIGHT, COLOR_BLACK, FONT_LARGE, text), 1);
    glyphs.push_back(g);
  }
  std::string line;
  for (int x = WP_WORD_X; x + kW <= WP_WELL_RIGHT; x += kW) {
    char seen = ' ';
    for (size_t k = 0; k < glyphs.size() && seen == ' '; k++) {
      bool same = true;
      for (int y = 0; y < kH && same; y++)
        for (int i = 0; i < kW && same; i++) same = testenv::ShotPixel(b, x + i, WP_WORD_Y + y) == glyphs[k][y * kW + i];
      if (same) seen = letters[k];
    }
    line += seen;
  }
  std::vector<std::string> words;
  for (size_t at = 0; (at = line.find_first_not_of(' ', at)) != std::string::npos;) {
    size_t end = line.find(' ', at);
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// Typing the first letters of each slur or vulgar word once offered shows a
// strip that holds none of them, and the first letters of a word a person needs
// to tell about the body and safety show that word; the strip is read from the
// screen.
TEST(Qwerty, NoSlurOrVulgarWordIsOfferedForItsFirstLetters) {
  testenv::TempDataRoot root;
  WriteSettings(1);
  const std::vector<std::string> prefixes = {"he",    "coc",  "cocks", "kik",   "whor", "wop",  "dago", "samb",
                                             "mongo", "cunn", "pric",  "godda", "jap",  "kra",  "tur",  "psy",
                                             "mid",   "schi", "peni",  "vagi",  "rapi", "nipp", "sexu"};
  std::string script = "wait 300\nkey F8\nwait 300\n";
  for (size_t i = 0; i < prefixes.size(); i++) {
    for (char c : prefixes[i]) script += TapQwerty(static_cast<uint8_t>(c));
    script += "wait 300\nshot " + root.Host("strip" + std::to_string(i) + ".bmp") + "\n";
    for (size_t k = 0; k < prefixes[i].size(); k++) script += TapQwerty(QWERTY_FUNCTION, kFuncDeleteCharacter);
  }
  auto r = testenv::RunTessary(root.path(), script + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  for (size_t i = 0; i < prefixes.size(); i++) {
    std::vector<std::string> shown = StripWords(root.Host("strip" + std::to_string(i) + ".bmp"));
    std::string all;
    for (const std::string& w : shown) all += w + " ";
    SCOPED_TRACE(prefixes[i] + ": " + all);
    std::string upper = prefixes[i];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // What the strip shows are words that begin with what was typed.
    for (const std::string& w : shown) EXPECT_EQ(w.compare(0, upper.size(), upper), 0) << w;
    if (prefixes[i] == "he") {
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown.front(), "HERE");
    }
    if (prefixes[i] == "coc" || prefixes[i] == "pric") {
      EXPECT_FALSE(shown.empty()) << "innocent words begin so";
    }
    // The words a person needs to tell about the body and safety are offered.
    static const std::map<std::string, std::string> kOffered = {{"kra", "KRAKEN"},  {"peni", "PENIS"},
                                                                {"vagi", "VAGINA"}, {"rapi", "RAPIST"},
                                                                {"nipp", "NIPPLE"}, {"sexu", "SEXUAL"}};
    if (auto o = kOffered.find(prefixes[i]); o != kOffered.end()) {
      EXPECT_NE(std::find(shown.begin(), shown.end(), o->second), shown.end()) << o->second;
    }
    for (const char* bad : testenv::kNeverPredicted) {
      std::string b = bad;
      for (char& c : b) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(std::find(shown.begin(), shown.end(), b), shown.end()) << b;
    }
  }
}

// With word prediction on, typing "he" shows words of the starter dictionary
// above the keys; touching the first puts it whole into the message window.
TEST(Qwerty, PredictedWordsShowAndATouchCompletesTheWord) {
  testenv::TempDataRoot root;
  WriteSettings(1);
  std::string shot = root.Host("he.bmp");
  std::string script = "wait 300\nkey F8\nwait 300\n" + TapQwerty('h') + TapQwerty('e') + "wait 300\nshot " + shot +
                       "\ntap 30 100\nwait 300\nquit\n";
  auto r = testenv::RunTessary(root.path(), script);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_TRUE(r.Has("lcd 1 \"he\"")) << r.transcript;
  EXPECT_TRUE(r.Has("lcd 1 \"here\"")) << r.transcript;
  // The cursor blinks in the cell after "he".
  testenv::ExpectMatchesGolden(shot, "prediction_he.bmp", {{8, 6, 80, 60}});
  // The dictionary is saved as the user's own at the end.
  EXPECT_TRUE(root.Exists("VOC/WP_DICT"));
}

// The strip after other words came and went (longer ones, then none after a
// finished word) shows "he" exactly as when "he" is typed first.
TEST(Qwerty, TheStripAfterOtherWordsIsTheStripOfTheTypedWord) {
  testenv::TempDataRoot root;
  WriteSettings(1);
  std::string shot = root.Host("he.bmp");
  std::string script = "wait 300\nkey F8\nwait 300\n";
  for (char c : std::string("conversation he")) script += TapQwerty(static_cast<uint8_t>(c));
  script += "wait 300\nshot " + shot + "\nquit\n";
  auto r = testenv::RunTessary(root.path(), script);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  // Only the message window differs: it holds the first word too.
  testenv::ExpectMatchesGolden(shot, "prediction_he.bmp", {{0, 0, 799, 68}});
}

// A damaged dictionary of the user's is named at start and kept aside; the
// starter dictionary predicts instead and becomes the user's copy.
TEST(Qwerty, ADamagedDictionaryIsKeptAsideAndTheStarterOnePredicts) {
  testenv::TempDataRoot root;
  WriteSettings(1);
  const std::string damaged = "not a dictionary";
  root.Write("VOC/WP_DICT", damaged);
  root.Write("VOC/WP_REC", std::string(0x4000, '\0'));
  std::string script =
      "wait 300\nkey F8\nwait 300\n" + TapQwerty('h') + TapQwerty('e') + "wait 300\ntap 30 100\nwait 300\nquit\n";
  auto r = testenv::RunTessary(root.path(), script);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_TRUE(
      r.Contains("box \"VOC\\\\WP_DICT is damaged and kept as WP_DICT.bad. Word prediction starts with the "
                 "factory dictionary.\" [OK]"))
      << r.transcript;
  EXPECT_TRUE(r.Has("lcd 1 \"here\"")) << r.transcript;
  EXPECT_EQ(root.Read("VOC/WP_DICT.bad"), damaged);
  // The user's copy: the starter words with the use of "here" counted.
  EXPECT_EQ(root.Read("VOC/WP_DICT").size(), root.Read("VOC/Default/WP_DICT").size());
}

}  // namespace
