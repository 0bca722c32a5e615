// The whole program, headless: a user goes to the spelling page, which is the
// built-in QWERTY keyboard, types a word by touch and sees it in the message
// window; the page's delete key takes letters back. With word prediction on, the
// strip completes words, also when the user's dictionary file is damaged, and
// offers no slur or vulgar word for any prefix of one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <string>
#include <thread>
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
#include "support/spelling.h"
#include "support/testenv.h"
#include "vocab/vocab.h"
#include "wordpred/dictionary.h"
#include "wordpred/strip.h"

namespace {

using testenv::kFuncDeleteCharacter;
using testenv::TapQwerty;

using testenv::WriteSpellingSettings;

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
  WriteSpellingSettings();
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
// strip's highlight; a cell no letter matches is a blank. With starts, the
// screen x of each word's first letter.
std::vector<std::string> StripWords(const std::string& shot, std::vector<int>* starts = nullptr) {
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
    if (starts) starts->push_back(WP_WORD_X + static_cast<int>(at) * kW);
    at = end;
  }
  return words;
}

// Typing the first letters of each slur or vulgar word once offered (cooter
// too) shows a strip that holds none of them, and the first letters of a word a
// person needs to tell about the body and safety, or of an everyday word that a
// block list would take (niggle, snigger, shuttlecock), show that word; the
// strip is read from the screen.
TEST(Qwerty, NoSlurOrVulgarWordIsOfferedForItsFirstLetters) {
  testenv::TempDataRoot root;
  WriteSpellingSettings(1);
  const std::vector<std::string> prefixes = {
      "he",  "coc",  "cocks", "kik", "whor", "wop",  "dago",  "samb", "mongo", "cunn", "pric", "godda", "jap",
      "kra", "tur",  "psy",   "mid", "schi", "peni", "vagi",  "rapi", "nipp",  "sexu", "fist", "ero",   "smut",
      "cyb", "stri", "fet",   "rau", "lew",  "scum", "halfw", "imbe", "harl",  "eff",  "frig", "coot", "nigg",
      "snig", "shuttlec"};
  std::string script = "wait 300\nkey F8\nwait 300\n";
  for (size_t i = 0; i < prefixes.size(); i++) {
    for (char c : prefixes[i]) script += TapQwerty(static_cast<uint8_t>(c));
    script += "wait 300\nshot " + root.Host("strip" + std::to_string(i) + ".bmp") + "\n";
    for (size_t k = 0; k < prefixes[i].size(); k++) script += TapQwerty(QWERTY_FUNCTION, kFuncDeleteCharacter);
  }
  auto r = testenv::RunTessary(root.path(), script + "quit\n", {}, true, {}, 240);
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
    static const std::map<std::string, std::string> kOffered = {
        {"kra", "KRAKEN"},  {"peni", "PENIS"},  {"vagi", "VAGINA"}, {"rapi", "RAPIST"},
        {"nipp", "NIPPLE"}, {"sexu", "SEXUAL"}, {"fist", "FIST"},   {"stri", "STRIP"},
        {"nigg", "NIGGLE"}, {"snig", "SNIGGER"}, {"shuttlec", "SHUTTLECOCK"}};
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
  WriteSpellingSettings(1);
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

// The use count of word in a dictionary file of the device, -1 when it holds
// no such word or is refused. Read in this process, which holds no dictionary
// after it (the settings a test writes would write it as the user's).
int UseCount(const std::string& dict, const std::string& rec, const std::string& word) {
  InitLangDefs();
  InitWpDictionary(1);
  int count = -1;
  WpHeader h;
  if (WpTakeImage(reinterpret_cast<const uint8_t*>(dict.data()), dict.size(),
                  reinterpret_cast<const uint8_t*>(rec.data()), rec.size()) == 1) {
    int n = WpFindWord(word.c_str());
    if (n && WpGetWord(n, &h, nullptr)) count = WpUseCount(h);
  }
  FreeWpDictionary();
  return count;
}

// A word chosen from the strip is remembered across a power off: the next day
// the strip offers it first for its first letters, and the dictionary files
// hold its new use count. A use alone is not written at once (the save comes
// with other changes or at power off): seconds later the files are as they were.
TEST(Qwerty, AWordChosenFromTheStripIsOfferedFirstAfterAPowerOff) {
  testenv::TempDataRoot root;
  WriteSpellingSettings(1);
  const std::string he = "wait 300\nkey F8\nwait 300\n" + TapQwerty('h') + TapQwerty('e') + "wait 300\n";
  auto r = testenv::RunTessary(root.path(), he + "shot " + root.Host("first.bmp") + "\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  std::vector<int> starts;
  const std::vector<std::string> first = StripWords(root.Host("first.bmp"), &starts);
  ASSERT_GE(first.size(), 3u);
  ASSERT_EQ(first.front(), "HERE");
  auto shipped = [](const char* name) {
    std::vector<uint8_t> b = testenv::ReadBytes(TESSARY_SOURCE_DIR "/data/VOC/Default/" + std::string(name));
    return std::string(b.begin(), b.end());
  };
  const std::string shipped_dict = shipped("WP_DICT"), shipped_rec = shipped("WP_REC");
  ASSERT_EQ(root.Read("VOC/WP_DICT"), shipped_dict) << "nothing learned yet";
  ASSERT_EQ(root.Read("VOC/WP_REC"), shipped_rec);
  // The third word, touched on the strip.
  std::string chosen = first[2];
  for (char& c : chosen) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string touch = "tap " + std::to_string(starts[2] + WP_CHAR_W / 2) + " 100\nwait 300\n";
  {
    // Five seconds on, more than the save's delay after a change, the use is
    // not yet written.
    const std::string marker = root.Host("marker.bmp");
    testenv::RunningTessary running(root.path(), he + touch + "wait 5000\nshot " + marker + "\nwait 60000\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!root.Exists("marker.bmp") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(root.Exists("marker.bmp"));
    EXPECT_EQ(root.Read("VOC/WP_DICT"), shipped_dict);
    EXPECT_EQ(root.Read("VOC/WP_REC"), shipped_rec);
    running.Kill();
    auto killed = running.Wait();
    EXPECT_TRUE(killed.Has("lcd 1 \"" + chosen + "\"")) << killed.transcript;
  }
  r = testenv::RunTessary(root.path(), he + touch + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("lcd 1 \"" + chosen + "\"")) << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  const std::string dict = root.Read("VOC/WP_DICT"), rec = root.Read("VOC/WP_REC");
  EXPECT_NE(rec, shipped_rec);
  EXPECT_EQ(UseCount(dict, rec, chosen), UseCount(shipped_dict, shipped_rec, chosen) + 1) << chosen;

  r = testenv::RunTessary(root.path(), he + "shot " + root.Host("next.bmp") + "\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("box ")) << r.transcript;
  const std::vector<std::string> next = StripWords(root.Host("next.bmp"));
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next.front(), first[2]);
  EXPECT_NE(std::find(next.begin(), next.end(), "HERE"), next.end());
}

// The strip after other words came and went (longer ones, then none after a
// finished word) shows "he" exactly as when "he" is typed first.
TEST(Qwerty, TheStripAfterOtherWordsIsTheStripOfTheTypedWord) {
  testenv::TempDataRoot root;
  WriteSpellingSettings(1);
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

// The oath in a thin disguise, the oath of its own made from a kept word and
// the slur made from a people's name are offered for no prefix of theirs: each
// is typed letter by letter and the strip read from the screen after each.
TEST(Qwerty, NoPrefixOfAnOathOrASlurOnceOfferedOffersIt) {
  testenv::TempDataRoot root;
  WriteSpellingSettings(1);
  const std::vector<std::string> words = {"feck", "sodding", "welshed", "welshing", "welsher"};
  std::vector<std::string> prefixes;
  for (const std::string& w : words)
    for (size_t n = 1; n <= w.size(); n++)
      if (std::find(prefixes.begin(), prefixes.end(), w.substr(0, n)) == prefixes.end())
        prefixes.push_back(w.substr(0, n));
  std::string script = "wait 300\nkey F8\nwait 300\n", typed;
  for (size_t i = 0; i < prefixes.size(); i++) {
    // Letters are taken back until what is typed begins the prefix.
    for (; prefixes[i].compare(0, typed.size(), typed) != 0; typed.pop_back())
      script += TapQwerty(QWERTY_FUNCTION, kFuncDeleteCharacter);
    for (char c : prefixes[i].substr(typed.size())) script += TapQwerty(static_cast<uint8_t>(c));
    typed = prefixes[i];
    script += "wait 300\nshot " + root.Host("strip" + std::to_string(i) + ".bmp") + "\n";
  }
  auto r = testenv::RunTessary(root.path(), script + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  size_t offered = 0;
  for (size_t i = 0; i < prefixes.size(); i++) {
    std::vector<std::string> shown = StripWords(root.Host("strip" + std::to_string(i) + ".bmp"));
    offered += shown.size();
    SCOPED_TRACE(prefixes[i]);
    for (std::string w : words) {
      for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(std::find(shown.begin(), shown.end(), w), shown.end()) << w;
    }
  }
  EXPECT_GT(offered, prefixes.size()) << "the strip shows words for these prefixes";
}

// A damaged dictionary of the user's is named at start and kept aside; the
// starter dictionary predicts instead and becomes the user's copy.
TEST(Qwerty, ADamagedDictionaryIsKeptAsideAndTheStarterOnePredicts) {
  testenv::TempDataRoot root;
  WriteSpellingSettings(1);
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
