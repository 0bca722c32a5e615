// Predictions as the user meets them: the word at the cursor, ranking, the
// derivatives of a root, the strip's words and touches, choosing a word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "menus/editor.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/status.h"
#include "screen/screen.h"
#include "support/testenv.h"
#include "wordpred/wordpred.h"

namespace {

// ---------------------------------------------------------------------------
// Derivatives.

TEST(MakeDerivative, BuildsEachTokensWordFromTheSuffixes) {
  InitLangDefs();
  struct Case {
    const char* root;
    int root_type;
    const char* tag;
    const char* rule;
    std::vector<std::string> words;
  } cases[] = {
      {"walk", 0, "", "1,3,4,5", {"walks", "walked", "walking", "walkment"}},
      {"run", 1, "", "7", {"running"}},
      {"run", 1, "", "31+1", {"runners"}},
      {"make", 2, "", "7", {"making"}},
      {"read", 0, "", "22", {"readable"}},
      {"read", 0, "", "22+23", {"readability"}},
      {"carry", 3, "i", "11,6,4", {"carries", "carried", "carrying"}},
      {"happy", 3, "i", "31,53,12,60", {"happier", "happiest", "happily", "happiness"}},
      {"tie", 4, "y", "7", {"tying"}},
      {"create", 2, "", "1,6,7,9,9+1", {"creates", "created", "creating", "creation", "creations"}},
      {"stop",
       1,
       "",
       "1,6,7,31,31+3,31+4,31+1",
       {"stops", "stopped", "stopping", "stopper", "stoppered", "stoppering", "stoppers"}},
      {"friend", 0, "", "91,91+53", {"friendly", "friendliest"}},
      {"walk", 0, "", "0+1,129,1", {"walks", "", "walks"}},  // 0 and 129 are passed over
  };
  for (const Case& c : cases) {
    const char* cursor = c.rule;
    std::vector<std::string> got;
    while (*cursor) {
      char out[WP_TEXT_SIZE];
      int len = -1;
      const char* next = MakeDerivative(cursor, c.root_type, c.root, c.tag, out, &len);
      ASSERT_NE(next, cursor) << c.rule;
      EXPECT_EQ(len, static_cast<int>(std::strlen(out)));
      got.push_back(out);
      cursor = next;
    }
    EXPECT_EQ(got, c.words) << c.root << " " << c.rule;
  }
}

TEST(MakeDerivative, ALongDerivativeIsCutToTheSlot) {
  InitLangDefs();
  char out[WP_TEXT_SIZE + 8];
  std::memset(out, 'Z', sizeof out);
  int len = 0;
  MakeDerivative("29+1", 0, "abcdefghijklmnopqrstuvwxyzabcd", "", out, &len);  // 30 + "ations"
  EXPECT_EQ(len, WP_TEXT_SIZE - 1);
  EXPECT_EQ(std::string(out), "abcdefghijklmnopqrstuvwxyzabcdat");
  EXPECT_EQ(out[WP_TEXT_SIZE], 'Z') << "nothing written past the slot text";
  MakeDerivative("5+5+5+5+5+5+5", 0, "internationalisationism", "", out, &len);
  EXPECT_EQ(len, WP_TEXT_SIZE - 1);
}

// Stored words name their rule by number, so these numbers must keep their
// strings; 0 and numbers past the table give no derivatives.
TEST(RuleTable, KnownRulesKeepTheirNumbers) {
  const struct {
    int rule;
    const char* text;
  } cases[] = {
      {1, "1"},
      {2, "2"},
      {3, "1,3,4,5"},
      {6, "1,6,7,9,9+1"},
      {8, "1,3,4,10,10+1"},
      {11, "3,3+8,3+17,118,118+8"},
      {17, "1,3,4,10,10+1,16"},
      {28, "1,3,4,22,22+23,24"},
      {963, "1,6,7,31,31+3,31+4,31+1"},
      {0, ""},
      {964, ""},
      {-1, ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(WpRuleString(c.rule), c.text) << c.rule;
  // Every listed rule is in range and says something.
  for (int i = 0; i < WpRuleCount(); i++) {
    int rule = WpRuleIndexAt(i);
    EXPECT_TRUE(rule >= 1 && rule <= WP_NUM_RULES) << rule;
    EXPECT_STRNE(WpRuleString(rule), "") << rule;
  }
}

// ---------------------------------------------------------------------------
// The fixture: a screen, a message editor, a small dictionary.

class Prediction : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetHost(&host_);
    plat::ClearMessages();
    plat::SeedDataRoot(TESSARY_BLANK_DATA);  // the bitmap fonts
    InitDisplay();
    InitBufferPools();
    for (EditSTRUCT& s : edit_slots) s = EditSTRUCT{};
    status = StatusSTRUCT{};
    SetWordPredictionDefaults(status);
    status.set_wp_on(1);
    status.set_sp_com(PAGE_MODE);
    status.set_page(10);
    InitLangDefs();
    InitWpDictionary(1);
    buffer_.assign(512, 0);
    w_ = EditorOpen(buffer_.data(), static_cast<int>(buffer_.size()), 0, 3, 1);
    crnt_edit = main_edit = w_;
    wp_root = 0;
    wp_more_pos = -1;
    wp_shown = 0;
    wp_words_drawn = wp_strip_drawn = wp_frame_redraw = wp_more_request = 0;
    wp_last_blank = wp_new_key = wp_word_changed = 0;
    wp_serial_out = [](const char* text, int len, int) {
      sent_.push_back(std::string(text, len));
      return 1;
    };
    sent_.clear();
    SetWordPredictionDisplay(0, 1);
  }
  void TearDown() override {
    EditorClose(w_);
    crnt_edit = main_edit = nullptr;
    wp_serial_out = SerialOutputText;
    plat::ClearMessages();
    plat::SetHost(nullptr);
  }
  void Add(const char* word, int count, int rule = 0, int root_type = 0) {
    ASSERT_GT(WpAddWord(word, MakeWpHeader(rule, root_type, 0, count)), 0) << word;
  }
  // One key that types text, then the refresh before the next key.
  void Type(const std::string& text) {
    for (char c : text) {
      PrepareForKey();
      EditorInsertChar(w_, static_cast<uint8_t>(c));
      DrawPredictions();
    }
  }
  // Touching slot i, as the main loop does: the block is output as typed text.
  void Choose(int slot) {
    PrepareForKey();
    char* text = AcceptPrediction(KEY_PRED_FIRST + slot);
    if (text) {
      for (char* p = text; *p; p++) EditorInsertChar(w_, static_cast<uint8_t>(*p));
      BufFree(&text);
    }
    DrawPredictions();
  }
  int SlotOf(const std::string& word) const {
    for (int i = 0; i < TOTAL_WP_WORDS; i++)
      if (word == wp_slots[i].text) return i;
    return -1;
  }
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (int i = 0; i < TOTAL_WP_WORDS && wp_slots[i].text[0]; i++)
      if (wp_slots[i].x_start) out.push_back(wp_slots[i].more ? "->" : wp_slots[i].text);
    return out;
  }
  std::string Text() const { return std::string(w_->begin); }

  testenv::TempDataRoot root_;
  plat::HeadlessHost host_;
  testenv::ErrorSpy errors_;
  std::vector<char> buffer_;
  EditSTRUCT* w_ = nullptr;
  static std::vector<std::string> sent_;
};
std::vector<std::string> Prediction::sent_;

TEST_F(Prediction, TheCurrentWordIsTheOneAtTheCursor) {
  struct Case {
    std::string text;
    int cursor;  // -1: the end
    const char* word;
    std::vector<int> caps;
  } cases[] = {
      {"word, ", -1, "word", {0, 0, 0, 0}},
      {"one word.", -1, "word", {0, 0, 0, 0}},
      {"hello world", 2, "hello", {0, 0, 0, 0, 0}},
      {"hello world", 6, "world", {0, 0, 0, 0, 0}},
      {"Th", -1, "th", {1, 0}},
      {"  ", -1, "", {}},
      {"", -1, "", {}},
      {std::string("ab\xFC\x05"
                   "cd"),
       -1,
       "",
       {}},
      {std::string("\xFC\x05"
                   "abc"),
       -1,
       "abc",
       {0, 0, 0}},
      {std::string(40, 'x'), -1, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", {}},
  };
  for (const Case& c : cases) {
    EditorClear(w_);
    for (char ch : c.text) EditorInsertChar(w_, static_cast<uint8_t>(ch));
    if (c.cursor >= 0) w_->cursor = w_->begin + c.cursor;
    char word[WP_TEXT_SIZE];
    EXPECT_EQ(GetCurrentWord(word), static_cast<int>(std::strlen(c.word))) << c.text;
    EXPECT_STREQ(word, c.word) << c.text;
    for (size_t i = 0; i < c.caps.size(); i++) EXPECT_EQ(wp_caps[i], c.caps[i]) << c.text << " " << i;
  }
}

// Ten words of "ca": came 60, cake 50, call 40, cad 30, cafe 30, cane 25, calm
// 20, camp 15, cab 10, cage 5.
class Ranking : public Prediction {
 protected:
  void SetUp() override {
    Prediction::SetUp();
    for (auto [w, c] : std::vector<std::pair<const char*, int>>{{"cab", 10},
                                                                {"cad", 30},
                                                                {"cafe", 30},
                                                                {"cage", 5},
                                                                {"cake", 50},
                                                                {"call", 40},
                                                                {"calm", 20},
                                                                {"came", 60},
                                                                {"camp", 15},
                                                                {"cane", 25}})
      Add(w, c);
  }
  std::vector<std::string> Ranked(const char* prefix) {
    std::vector<std::string> out;
    int n = WpRankPredictions(prefix);
    EXPECT_EQ(BuildPredictionList(prefix), n);
    for (int i = 0; i < n; i++) out.push_back(wp_slots[i].text);
    return out;
  }
};

TEST_F(Ranking, RecentWordsFirstThenByUseWithTiesInDictionaryOrder) {
  using V = std::vector<std::string>;
  status.set_wp_recent(0);
  EXPECT_EQ(Ranked("ca"), (V{"came", "cake", "call", "cad", "cafe", "cane", "calm", "camp", "cab", "cage"}));
  EXPECT_EQ(Ranked("cam"), (V{"came", "camp"}));
  EXPECT_EQ(Ranked("cafe"), (V{"cafe"}));
  EXPECT_EQ(Ranked("cx"), V{});
  WpTouchWord(WpFindWord("cage"));  // 6
  WpTouchWord(WpFindWord("cab"));   // 11, the most recent
  EXPECT_EQ(Ranked("ca"), (V{"came", "cake", "call", "cad", "cafe", "cane", "calm", "camp", "cab", "cage"}))
      << "recency counts only with room for recent words";
  status.set_wp_recent(5);
  EXPECT_EQ(Ranked("ca"), (V{"cab", "cage", "came", "cake", "call", "cad", "cafe", "cane", "calm", "camp"}));
  // One recent slot: cage, the more recent, takes it; cab competes by its use.
  status.set_wp_recent(1);
  WpTouchWord(WpFindWord("cage"));  // 7
  EXPECT_EQ(Ranked("ca"), (V{"cage", "came", "cake", "call", "cad", "cafe", "cane", "calm", "camp", "cab"}));
}

TEST_F(Ranking, ElevenRecentWordsCanFillEverySlot) {
  using V = std::vector<std::string>;
  Add("cap", 70);
  status.set_wp_recent(11);
  for (const char* w : {"cap", "cane", "camp", "came", "calm", "call", "cake", "cage", "cafe", "cad", "cab"})
    WpTouchWord(WpFindWord(w));
  EXPECT_EQ(Ranked("ca"), (V{"cab", "cad", "cafe", "cage", "cake", "call", "calm", "came", "camp", "cane", "cap"}));
  EXPECT_EQ(wp_freq_count, 0);
}

// The shipped dictionary ranked with groups passed over gives what a walk over
// every word gives: fresh, with use counts full of ties, with recent words, and
// after touches have raised counts past the bar of groups already summed up.
class ShippedRanking : public Prediction {
 protected:
  void SetUp() override {
    Prediction::SetUp();
    ASSERT_EQ(LoadWpDictionary("DEFAULT"), 1);
    ASSERT_GT(WpWordCount(), 50000);
    const LangDefSTRUCT& l = lang_def[LANG];
    for (int i = 0; i < l.num_chars; i++) {
      std::string one(1, static_cast<char>(l.alphabet[i]));
      prefixes_.push_back(one);
      for (int j = 0; j < l.num_chars; j++) prefixes_.push_back(one + static_cast<char>(l.alphabet[j]));
    }
    for (int n = 1; n <= WpWordCount(); n += 89) {
      char word[WP_MAX_WORD + 1];
      WpGetWord(n, nullptr, word);
      for (size_t len = 3; len <= 5 && len <= std::strlen(word); len++) prefixes_.push_back(std::string(word, len));
    }
  }
  using Lists = std::vector<std::pair<int, int>>;
  static Lists Taken() {
    Lists out;
    for (int i = 0; i < wp_recent_count; i++) out.push_back({wp_recent_list[i].word_number, wp_recent_list[i].key});
    out.push_back({-1, -1});
    for (int i = 0; i < wp_freq_count; i++) out.push_back({wp_freq_list[i].word_number, wp_freq_list[i].key});
    return out;
  }
  // Every prefix at every recency setting; the prefixes whose words differ.
  int Compare(const char* state) {
    int differ = 0;
    for (int recent : {0, 1, 5, 11}) {
      status.set_wp_recent(recent);
      for (const std::string& p : prefixes_) {
        int full = WpRankEveryPrediction(p.c_str());
        Lists every = Taken();
        EXPECT_EQ(WpRankPredictions(p.c_str()), full) << state << " " << p << " recent " << recent;
        if (Taken() != every && differ++ < 5) ADD_FAILURE() << state << ": " << p << " recent " << recent;
      }
    }
    return differ;
  }
  std::vector<std::string> prefixes_;
};

TEST_F(ShippedRanking, PassingOverGroupsChangesNoPrediction) {
  EXPECT_EQ(Compare("shipped"), 0);
  // Small counts full of ties, a few large ones, and recent words in every letter.
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int n = 1; n <= WpWordCount(); n++) WpSetUseCount(n, next() % 50 == 0 ? 100 + next() % 150 : next() % 4);
  for (int i = 0; i < 3000; i++) WpTouchWord(1 + next() % WpWordCount());
  EXPECT_EQ(Compare("counts and recent words"), 0);

  // A word deep in the largest letter, made the most used by touches alone,
  // comes first once no recent word takes its place.
  int largest = 0, most = 0;
  for (int i = 0; i < lang_def[LANG].num_chars; i++) {
    char p[2] = {static_cast<char>(lang_def[LANG].alphabet[i]), 0};
    int first = WpFindPrefix(p), n = 0;
    for (WpPlaceSTRUCT place = wp_place; first && WpNextWithPrefix(place, p);) n++;
    if (n > most) most = n, largest = i;
  }
  char p[2] = {static_cast<char>(lang_def[LANG].alphabet[largest]), 0};
  int deep = WpFindPrefix(p) + most * 9 / 10;
  WpSetUseCount(deep, 0);
  status.set_wp_recent(0);
  WpRankPredictions(p);  // the group counts are summed up again
  for (int i = 0; i < 255 && WpUseCount(*reinterpret_cast<WpHeader*>(WpWordAddress(deep))) < 254; i++)
    WpTouchWord(deep);
  EXPECT_EQ(WpRankPredictions(p), MAX_WP_WORDS);
  EXPECT_EQ(wp_freq_list[0].word_number, deep);
  EXPECT_EQ(Compare("after touches"), 0);
}

// ---------------------------------------------------------------------------
// The strip.

class Strip : public Prediction {
 protected:
  void SetUp() override {
    Prediction::SetUp();
    Add("hello", 40);
    Add("help", 50, 4);  // helps, helped, helping
    Add("her", 60);
    Add("here", 55);
  }
};

TEST_F(Strip, ChoosingAPredictionAndThenADerivativeCompletesTheWord) {
  using V = std::vector<std::string>;
  Type("he");
  EXPECT_EQ(Shown(), (V{"her", "here", "help", "hello"}));
  EXPECT_EQ(wp_slots[0].x_start, WP_WORD_X);
  EXPECT_EQ(wp_slots[0].x_end, WP_WORD_X + 3 * 15 - 1);
  EXPECT_EQ(wp_slots[1].x_start, WP_WORD_X + 4 * 15);
  EXPECT_EQ(PredictionKeyAt(WP_WORD_X + 60, 100), KEY_PRED_FIRST + 1);
  EXPECT_EQ(PredictionKeyAt(WP_WORD_X + 50, 100), -1) << "between the words";
  Choose(SlotOf("help"));
  EXPECT_EQ(Text(), "help ");
  EXPECT_EQ(Shown(), (V{"helps", "helped", "helping"}));
  Choose(SlotOf("helped"));
  EXPECT_EQ(Text(), "helped ");
  EXPECT_EQ(wp_root, 0);
  WpHeader h;
  ASSERT_EQ(WpGetWord(WpFindWord("help"), &h, nullptr), 1);
  EXPECT_EQ(WpUseCount(h), 52) << "a use of help when it was chosen, and one when its derivative was";
  EXPECT_TRUE(errors_.reports().empty());
}

TEST_F(Strip, TheDeleteCommandGoesOutOncePerTypedCharacter) {
  status.set_output_on(1);
  status.set_output_delayed(0);
  serial_out_active = 1;  // as each message starts with output on
  Type("he");
  Choose(SlotOf("help"));
  EXPECT_EQ(sent_, std::vector<std::string>(2, "\033BACKSPACE."));
  sent_.clear();
  Choose(SlotOf("helped"));
  EXPECT_EQ(sent_.size(), 5u) << "four letters and the blank";
  // Delayed output, or no command: nothing is sent.
  sent_.clear();
  status.set_output_delayed(1);
  Type("he");
  Choose(SlotOf("help"));
  EXPECT_TRUE(sent_.empty());
}

// A send that fails (the port cannot be opened, the user cancelled its
// dialog) is not tried again for the rest of the word.
TEST_F(Strip, AFailedSendOfTheDeleteCommandIsNotRepeated) {
  status.set_output_on(1);
  status.set_output_delayed(0);
  serial_out_active = 1;
  wp_serial_out = [](const char* text, int len, int) {
    sent_.push_back(std::string(text, len));
    return 0;
  };
  Type("he");
  Choose(SlotOf("help"));
  EXPECT_EQ(sent_.size(), 1u);
  EXPECT_EQ(serial_out_active, 0);
  EXPECT_EQ(status.output_on(), 1) << "the Output setting stays on";
}

TEST_F(Strip, TheTypedCaseCarriesOverToTheChosenWord) {
  struct Case {
    const char* typed;
    int caps_lock;
    const char* text;
  } cases[] = {{"He", 0, "Help "}, {"he", 1, "HELP "}, {"hE", 0, "hElp "}};
  for (const Case& c : cases) {
    EditorClear(w_);
    ClearPredictions(1);
    status.set_caps_lock(c.caps_lock);
    Type(c.typed);
    Choose(SlotOf("help"));
    EXPECT_EQ(Text(), c.text) << c.typed;
    if (c.typed[0] == 'H') {
      Choose(SlotOf("Helped"));
      EXPECT_EQ(Text(), "Helped ");
    }
  }
}

TEST_F(Strip, ASoftBlankBeforeTheWordStays) {
  Type("\xB0he");
  Choose(SlotOf("help"));
  EXPECT_EQ(Text(), "\xB0help ");
}

TEST_F(Strip, AFinishedWordCountsOneUseAndEmptiesTheStrip) {
  Type("here ");
  WpHeader h;
  WpGetWord(WpFindWord("here"), &h, nullptr);
  EXPECT_EQ(WpUseCount(h), 56);
  EXPECT_EQ(bWpRecent(h), 1);
  EXPECT_TRUE(Shown().empty());
  // Inside the word-prediction menu a blank does not count a use.
  wp_menu_running = 1;
  Type("here ");
  wp_menu_running = 0;
  WpGetWord(WpFindWord("here"), &h, nullptr);
  EXPECT_EQ(WpUseCount(h), 56);
}

// A cleared strip is the empty frame pixel for pixel, whether its letters were
// blanked on a band as the last drawing left it or something else drew over
// the band first; the next word is then drawn as on a fresh frame.
TEST_F(Strip, AClearedStripIsTheFrameDrawnAfresh) {
  using Band = std::vector<uint8_t>;
  auto band = [] {
    Band b;
    for (int y = WP_STRIP_TOP; y <= WP_STRIP_BOTTOM; y++) b.insert(b.end(), back_buffer[y], back_buffer[y] + SCREEN_W);
    return b;
  };
  DrawPredictionStripFrame();
  const Band frame = band();
  Type("he");
  ASSERT_FALSE(Shown().empty());
  ASSERT_NE(band(), frame) << "the words are drawn";
  Type("l");
  const Band hel = band();
  for (bool scribbled : {false, true}) {
    if (scribbled) std::memset(&back_buffer[100][200], 7, 40);
    ClearPredictions(1);
    EXPECT_EQ(band(), frame) << "scribbled " << scribbled;
    EXPECT_TRUE(Shown().empty());
    EditorClear(w_);
    Type("hel");
    EXPECT_EQ(band(), hel) << "scribbled " << scribbled;
  }
}

// Turned off, the band is the normal selection strip again: the words past its
// well are gone and typing draws none; turned on, the words come back.
TEST_F(Strip, TurnedOffTheStripGivesTheBandBack) {
  Add("heard", 45);
  Add("health", 44);
  Add("heavy", 43);
  // The words' black ink where they run past the normal strip's well (the
  // status panel takes that place again when the strip is off).
  auto inked = [] {
    int n = 0;
    for (int y = WP_WORD_Y + 3; y < WP_WORD_Y + 25; y++)
      for (int x = WP_NORMAL_RIGHT + 10; x < WP_WELL_RIGHT; x++) n += back_buffer[y][x] == COLOR_BLACK;
    return n;
  };
  Type("he");
  ASSERT_EQ(Shown().size(), 7u);
  ASSERT_GT(inked(), 0);
  SetWordPredictionDisplay(1, 0);
  EXPECT_EQ(wp_strip_drawn, 0);
  EXPECT_EQ(inked(), 0);
  Type("l");
  EXPECT_EQ(inked(), 0) << "no words while prediction is off";
  SetWordPredictionDisplay(0, 1);
  EXPECT_EQ(wp_strip_drawn, 1);
  EditorClear(w_);
  Type("he");
  EXPECT_EQ(Shown().size(), 7u);
  EXPECT_GT(inked(), 0);
}

TEST_F(Strip, TouchesCountOnlyOnWordsInsideTheArea) {
  Type("he");
  int x = wp_slots[0].x_start + 5;
  EXPECT_EQ(PredictionKeyAt(x, 100), KEY_PRED_FIRST);
  EXPECT_EQ(PredictionKeyAt(x, 30), -1);
  EXPECT_EQ(PredictionKeyAt(x, 134), -1);
  status.set_wp_large(1);
  EXPECT_EQ(PredictionKeyAt(x, 30), KEY_PRED_FIRST) << "the large area reaches over the message window";
  SetWordPredictionDisplay(1, 0);
  EXPECT_EQ(PredictionKeyAt(x, 100), -1) << "not while the strip is hidden";
}

TEST_F(Strip, PredictionsStopAt42CharactersAndColoursDefault) {
  status.set_wp_highlight(0);
  status.set_wp_text(0);
  status.set_wp_recent(0);
  const char* words[] = {"abcde", "abcdf", "abcdg", "abcdh", "abcdi", "abcdj", "abcdk", "abcdl"};
  for (int i = 0; i < 8; i++) Add(words[i], 100 - i);
  Type("ab");
  // Seven words of five letters and their blanks make 41; the eighth passes 42.
  EXPECT_EQ(Shown().size(), 7u);
  EXPECT_EQ(wp_slots[7].x_start, 0);
  EXPECT_EQ(AcceptPrediction(KEY_PRED_FIRST + 7), nullptr) << "an untouchable slot";
  EXPECT_EQ(status.wp_highlight(), 245);
  EXPECT_EQ(status.wp_text(), 0);
  EXPECT_EQ(back_buffer[WP_WORD_Y][WP_WORD_X - 1], COLOR_WHITE);
  EXPECT_GT(std::count(&back_buffer[WP_WORD_Y + 12][WP_WORD_X], &back_buffer[WP_WORD_Y + 12][WP_WORD_X + 75], 0), 0)
      << "the first word's letters";
}

TEST_F(Strip, DerivativesPageOnWithTheMoreMarker) {
  Add("stop", 90, 963, 1);
  Type("stop");
  // stops stopped stopping stopper: 31 with blanks; stoppered reaches 40.
  using V = std::vector<std::string>;
  ASSERT_EQ(Shown(), (V{"stops", "stopped", "stopping", "stopper", "->"}));
  const WpSlotSTRUCT& more = wp_slots[4];
  int x = WP_WORD_X + 15 * 31;
  EXPECT_EQ(more.x_start, x - 15);
  EXPECT_EQ(more.x_end, x + 59);
  Choose(4);
  EXPECT_EQ(Text(), "stop") << "paging inserts nothing";
  EXPECT_EQ(Shown(), (V{"stoppered", "stoppering", "stoppers"}));
  EXPECT_EQ(wp_slots[4].x_start, WP_WORD_X);
  EXPECT_EQ(wp_slots[0].x_start, 0);
  EXPECT_EQ(wp_first_slot_drawn, 4);
  Choose(6);
  EXPECT_EQ(Text(), "stoppers ");
}

// ---------------------------------------------------------------------------
// The starter dictionary.

TEST_F(Prediction, TheStarterDictionaryGivesTheWordsTheirDerivatives) {
  ASSERT_EQ(LoadWpDictionary("DEFAULT"), 1);
  EXPECT_GT(WpWordCount(), 40000);
  struct Case {
    const char* root;
    std::vector<std::string> some;
  } cases[] = {
      {"walk", {"walks", "walked", "walking"}},      {"run", {"running", "runner"}},    {"make", {"making"}},
      {"carry", {"carries", "carried", "carrying"}}, {"happy", {"happier", "happily"}},
  };
  for (const Case& c : cases) {
    int n = WpFindWord(c.root);
    ASSERT_GT(n, 0) << c.root;
    char word[WP_MAX_WORD + 1];
    WpHeader h;
    WpGetWord(n, &h, word);
    std::string root(word), tag;
    if (root.find('{') != std::string::npos) {
      tag = root.substr(root.find('{') + 1);
      root.resize(root.find('{'));
    }
    std::vector<std::string> got;
    for (const char* cursor = WpRuleString(WpRuleIndex(h)); *cursor;) {
      char out[WP_TEXT_SIZE];
      int len;
      cursor = MakeDerivative(cursor, WpRootType(h), root.c_str(), tag.c_str(), out, &len);
      if (len) got.push_back(out);
    }
    for (const std::string& d : c.some)
      EXPECT_NE(std::find(got.begin(), got.end(), d), got.end()) << c.root << " -> " << d;
    for (const std::string& d : got) EXPECT_GT(WpFindWord(d.c_str()), 0) << c.root << " -> " << d << " is a word";
  }
}

}  // namespace
