// The vocabulary review: the review files of a small area (a recording, a
// function token, a long message, a link to an activity that is gone) against
// their stored copies, appended on a second run; paging by the resume key
// across activity and page numbers past 63 and across kinds; an unwritable
// review folder; the fitting of texts and the grid's bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../speech/speech_fixture.h"
#include "comm/comm.h"
#include "menus/devicemenus.h"
#include "menus/menu.h"
#include "menus/review.h"
#include "vocab/device_fixture.h"

namespace {

// Reads in binary so that the \r\n line ends are compared as written. A file that cannot be opened
// gives an empty text, which then fails against whatever the review wrote.
std::string ReadGolden(const std::string& name) {
  std::ifstream f(std::string(TESSARY_SOURCE_DIR) + "/tests/golden/review/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
// With the variable set, to any value at all, the stored copy is overwritten and nothing is
// compared. Such a run says nothing about the text, so the new copies have to be read through and
// the test run again without it.
void ExpectMatchesTextGolden(const std::string& got, const std::string& name) {
  if (std::getenv("TESSARY_UPDATE_GOLDEN")) {
    std::ofstream(std::string(TESSARY_SOURCE_DIR) + "/tests/golden/review/" + name, std::ios::binary) << got;
    return;
  }
  EXPECT_EQ(ReadGolden(name), got) << name;
}

// Collects the kind and key of each listed item in the order of listing. The key bytes are copied,
// so entries can be compared after the review has ended.
std::vector<std::pair<int, std::vector<uint8_t>>> seen;
void Seen(int kind, const uint8_t* key, int len) { seen.emplace_back(kind, std::vector<uint8_t>(key, key + len)); }

class VocabReviewTest : public testenv::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    seen.clear();
    review_item_hook = Seen;
    user_area = 1;
    // Gives icons 1 to 3, the ones used in the sequences below, names that the expected texts can
    // spell out, such as "SEQUENCE: ICON1 ".
    for (int i = 0; i < 4; i++) std::snprintf(icontab[i].name, sizeof icontab[i].name, "ICON%d", i);
  }
  void TearDown() override {
    // Unhooked first, so that the cleaning up adds nothing to the list. The base class comes last
    // because the page area is cleared while its set-up still stands.
    review_item_hook = nullptr;
    ClearPageArea();
    DeviceTest::TearDown();
  }
  static void Activity(int id, const char* label, int position) {
    ASSERT_GT(CreateActivity("", label, "", 1, 0, id, 0, position), 0);
  }
  static void ActKey(int id, int row, int key, const std::string& text, int recorded = 0) {
    ASSERT_EQ(DB_OK, WriteActivityKey(id, row, key, text.c_str(), "", "", recorded, 0, nullptr));
  }
  static void Page(int page, const char* name) {
    ASSERT_EQ(1, CreatePageHeader(page, 1, name));
  }
  // Stores a raw record with explicit lengths, so keys and texts may hold any byte values.
  static void Store(int area, const std::vector<uint8_t>& key, const std::string& text) {
    ASSERT_EQ(DB_OK, StoreMessage(area, key.data(), static_cast<int>(key.size()), text.data(),
                                  static_cast<int>(text.size()), nullptr, nullptr, 0, 0, nullptr, 0));
  }
  // A small area of every kind.
  void SmallArea() {
    Activity(7, "Food", -1);
    ActKey(7, 0, 0, "I am hungry.");
    ActKey(7, 0, 2, "\xFC\x28pizza", 1);  // a token, and a recording
    // A new activity has only row 0. Row 1 must be added before a key can be written on it.
    ASSERT_GT(AddActivityFrame(7, 1, 0), 0);
    ActKey(7, 1, 0, std::string(300, 'x'));
    Activity(9, "Games", -1);
    ActKey(9, 0, 1, "Let's play.");
    StoreSeq({1, 2}, "Good morning", 1);
    StoreSeq({3}, "yes");
    Page(4, "Home");
    ASSERT_EQ(DB_OK, WritePageKey(4, 0x12, "Hello there", "", "", 0, 0));
    Store(DICT_AREA, {'C', 'A', 'T'}, "k ae t");
    Store(DICT_AREA, {'D', 'O', 'G'}, "d ao g");
    // The first byte of the link is the low six bits of the activity number plus one: 9 is stored
    // as 10 and 42 as 43.
    Store(SPELL_AREA, {'0', 1}, std::string{static_cast<char>((9 & 63) + 1), 1});
    Store(SPELL_AREA, {'0', 2, 3}, std::string{static_cast<char>((42 & 63) + 1), 1});  // no activity 42
  }
  std::string File(const std::string& name) { return root_.Read("VocabReview/1/" + name); }
};

TEST_F(VocabReviewTest, FilesOfASmallAreaMatchTheirCopiesAndASecondRunAppends) {
  SmallArea();
  // REVIEW_ALL leaves out the pronunciations and the dynamic activities, so these need runs of
  // their own to produce all five files.
  ReviewVocabulary(REVIEW_ALL, REVIEW_TO_OUTPUT);
  ReviewVocabulary(REVIEW_PRONUNCIATION, REVIEW_TO_OUTPUT);
  ReviewVocabulary(REVIEW_DYNAMIC, REVIEW_TO_OUTPUT);
  const char* names[] = {"Activities.txt", "CoreVocabulary.txt", "Pages.txt", "Dictionary.txt",
                         "DynamicActivities.txt"};
  for (const char* name : names) ExpectMatchesTextGolden(File(name), name);
  EXPECT_NE(std::string::npos, File("Activities.txt").find(std::string(300, 'x') + "\r\n")) << "written whole";
  EXPECT_NE(std::string::npos, File("DynamicActivities.txt").find("ACTIVITY: (activity 42 not found)\r\n"));
  EXPECT_EQ(std::string::npos, Transcript().find("box \"The review file")) << "every file was written";
  EXPECT_EQ("", std::string(review_file_name)) << "no review file is named after the run";

  // The files are appended to, so after a second run the text must be exactly the stored copy
  // twice over. The dictionary is not reviewed again and must still hold it once.
  ReviewVocabulary(REVIEW_ALL, REVIEW_TO_OUTPUT);
  ReviewVocabulary(REVIEW_DYNAMIC, REVIEW_TO_OUTPUT);
  EXPECT_EQ(ReadGolden("Activities.txt") + ReadGolden("Activities.txt"), File("Activities.txt"));
  EXPECT_EQ(ReadGolden("DynamicActivities.txt") + ReadGolden("DynamicActivities.txt"),
            File("DynamicActivities.txt"));
  EXPECT_EQ(ReadGolden("Dictionary.txt"), File("Dictionary.txt")) << "kinds not reviewed are left alone";
}

TEST_F(VocabReviewTest, PagesOfTwentyNeverRepeatOrSkipPastNumber63OrAcrossKinds) {
  // One key on each of 70 activities (directory positions 0..69), and keys
  // on pages 62..66: the resume key's number crosses its six-bit boundary.
  for (int id = 0; id < 70; id++) {
    // Position -1 puts each activity after the ones before it, so position and number are the same
    // here and the order can be checked by number.
    Activity(id, ("A" + std::to_string(id)).c_str(), -1);
    ActKey(id, 0, id % 3, "key " + std::to_string(id));
  }
  for (int page = 62; page <= 66; page++) {
    Page(page, ("P" + std::to_string(page)).c_str());
    ASSERT_EQ(DB_OK, WritePageKey(page, 0x00, "first", "", "", 0, 0));
    ASSERT_EQ(DB_OK, WritePageKey(page, 0x21, "second", "", "", 0, 0));
  }
  // No core sequences: All goes from the activities to the pages.
  std::string more;
  // There are 70 activity keys and 5 * 2 page keys, 80 in all, which is at least four pages of
  // twenty. Six taps are more than enough to reach the end.
  for (int i = 0; i < 6; i++) more += TapMenu(4, 7);
  Script(more);
  ReviewVocabulary(REVIEW_ALL, REVIEW_TO_DISPLAY);
  std::set<std::pair<int, std::vector<uint8_t>>> distinct(seen.begin(), seen.end());
  EXPECT_EQ(80u, seen.size());
  EXPECT_EQ(seen.size(), distinct.size()) << "nothing listed twice";
  std::vector<int> order;
  // Puts the number together again from its two parts: activity 63 has the bytes 63 and 0,
  // activity 64 has 0 and 1. Comparing the low byte alone would show 64 as 0.
  for (const auto& [kind, key] : seen)
    if (kind == REVIEW_ACTIVITIES) order.push_back(key[0] | key[1] << 6);
  ASSERT_EQ(70u, order.size());
  for (int i = 0; i < 70; i++) EXPECT_EQ(i, order[i]);
  EXPECT_EQ(REVIEW_PAGES, seen.back().first);
  // Page 66 is 2 + 1 * 64, hence the bytes 2 and 1, and 0x21 is row 2, column 1. Reaching it
  // proves that the last page was listed to its end.
  EXPECT_EQ((std::vector<uint8_t>{66 & 63, 1, 0x21}), seen.back().second);
}

TEST_F(VocabReviewTest, TextsInTheFilesAreCutAtTheirLimitsAndACutTokenEndsTheText) {
  std::string tokens;
  // Two stored bytes grow to eleven characters, so 4000 tokens make 44000. The limit has to be
  // applied to the text as shown, not to the record.
  for (int i = 0; i < 4000; i++) tokens += "\xFC\x28";  // each shown as <SPEECH-ON>
  StoreSeq({1}, "abc\xFC");                             // a token cut short by the record's end
  StoreSeq({2}, tokens);
  Store(DICT_AREA, {'C', 'A', 'T'}, std::string(300, 'k'));
  ReviewVocabulary(REVIEW_CORE, REVIEW_TO_OUTPUT);
  ReviewVocabulary(REVIEW_PRONUNCIATION, REVIEW_TO_OUTPUT);
  std::string core = File("CoreVocabulary.txt");
  // The lone first byte of the token is dropped and the text ends after abc. Position 0 also shows
  // that nothing is written ahead of the first sequence.
  EXPECT_EQ(0u, core.find("SEQUENCE: ICON1 \r\nCONTAINS: abc\r\n")) << core.substr(0, 60);
  size_t second = core.find("CONTAINS: <SPEECH-ON>");
  ASSERT_NE(std::string::npos, second);
  size_t end = core.find("\r\n", second);
  // The three dots count towards the limit, so a cut line is exactly the heading plus
  // REVIEW_TEXT_MAX characters. The pronunciation below is cut at its own limit, without dots.
  EXPECT_EQ(std::strlen("CONTAINS: ") + REVIEW_TEXT_MAX, end - second);
  EXPECT_EQ("...", core.substr(end - 3, 3));
  EXPECT_EQ("WORD: CAT\r\nPRONOUNCED: " + std::string(REVIEW_SHORT_TEXT_MAX, 'k') + "\r\n",
            File("Dictionary.txt"));
}

TEST_F(VocabReviewTest, WithAutoAPcKeyShowsTheNextPageAtOnceAndWithStepItDoesNot) {
  Activity(3, "Many", -1);
  for (int row = 1; row < 5; row++) ASSERT_GT(AddActivityFrame(3, row, 0), 0);
  // Nine keys to a row: the 45 keys fill rows 0 to 4, which is why four rows are added to the one
  // the activity starts with.
  for (int i = 0; i < 45; i++) ActKey(3, i / 9, i % 9, "key " + std::to_string(i));
  struct Case {
    int method;
    size_t listed;
  } cases[] = {{REVIEW_AUTO, 45}, {REVIEW_STEP, 20}};
  for (const Case& c : cases) {
    seen.clear();
    review_method = c.method;
    // With AUTO two keys turn the pages, 20 + 20 + 5 = 45 items. With STEP the same keys do
    // nothing, so only the first 20 are listed before Esc.
    Script("type a\nwait 20\ntype b\nwait 20\ntype c\nwait 20\nkey Esc\nwait 20\n");
    ReviewVocabulary(REVIEW_ACTIVITIES, REVIEW_TO_DISPLAY);
    EXPECT_EQ(c.listed, seen.size()) << c.method;
    EXPECT_EQ(nullptr, menu_other_pc_key.menu) << "other menus ignore PC keys again";
  }
  review_method = REVIEW_STEP;
}

// In AUTO a touch on the message window speaks the page on the screen (from
// its first item, though the review was not to the speaker); in STEP the touch
// speaks the message lines as anywhere else.
TEST_F(VocabReviewTest, WithAutoATouchOnTheMessageWindowSpeaksThePageShown) {
  speechtest::FakeEngine engine;
  // The engine has to be in place before the synthesizer is started on it.
  plat::SetTtsEngine(&engine);
  status.set_speech_on(1);
  ASSERT_EQ(0, StartSynthesizer());
  RegisterSpeechMessages();
  InitSpeechBuffers();
  Activity(3, "Talk", -1);
  ActKey(3, 0, 0, "first words");
  ActKey(3, 0, 1, "second words");
  struct Case {
    int method;
    bool page_spoken;
  } cases[] = {{REVIEW_AUTO, true}, {REVIEW_STEP, false}};
  for (const Case& c : cases) {
    engine.calls.clear();
    review_method = c.method;
    Script("tap 400 30\nwait 200\nkey Esc\nwait 20\n");
    // Speech may still be going on when the review returns. The loop after this call reports index
    // marks until it is finished, so that the calls are complete before they are read.
    ReviewVocabulary(REVIEW_ACTIVITIES, REVIEW_TO_DISPLAY);
    while (speech_busy) OnSpeechIndexMark(2);
    std::string said;
    for (auto& call : engine.calls) said += call.first + "|";
    size_t first = said.find("first words");
    EXPECT_EQ(c.page_spoken, first != std::string::npos) << c.method << ": " << said;
    if (c.page_spoken) {
      EXPECT_LT(first, said.find("second words")) << said;
    }
    EXPECT_EQ(nullptr, menu_display_touch.menu) << "other menus speak the message lines again";
  }
  review_method = REVIEW_STEP;
  StopSpeech();
  // The engine is a local object, so the platform must let go of it before the test returns, and
  // only after speech has been stopped.
  plat::SetTtsEngine(nullptr);
}

TEST_F(VocabReviewTest, AnEmptyKindClosesTheReviewAtOnce) {
  // With no input queued, nothing could close a review that stayed open. An empty kind has to end
  // by itself.
  Script("");
  ReviewVocabulary(REVIEW_PRONUNCIATION, REVIEW_TO_DISPLAY);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(0, menu_running);
  ReviewVocabulary(REVIEW_PRONUNCIATION, REVIEW_TO_OUTPUT);
  EXPECT_FALSE(root_.Exists("VocabReview/1/Dictionary.txt")) << "nothing to write writes nothing";
}

TEST_F(VocabReviewTest, AnUnwritableReviewFolderIsToldOncePerRun) {
  SmallArea();
  // A plain file under the folder's name keeps the folder from being made, so each kind that
  // SmallArea fills has a file that cannot be written.
  root_.Write("VocabReview", "a file where the folder goes");
  ReviewVocabulary(REVIEW_ALL, REVIEW_TO_OUTPUT);
  std::string t = Transcript();
  size_t first = t.find("box \"The review file VocabReview\\\\1\\\\Activities.txt could not be written.\"");
  EXPECT_NE(std::string::npos, first) << t;
  EXPECT_EQ(std::string::npos, t.find("box \"The review file", first + 1)) << "one box for the run";
}

TEST_F(VocabReviewTest, TextsAreFittedWithDotsAndTheGridKeepsItsBounds) {
  struct Case {
    std::string text;
    int width;
    std::string fitted;
  } cases[] = {{"short", 10, "short"},
               {"exactly ten", 11, "exactly ten"},
               {"one character more", 17, "one character ..."},
               {"abcdef", 3, "..."},
               {"", 5, ""}};
  // The dots are part of the width: in 17 characters there is room for 14 of the text and "...". A
  // text of exactly the given width is left whole, and at width 3 only the dots remain.
  for (const Case& c : cases) EXPECT_EQ(c.fitted, FitReviewText(c.text, c.width)) << c.text;
  // Row 28, column 96 is the last cell of the grid. A text running past the edge is cut without a
  // report, while a start outside the grid, as in the two calls further down, is reported.
  ReviewTextOut(28, 96, "the last cell takes one character");
  EXPECT_TRUE(spy_.reports().empty());
  ReviewTextOut(29, 0, "below the grid");
  ReviewTextOut(0, 97, "right of the grid");
  EXPECT_EQ(2u, spy_.reports().size());
  spy_.Clear();
}

TEST_F(VocabReviewTest, TheWalksFollowLayoutsAndNumbers) {
  Page(70, "Wide");
  PageKeyWalk pw;
  ASSERT_EQ(1, BeginPageKeyWalk(70, pw));
  std::vector<std::vector<uint8_t>> keys;
  uint8_t key[4];
  int len = 0;
  while (NextPageKey(pw, key, &len)) keys.emplace_back(key, key + len);
  int rows = 0, cols = 0;
  GetOverlayRowsCols(1, &rows, &cols);
  // No key was ever written on this page, so the walk gives each cell of the layout, used or not.
  // Callers have to look up for themselves whether a cell holds anything.
  ASSERT_EQ(static_cast<size_t>(rows * cols), keys.size());
  EXPECT_EQ((std::vector<uint8_t>{70 & 63, 1, 0x00}), keys.front());
  EXPECT_EQ((std::vector<uint8_t>{70 & 63, 1, 0x01}), keys[1]) << "column by column";
  EXPECT_EQ((std::vector<uint8_t>{70 & 63, 1, static_cast<uint8_t>((rows - 1) << 4 | (cols - 1))}), keys.back());
  EXPECT_EQ(0, BeginPageKeyWalk(71, pw)) << "no page";
  EXPECT_EQ(0, BeginPageKeyWalk(4000, pw));

  Activity(5, "Two rows", -1);
  ASSERT_GT(AddActivityFrame(5, 1, 0), 0);
  ActivityKeyWalk aw;
  // The walk is started by position in the directory, not by activity number: activity 5 is the
  // only one and stands at position 0, so position 1 is refused.
  ASSERT_EQ(1, BeginActivityKeyWalk(0, aw));
  int n = 0;
  while (NextActivityKey(aw, key, &len)) n++;
  EXPECT_EQ(2 * KEYS_PER_FRAME, n);
  EXPECT_EQ(0, BeginActivityKeyWalk(1, aw)) << "beyond the directory";
}

}  // namespace
