// The WORD PREDICTION MENU as a user meets it: adding words (refusals, the
// similar word, the capitalise bit), deleting, the derivative lists of the
// add question, the value items' ends, the colour palette; the review lines,
// its pages, history and file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/comm.h"
#include "menus/devicemenus.h"
#include "runtime/prompts.h"
#include "vocab/device_fixture.h"
#include "wordpred/wordpred.h"
#include "wordpred/wpmenu.h"

namespace {

// Runs the menu handlers on a test device and judges them by what they leave behind: dictionary
// entries, beep counts, value texts, drawn output and the review file. A test queues the user's
// input with Script before it calls a handler, then reads the results. The current menu and the
// user area are globals, so the fixture sets them for each test and clears the menu again at the
// end. Rules are picked at run time by how many derivatives they give, which keeps the tests free
// of fixed rule numbers other than 0.
class WpMenuTest : public testenv::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    InitLangDefs();
    InitWpDictionary(1);
    // The same number as the dictionary opened above; the output test expects its file under
    // VocabReview/1.
    user_area = 1;
    crnt_menu = &word_prediction_menu;
    menuitems = word_prediction_menu_items;
  }
  void TearDown() override {
    crnt_menu = nullptr;
    menuitems = 0;
    DeviceTest::TearDown();
  }
  // The rule with the most derivatives, and one of exactly n.
  static int RuleWith(int n) {
    // Starting at -1 lets a rule without derivatives count as a first best. If no rule gives
    // exactly n, the result stays 0, which is why a caller may assert that it is above 0.
    int best = 0, best_count = -1;
    for (int i = 0; i < WpRuleCount(); i++) {
      int rule = WpRuleIndexAt(i);
      std::string lines[2];
      int count = BuildDerivativeLines("walk", rule, 0, "", lines);
      // For n = 0 the strict comparison keeps the first of several rules with equal counts; for n
      // > 0 the first match ends the search.
      if ((n > 0 && count == n) || (n == 0 && count > best_count)) {
        best = rule;
        best_count = count;
        if (n > 0) break;
      }
    }
    return best;
  }
  // Stores the word directly, past the questions and checks of AddWordKey. The result is above 0
  // when the word was stored.
  static int Add(const std::string& word, int rule = 0, int caps = 0) {
    return WpAddWord(word.c_str(), MakeWpHeader(rule, 0, caps, 0));
  }
  // Calls the item's handler itself, without moving through the menu, and returns the value text
  // the handler left for that key. A key with no item fails the test and gives an empty text.
  std::string Press(int key, int event) {
    for (int i = 0; i < word_prediction_menu_items; i++)
      if (word_prediction_menu.items[i].key == key) {
        word_prediction_menu.items[i].handler(event, key);
        return menu_value_text[key];
      }
    ADD_FAILURE() << "no item at " << std::hex << key;
    return "";
  }
  // An empty text sends the Enter key alone, which answers a question with nothing typed.
  static std::string Enter(const std::string& text) {
    return (text.empty() ? "" : "type " + text + "\n") + "key Enter\nwait 20\n";
  }
};

// ---------------------------------------------------------------------------
// Adding and deleting.

TEST_F(WpMenuTest, AddingAWordRefusesWhatIsNotAWordAndAsksAgain) {
  int walk_rule = RuleWith(3);
  ASSERT_GT(walk_rule, 0);
  ASSERT_GT(Add("walk", walk_rule), 0);
  // In the "talk" row the user says yes to the question, names "zzzz", which is not in the
  // dictionary, is asked again and names "walk"; "talk" must then carry walk's rule. In the
  // "stalk" row the answer is no, so even a known similar word stores nothing before Cancel.
  struct Case {
    std::string script;   // the answers
    const char* stored;   // the word looked up after
    int expect_found;     // 1 stored, 0 not
    int capitalise;
    int rule;             // -1: not checked
    std::string message;  // the message line after, "" not checked
  } cases[] = {
      {Enter("Paris") + Enter(""), "paris", 1, 1, 0, ""},
      {Enter("PARIS") + Enter(""), "paris", 1, 0, 0, ""},                        // both raised: no bit
      {Enter("ab") + "key Esc\nwait 20\n", "ab", 0, 0, -1, prompts[853]},        // too short, then Cancel
      {Enter("a-b'") + "key Esc\nwait 20\n", "a-b'", 0, 0, -1, prompts[858]},    // the apostrophe
      {Enter("ab{c") + "key Esc\nwait 20\n", "ab{c", 0, 0, -1, prompts[858]},    // "{" in the first three
      {Enter("jump") + Enter("zzzz") + "key Esc\nwait 20\n", "jump", 0, 0, -1, ""},  // unknown, then Cancel
      {"answer yes\n" + Enter("talk") + Enter("zzzz") + Enter("walk"), "talk", 1, 0, walk_rule, ""},
      {"answer no\n" + Enter("stalk") + Enter("walk") + "key Esc\nwait 20\n", "stalk", 0, 0, -1, ""},
  };
  std::string seen;  // the transcript so far: each reading starts it anew
  for (const Case& c : cases) {
    msg_rows = {};
    // Takes the output of the earlier cases out of the transcript, so that the message check below
    // sees this case alone.
    seen += Transcript();
    Script(c.script);
    AddWordKey(MI_SELECT);
    int n = WpFindWord(c.stored);
    EXPECT_EQ(c.expect_found, n > 0) << c.script;
    if (n > 0) {
      WpHeader h;
      char text[WP_MAX_WORD + 1];
      WpGetWord(n, &h, text);
      EXPECT_EQ(c.capitalise, bWpCapitalise(h)) << c.script;
      if (c.rule >= 0) {
        EXPECT_EQ(c.rule, WpRuleIndex(h)) << c.script;
      }
      EXPECT_TRUE(bWpRecent(h)) << c.script;
      EXPECT_EQ(1, WpUseCount(h)) << "one use recorded";
      // "Paris" and "PARIS" are both stored as "paris", so without this the second would meet a
      // word already there.
      WpDeleteWord(c.stored);
    }
    if (!c.message.empty()) {
      // Drawn on the message window's first line while the question is asked again.
      std::string t = Transcript();
      seen += t;
      EXPECT_NE(t.find("lcd 1 \"" + c.message.substr(0, 28)), std::string::npos) << c.script << t;
    }
  }
  // The boxes looked for come from early cases whose output has already been read, so the
  // collected text is searched and not just the rest.
  std::string t = seen + Transcript();
  EXPECT_NE(std::string::npos, t.find("box \"Adding paris, with no derivatives.\"")) << t;
  EXPECT_NE(std::string::npos, t.find("Are these word derivatives correct?")) << t;
}

TEST_F(WpMenuTest, AWordAlreadyThereIsToldAndDeletingRefusesWhatCannotBeStored) {
  // Stored in small letters and typed as "House" below: the lookup must ignore case, and the box
  // shows the stored form.
  ASSERT_GT(Add("house"), 0);
  Script(Enter("House"));
  AddWordKey(MI_SELECT);
  EXPECT_NE(std::string::npos, Transcript().find("box \"house already in dictionary.\""));
  // With 21 letters the box no longer names the word but uses a general text.
  ASSERT_GT(Add("abcdefghijklmnopqrstu"), 0);
  Script(Enter("abcdefghijklmnopqrstu"));
  AddWordKey(MI_SELECT);
  EXPECT_NE(std::string::npos, Transcript().find("box \"Word already in dictionary.\"")) << "a long word";

  // The first three rows are refused with one beep and leave "house" in place. The last one
  // deletes it, by its first word alone and in any case, so it has to stay last.
  struct Case {
    const char* typed;
    int beeps;
    int gone;
  } cases[] = {{"nothere", 1, 0}, {"hou'se", 1, 0}, {"ho{", 1, 0}, {"HOUSE and more", 0, 1}};
  for (const Case& c : cases) {
    int before = Beeps();
    Script(Enter(c.typed));
    DeleteWordKey(MI_SELECT);
    EXPECT_EQ(c.beeps, Beeps() - before) << c.typed;
    EXPECT_EQ(c.gone, WpFindWord("house") == 0) << c.typed;
  }
}

TEST_F(WpMenuTest, TheDerivativeListBreaksBefore62CharactersAndEndsWithDots) {
  struct Case {
    const char* word;
  } cases[] = {{"walk"}, {"internationalisation"}, {"abcdefghijklmnopqrstuvwxyzabcdefgh"}};
  int rule = RuleWith(0);
  for (const Case& c : cases) {
    std::string lines[2];
    int n = BuildDerivativeLines(c.word, rule, 0, "", lines);
    ASSERT_GT(n, 0);
    EXPECT_LT(lines[0].size(), 62u) << c.word;
    // A second line that overflows is cut to 61 characters and gets three dots, 61 + 3 = 64; one
    // that fits must stay below 62 by itself.
    if (lines[1].size() > 61) {
      EXPECT_EQ(64u, lines[1].size()) << c.word;
      EXPECT_EQ("...", lines[1].substr(61)) << c.word;
    } else {
      EXPECT_LT(lines[1].size(), 62u) << c.word;
    }
  }
  // The loop accepts a short second line too, so this word is checked again for the cut. It has 34
  // letters, and two forms of about that length cannot share a line of 61.
  std::string lines[2];
  BuildDerivativeLines("abcdefghijklmnopqrstuvwxyzabcdefgh", rule, 0, "", lines);
  EXPECT_FALSE(lines[1].empty()) << "long derivatives need the second line";
  EXPECT_EQ("...", lines[1].substr(lines[1].size() - 3));
}

// ---------------------------------------------------------------------------
// The value items and the palette.

TEST_F(WpMenuTest, ValueItemsStopAtTheirEnds) {
  // One step above the lower end: the first press reaches 0 and the second must stay there.
  status.set_wp_recent(1);
  EXPECT_EQ("0", Press(0x20, MI_ALTERNATE));
  EXPECT_EQ("0", Press(0x20, MI_ALTERNATE));
  // Twelve steps up from 0 would give 12, so ending at 11 shows the upper stop.
  for (int i = 0; i < 12; i++) Press(0x20, MI_SELECT);
  EXPECT_EQ("11", std::string(menu_value_text[0x20]));
  EXPECT_EQ(11, status.wp_recent());
  EXPECT_EQ("ON", Press(0x26, MI_SELECT));
  EXPECT_EQ(1, status.wp_large());
  EXPECT_EQ("OFF", Press(0x26, MI_ALTERNATE));
  EXPECT_EQ("AUTO", Press(0x13, MI_SELECT));
  EXPECT_EQ(REVIEW_AUTO, review_method);
  EXPECT_EQ("STEP", Press(0x13, MI_ALTERNATE));
  // The delete command keeps at most 19 characters.
  status.wp_delete_cmd()[0] = 0;
  Script(Enter("abcdefghijklmnopqrstuvwxyz"));
  Press(0x30, MI_SELECT);
  EXPECT_EQ("abcdefghijklmnopqrs", std::string(status.wp_delete_cmd()));
}

TEST_F(WpMenuTest, ThePaletteBeepsAtItsEdgesAndEqualColoursBecomeSixAndZero) {
  // Equal colours after the palette.
  status.set_wp_highlight(40);
  status.set_wp_text(40);
  // Only the closing key is tapped, so both colours are still 40 when the palette ends and the
  // equal pair is replaced.
  Script(TapMenu(4, 8));
  Press(0x40, MI_SELECT);
  EXPECT_EQ(6, status.wp_highlight());
  EXPECT_EQ(0, status.wp_text());

  // The palette has 16 colours to a row: from 17, up gives 1 and right gives 2. From 239, down
  // would give 255, which is refused with a beep and leaves the colour alone.
  struct Case {
    int start;
    std::string taps;
    int beeps, end;
  } cases[] = {
      {0, TapMenu(1, 7) + TapMenu(2, 6), 2, 0},       // up and left from the corner
      {17, TapMenu(1, 7) + TapMenu(2, 8), 0, 2},      // up one row, right one column
      {254, TapMenu(2, 8), 1, 254},                   // 255 cannot be reached
      {239, TapMenu(3, 7), 1, 239},                   // ... from above either
      {250, TapMenu(2, 8) + TapMenu(4, 7), 0, 250},   // Cancel puts it back
  };
  for (const Case& c : cases) {
    int colour = c.start;
    // Beeps is a running count, so each case compares against its value beforehand.
    int before = Beeps();
    Script(c.taps + TapMenu(4, 8));
    ChooseHighlightColor(nullptr, &colour, nullptr);
    EXPECT_EQ(c.end, colour) << c.start;
    EXPECT_EQ(c.beeps, Beeps() - before) << c.start;
  }
  // The second colour reaches 255; Cancel restores both.
  int first = 3, second = 254;
  Script(TapMenu(0, 6) + "tap " + std::to_string(KeyCellX(6, 0) + key_geom[0].x + 176 + 20) + " " +
         std::to_string(KeyCellY(0, 0) + key_geom[0].y + key_geom[0].height / 2) + "\nwait 20\n" + TapMenu(2, 8) +
         TapMenu(4, 8));
  // With a second colour passed, the step right takes that one from 254 to 255, a value refused to
  // the single colour above.
  ChooseHighlightColor(nullptr, &first, &second);
  EXPECT_EQ(3, first);
  EXPECT_EQ(255, second);
}

// ---------------------------------------------------------------------------
// The review.

TEST_F(WpMenuTest, ReviewLinesPadWithDotsContinueAndEndWithDots) {
  int many = RuleWith(0);
  // The root word fills 20 columns: "cat", a blank and 16 dots. With 19 letters only the blank
  // fits, with 20 nothing does, and a longer word runs on past the column.
  struct Case {
    std::string word;
    int rule, caps;
    std::string line0;  // "" checks only the shape below
    bool two_lines, ellipsis;
  } cases[] = {
      {"cat", 0, 0, "cat ................", false, false},
      {"paris", 0, 1, "Paris ..............", false, false},
      {"abcdefghijklmnopqr", 0, 0, "abcdefghijklmnopqr .", false, false},  // 18: one dot
      {"abcdefghijklmnopqrs", 0, 0, "abcdefghijklmnopqrs ", false, false},  // 19: a blank
      {"abcdefghijklmnopqrst", 0, 0, "abcdefghijklmnopqrst", false, false},  // 20: nothing
      {"abcdefghijklmnopqrstuvwxyzabcdefgh", many, 0, "", true, true},
  };
  for (const Case& c : cases) {
    int n = Add(c.word, c.rule, c.caps);
    ASSERT_GT(n, 0) << c.word;
    ReviewLines l;
    BuildReviewLines(n, l);
    if (!c.line0.empty()) {
      EXPECT_EQ(c.line0, l.line[0]) << c.word;
    }
    EXPECT_EQ(c.two_lines, !l.line[1].empty()) << c.word;
    EXPECT_LE(l.line[0].size(), 97u) << c.word;
    if (c.two_lines) {
      // The continuation is indented by 21 blanks, so its derivatives stand under the column where
      // those of a short root begin.
      EXPECT_EQ(std::string(21, ' '), l.line[1].substr(0, 21)) << c.word;
      EXPECT_NE(' ', l.line[1][21]) << c.word;
      // A 34-letter root is past the padded column, so a single blank parts it from its
      // derivatives.
      EXPECT_EQ(c.word + " ", l.line[0].substr(0, c.word.size() + 1)) << c.word;
    }
    if (c.ellipsis) {
      // The cut line keeps 94 characters and three dots, 97 in all, the same limit as the first
      // line.
      EXPECT_EQ(97u, l.line[1].size()) << c.word;
      EXPECT_EQ("...", l.line[1].substr(94)) << c.word;
    }
    WpDeleteWord(c.word.c_str());
  }
  // Derivatives follow at column 21 and keep the capital.
  int n = Add("walk", RuleWith(3), 1);
  ReviewLines l;
  BuildReviewLines(n, l);
  ASSERT_GT(l.line[0].size(), 21u);
  EXPECT_EQ("Walk ............... W", l.line[0].substr(0, 22));
}

TEST_F(WpMenuTest, PagesHold28LinesMorePastTheEndClosesAndPreviousAtTheStartBeeps) {
  // Gives "woraa" to "woraz" and then "worba" to "worbd": 30 distinct words, two more than a page
  // holds.
  for (int i = 0; i < 30; i++) {
    std::string w = "wor";
    w += static_cast<char>('a' + i / 26);
    w += static_cast<char>('a' + i % 26);
    ASSERT_GT(Add(w), 0);
  }
  // Previous on the first page beeps, More shows words 29 and 30, More again closes.
  SetWordReviewType(REVIEW_TO_DISPLAY);
  // The blank answer starts the review at the first word. After page two the script also goes back
  // once, which must not beep, so it takes two more taps on More to close.
  Script(Enter("") + TapMenu(4, 6) + TapMenu(4, 7) + TapMenu(4, 6) + TapMenu(4, 7) + TapMenu(4, 7));
  ReviewWords();
  EXPECT_EQ(1, Beeps()) << "Previous on the first page";
  EXPECT_EQ(0, menu_running);
  // Going back and forward again must leave no extra entry in the history.
  EXPECT_EQ(2, ReviewHistoryDepth()) << "28 words, then 2, then nothing: the second More closed the review";

  // The start letters take the apostrophe; other characters show message 47.
  ASSERT_GT(Add("o'clock"), 0);
  msg_rows = {};
  Script(Enter("o'c") + TapMenu(4, 8));
  int before = Beeps();
  ReviewWords();
  EXPECT_EQ(0, Beeps() - before);
  // The digit is refused and the question comes back, so the script needs Esc to leave it.
  Script(Enter("o1") + "key Esc\nwait 20\n");
  ReviewWords();
  EXPECT_NE(Transcript().find("lcd 1 \"" + std::string(prompts[47]).substr(0, 28)), std::string::npos);
}

TEST_F(WpMenuTest, TheHistoryOfPageStartsDropsItsOldest) {
  // Forty calls more than the history holds; without the limit the depth would grow by one with
  // each of them.
  for (int i = 0; i < REVIEW_HISTORY_MAX + 40; i++) ReviewWordsNext();
  EXPECT_EQ(REVIEW_HISTORY_MAX, ReviewHistoryDepth());
}

TEST_F(WpMenuTest, TheOutputReviewWritesEveryLineAndNothingForAnEmptyDictionary) {
  SetWordReviewType(REVIEW_TO_OUTPUT);
  // With no words the file must not even be created for its heading.
  ReviewWords();
  EXPECT_FALSE(root_.Exists("VocabReview/1/WordPrediction.txt"));
  int walk = RuleWith(3);
  ASSERT_GT(Add("walk", walk), 0);
  ASSERT_GT(Add("paris", 0, 1), 0);
  // The "zz" words sort behind the other two, so the file still opens with Paris and walk,
  // although walk was added first.
  for (int i = 0; i < 40; i++) ASSERT_GT(Add("zz" + std::string(1, static_cast<char>('a' + i % 26)) +
                                             std::string(1, static_cast<char>('a' + i / 26))),
                                         0);
  ReviewWords();
  std::string f = root_.Read("VocabReview/1/WordPrediction.txt");
  ASSERT_EQ(0u, f.find("ROOT WORD            DERIVATIVES\r\nParis ..............\r\nwalk ............... walks"))
      << f;
  int lines = 0;
  // Stepping by 2 moves past the line end just found, or the search would find it forever.
  for (size_t p = 0; (p = f.find("\r\n", p)) != std::string::npos; p += 2) lines++;
  // One heading, the 40 "zz" words, Paris and walk, each on one line; a screen page would stop at
  // 28.
  EXPECT_EQ(1 + 42, lines) << "no page limit in the file";
  ReviewWords();
  EXPECT_EQ(f + f, root_.Read("VocabReview/1/WordPrediction.txt")) << "a second run appends";
}

}  // namespace
