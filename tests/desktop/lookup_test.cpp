// The look-up of a word, the path decoding it shares with Write with Icons,
// the sequence views and the link search, and Write with Icons itself: tables
// of the small rules, then the fixture vocabulary's display text with its
// picture places against goldens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/commands.h"
#include "desktop/lookup.h"
#include "platform/settings.h"
#include "runtime/commands.h"
#include "runtime/progerror.h"
#include "support/desktop_fixture.h"
#include "support/tutor_fixture.h"
#include "vocab/activity.h"
#include "vocab/pages.h"
#include "vocab/tutor.h"

namespace {

using testenv::DesktopTest;

int reports = 0;
void CountReport(const char*, const char*, int) { reports++; }

// The document as text: paragraph marks as "\n", each picture as "[#]".
std::string Shown(int from = 0) {
  std::string out;
  const std::vector<int32_t>& cells = voc_doc.cells();
  for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < cells.size(); i++) {
    int32_t c = cells[i];
    if (c < 0)
      out += "[#]";
    else if (c == plat::RichText::PARAGRAPH)
      out += "\n";
    else
      out += static_cast<char>(c);
  }
  return out;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) n++;
  return n;
}

std::string Path(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// ---------------------------------------------------------------------------
// Tables of the small rules.

TEST(PathSteps, DecodeEveryStepKindAndRefuseCutOrDamagedSteps) {
  struct Case {
    std::string bytes;
    int result, kind, a, b, c;  // icon | location, page | row, id, key
  } cases[] = {
      {Path({0x04}), 1, STEP_ICON, 3, 0, 0},
      {Path({0x7F}), 1, STEP_ICON, 126, 0, 0},
      {Path({0x80 | 0x12, 0x0B, 0x01}), 1, STEP_PAGE, 0x12, 10, 0},
      {Path({0x80, 0x28, 0x3F}), 1, STEP_PAGE, 0, 39 | 62 << 6, 0},
      {Path({0xF2, 0x06, 0x01, 0x03}), 1, STEP_ACTIVITY, 2, 5, 2},
      {Path({0xF0, 0x07, 0x02, 0x01}), 1, STEP_ACTIVITY, 0, 70, 0},
      {Path({0xFF}), 0, 0, 0, 0, 0},
      {Path({0x00}), 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0},
      {Path({0x81, 0x02}), -1, 0, 0, 0, 0},              // cut short at the end
      {Path({0xF1, 0x02, 0x01}), -1, 0, 0, 0, 0},        // cut short at the end
      {Path({0x81, 0xFF, 0x01}), -1, 0, 0, 0, 0},        // the separator inside a step
      {Path({0xF1, 0x02, 0x00, 0x01}), -1, 0, 0, 0, 0},  // the list's end inside a step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
    PathStep step;
    ASSERT_EQ(DecodeStep(p, p + c.bytes.size(), step), c.result);
    if (c.result != 1) continue;
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.size, static_cast<int>(c.bytes.size()));
    int a = c.kind == STEP_ICON ? step.icon : c.kind == STEP_PAGE ? step.location : step.row;
    int b = c.kind == STEP_PAGE ? step.page : c.kind == STEP_ACTIVITY ? step.id : 0;
    int k = c.kind == STEP_ACTIVITY ? step.key : 0;
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
    EXPECT_EQ(k, c.c);
    EXPECT_EQ(EncodeStep(step), c.bytes);
  }
  // Step counts of the codes buffer: each step's bytes and a blank (an icon
  // step of icon 31 is itself a blank).
  EXPECT_EQ(StepCount(""), 1);
  EXPECT_EQ(StepCount(Path({0x20, ' '})), 2);
  EXPECT_EQ(StepCount(Path({0x04, ' ', 0x92, 0x0B, 0x01, ' ', 0xF2, 0x06, 0x01, 0x03, ' '})), 4);
}

TEST(DisplayBytes, DeviceCodesAndDisplayBytesTurnIntoEachOther) {
  std::string text = "a\x82 b\x83 \x80\x81 \xFC\xB0";
  std::string shown = text;
  ToDisplayBytes(shown);
  EXPECT_EQ(shown, "a\xFC b\xB0 \x80\x81 \xFC\xB0");
  FromDisplayBytes(shown);
  EXPECT_EQ(shown, "a\x82 b\x83 \x80\x81 \x82\x83");
}

TEST(TextMatches, WholeWordAndMatchCaseCompareWithTheSearchText) {
  struct Case {
    const char* search;
    const char* message;
    int whole, match_case, want;
  } cases[] = {
      {"dog", "dog", 1, 0, 1},      {"dog", "Dog. ", 1, 0, 1},       {"Dog.", "dog", 1, 0, 1},
      {"dog", "Dog", 1, 1, 0},      {"Dog", "Dog!", 1, 1, 1},        {"dog", "hotdog", 1, 0, 0},
      {"dog", "dog food", 1, 0, 0}, {"dog", "a dog", 0, 1, 1},       {"dog", "a Dog", 0, 1, 0},
      {"dog", "anything", 0, 0, 1}, {"caf\xFC", "caf\x82", 1, 1, 1}, {"dog\xB0", "dog", 1, 0, 1},
      {"100%s", "100%s", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.search) + " / " + c.message);
    search_text = c.search;
    EXPECT_EQ(TextMatches(c.message, c.whole, c.match_case), c.want);
  }
  search_text.clear();
}

TEST(Plurals, WholeEndingsGiveTheSuffixAndTheLettersItReplaces) {
  struct Case {
    const char* word;
    const char* suffix;
    int drop;
  } cases[] = {
      {"BALL", "s", 1},    {"MOTH", "s", 1},   {"POTATO", "es", 1}, {"BABY", "ies", 2}, {"KNIFE", "ves", 3},
      {"WOLF", "lves", 3}, {"DAY", "s", 1},    {"BOY", "s", 1},     {"BOX", "es", 1},   {"CHURCH", "es", 1},
      {"WISH", "es", 1},   {"GLASS", "es", 1}, {"BUZZ", "es", 1},   {"PENCIL", "s", 1}, {"LEAF", "s", 1},
      {"ZOO", "es", 1},    {"Y", "ies", 2},    {"", "s", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    int drop = 0;
    std::string suffix;
    PluralSuffixOf(c.word, drop, suffix);
    EXPECT_EQ(suffix, c.suffix);
    EXPECT_EQ(drop, c.drop);
  }
}

TEST(SequenceViews, EachCommandQualifiesByWhereTheIconStands) {
  const uint8_t seq[] = {4, 7, 9};
  struct Case {
    int command, icon;
    bool want;
  } cases[] = {
      {CMD_CORE_STARTS_WITH, 4, true},    {CMD_CORE_STARTS_WITH, 9, false}, {CMD_CORE_ENDS_WITH, 9, true},
      {CMD_CORE_ENDS_WITH, 4, false},     {CMD_CORE_CONTAINS, 7, true},     {CMD_CORE_CONTAINS, 8, false},
      {CMD_DYNAMIC_STARTS_WITH, 4, true}, {CMD_DYNAMIC_ENDS_WITH, 9, true}, {CMD_DYNAMIC_CONTAINS, 7, true},
      {CMD_DYNAMIC_CONTAINS, 3, false},   {CMD_VIEW_PAGE, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + " icon " + std::to_string(c.icon));
    EXPECT_EQ(SequenceQualifies(c.command, seq, 3, c.icon), c.want);
  }
  // A dynamic record of only '0' has no icon to contain.
  EXPECT_FALSE(SequenceQualifies(CMD_DYNAMIC_CONTAINS, seq, 0, 4));
  // The activity a dynamic record names: one byte the id, two the wide form.
  EXPECT_EQ(DynamicActivityId("\x07", 1), 7);
  EXPECT_EQ(DynamicActivityId("\x07\x02", 2), 70);
  EXPECT_EQ(DynamicActivityId("\x01\x40", 2), -1);  // 4032: out of range
  EXPECT_EQ(DynamicActivityId("\x07\x02\x01", 3), -1);
}

TEST(WrittenText, MarkerSectionsAreLeftOutAndTheTextLowerCased) {
  struct Case {
    std::string message, want;
  } cases[] = {
      {"Hello World", "hello world"},
      {"\xFCu"
       "Spoken\xFCt"
       "Written!",
       "written!"},
      {"\xFCu"
       "Spoken\xFCv"
       "Both",
       "both"},
      {"\xFCx"
       "serial\xFCx"
       "After",
       "after"},
      {"\xFC{"
       "prompt\xFC"
       "7"
       "Ran",
       "ran"},
      {"  \x01"
       "Go\t ",
       "go"},
      {"Caf\xFC", "caf"},  // a token cut off at the end ends the message
      {"\xFCu"
       "only speech",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.message));
    std::string out;
    EXPECT_EQ(MessageWrittenText(c.message.c_str(), out), static_cast<int>(c.want.size()));
    EXPECT_EQ(out, c.want);
  }
}

TEST(DropCounts, DeletesCountAndAreClampedToTheWord) {
  struct Case {
    std::string message, word;
    int drop;
    std::string suffix;
    int next;
  } cases[] = {
      {"ing", "go ", 0, "", -1},
      {"\xFC"
       "7"
       "ing",
       "go ", 1, "", -1},
      {"\xFC"
       "7\xFC"
       "7\xFC"
       "7\xFC"
       "7\xFC"
       "7",
       "go ", 3, "", -1},  // more deletes than letters
      {"\xFC"
       "8\xFC"
       "7"
       "went",
       "go ", 3, "", -1},                // DELETE-WORD and one more
      {"\xFC?", "baby ", 2, "ies", -1},  // PLURAL
      {"\xFD"
       "N\x08"
       "then",
       "go ", 0, "", 7},                       // SET-ACTIVITY
      {"\xFE\x8B\x07\x02", "go ", 0, "", 70},  // SET-ACTIVITY, wide
      {"\xFE\x8B\x01\x40", "go ", 0, "", -1},  // an activity out of range
      {"\xFE\x8B\x07", "go ", 0, "", -1},      // a token cut off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.message));
    write_word = c.word;
    std::string suffix;
    int next = 0;
    EXPECT_EQ(DropCount(c.message.c_str(), static_cast<int>(c.message.size()), c.word, suffix, next), c.drop);
    EXPECT_EQ(suffix, c.suffix);
    EXPECT_EQ(next, c.next);
  }
  write_word.clear();
}

// ---------------------------------------------------------------------------
// The fixture vocabulary with its search index.

class LookupTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    // Every icon the fixture uses has a key of its own and a picture name.
    for (int l = 16; l < N_KEYTAB; l++) {
      keytab[l].icon = static_cast<uint8_t>(l - 16);
      keytab[l].func = KEY_FN_ICON;
      icontab[l - 16].location = static_cast<uint8_t>(l);
      std::snprintf(icontab[l - 16].picture, sizeof icontab[l - 16].picture, "PIC%d", l - 16);
    }
    testenv::BuildTutorFixtureVocabulary();
    // Page keys named by their labels; a PLURAL sequence; words to pluralize.
    testenv::TfSequence({20}, testenv::TfToken(FUNC_PLURAL));
    testenv::TfSequence({21}, "box");
    testenv::TfSequence({22}, "baby");
    testenv::TfSequence({23}, "do you");
    testenv::TfSequence({24}, "ca\x82s");
    status.set_dynamic_activities(1);
    show_labels = 1;  // as the device starts: the preference is created on
    reports = 0;
    program_error_sink = CountReport;
    voc_changed = 1;
    EnsureSearchIndex();
    ASSERT_EQ(search_index_loaded, 1);
    ClearPathBuffers();
  }
  void TearDown() override {
    program_error_sink = nullptr;
    EXPECT_EQ(reports, 0) << "program errors were reported";
    DesktopTest::TearDown();
    // The fixture's pages, plural sequence and chosen icon are not another test's.
    std::memset(page_names, 0, sizeof page_names);
    plural_sequence.clear();
    selected_core_icon = -1;
    search_index_loaded = 0;
    show_labels = 0;
  }
  // Types text into the display as the keyboard would.
  void Type(const std::string& text) {
    for (char c : text) VocDisplayMessage(plat::MSG_CHAR, static_cast<uint8_t>(c), 0);
  }
  void Key(uint32_t vk) { VocDisplayMessage(plat::MSG_KEYDOWN, vk, 0); }
  void StartWriting() {
    StartWriteWithIcons();
    ASSERT_EQ(voc_view_id, CMD_WRITE_WITH_ICONS);
    ASSERT_TRUE(bVocabDisplayShown());
  }
  // The path qualification of one hand-made path of word.
  int Qualifies(const std::string& path, const std::string& word, int activityFirst, int whole = 0,
                int* stop = nullptr) {
    ClearPathBuffers();
    int s = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(path.data());
    const uint8_t* end = p + path.size();
    int q = BuildPathText(p, end, word, s, activityFirst, whole, 0);
    EXPECT_EQ(p, end) << "the cursor passes the whole path";
    if (stop) *stop = s;
    return q;
  }
};

TEST_F(LookupTest, ALookUpWritesEveryPathWithItsPicturesAndTexts) {
  ASSERT_EQ(FindVocabularyText("Ball.", 0, 0, 0), 1);
  EXPECT_TRUE(bVocabDisplayShown());
  EXPECT_EQ(Sel(), 0);  // the caret at the start
  std::string shown = Shown();
  EXPECT_NE(shown.find("ball. found in the following Vocabulary Locations - Area 1\n"), std::string::npos);
  // ball: {14}, {3, 9} and icon 7 then a page key; "ball" is also part of no other word.
  EXPECT_EQ(Count(shown, "Core Sequence"), 3);
  testenv::ExpectBytesMatchGolden(shown, "lookup_ball.txt");
}

TEST_F(LookupTest, WholeWordKeepsOnlyPathsWhoseEveryMessageIsTheWord) {
  // {3} says "Apple!": the whole word without case.
  ASSERT_EQ(FindVocabularyText("apple", 1, 0, 0), 1);
  EXPECT_EQ(Count(Shown(), "Core Sequence"), 1);
  // With the case matched it is not the word.
  EXPECT_EQ(FindVocabularyText("apple", 1, 1, 0), 0);
  EXPECT_NE(Transcript().find("\"apple not found.\""), std::string::npos);
  EXPECT_FALSE(bVocabDisplayExists());
  // Every path of ball has a step that says more: {14} a marker, {3} of {3, 9}
  // "Apple!", icon 7 of the page path "go outside".
  EXPECT_EQ(FindVocabularyText("ball", 1, 0, 0), 0);
  // The page key alone says swing: the page path's icon 7 does not.
  EXPECT_EQ(FindVocabularyText("swing", 1, 0, 0), 0);
  EXPECT_EQ(FindVocabularyText("zebra", 1, 0, 0), 1);
}

TEST_F(LookupTest, PartOfLongerWordsListsThoseWordsEachFollowedByABreak) {
  ASSERT_EQ(FindVocabularyText("snack", 0, 0, 0), 1);
  std::string shown = Shown();
  // "snack" is no word of the index: no heading; more snacks, snacks and
  // snacks again follow in the index's order, each block with a break after it.
  EXPECT_EQ(shown.find("found in the following"), std::string::npos);
  EXPECT_EQ(Count(shown, "Core Sequence"), 3);
  EXPECT_EQ(Count(shown, "\n \n \nCore Sequence"), 2);
  size_t more = shown.find(" more snacks<SET-ACTIVITY(Drinks)>\n");
  size_t alone = shown.find("\n <SET-ACTIVITY(Snacks)>snacks\n");
  size_t again = shown.find(" snacks again<SET-ACTIVITY(Snacks)>\n");
  EXPECT_LT(more, alone);
  EXPECT_LT(alone, again);
  EXPECT_NE(again, std::string::npos);
  EXPECT_EQ(shown.substr(shown.size() - 4), "\n \n ");
}

TEST_F(LookupTest, ThePartWordSearchStopsAt25PathsAndSaysSoForLongerTexts) {
  for (int i = 0; i < 30; i++)
    testenv::TfSequence({static_cast<uint8_t>(40 + i)}, "doggy " + std::string(1, static_cast<char>('a' + i % 26)) +
                                                            std::string(1, static_cast<char>('a' + i / 26)));
  voc_changed = 1;
  EnsureSearchIndex();
  struct Case {
    const char* text;
    bool box;
  } cases[] = {{"dog", false}, {"dogg", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Transcript();
    ASSERT_EQ(FindVocabularyText(c.text, 0, 0, 0), 1);
    EXPECT_EQ(Count(Shown(), "Core Sequence"), 25);
    EXPECT_EQ(
        Transcript().find("\"More than 25 matches found.\\n\\nTry a more specific search.\"") != std::string::npos,
        c.box);
    CloseVocabularyDisplay(false);
  }
}

TEST_F(LookupTest, TypedTextOfAnyKindIsLookedUpAsItIs) {
  struct Case {
    std::string text;
    int want;
    std::string shown;  // in the heading or the box
  } cases[] = {
      {"   ", 0, ""},
      {"%s%n%d", 0, "\"%s%n%d not found.\""},
      {std::string(300, '%'), 0, " not found.\""},
      {"CA\xFCS ", 1, "ca\xFCs  found in the following"},
      {"frog", 1, "frog found in the following"},  // its page key's message has a token cut off
      {"\xB0\xB0", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    Transcript();
    EXPECT_EQ(FindVocabularyText(c.text.c_str(), 0, 0, 0), c.want);
    if (c.want) {
      EXPECT_NE(Shown().find(c.shown), std::string::npos);
    } else if (!c.shown.empty()) {
      EXPECT_NE(Transcript().find(c.shown), std::string::npos);
    } else {
      EXPECT_EQ(Transcript().find("not found"), std::string::npos);
    }
    if (c.text.size() > 255) {
      EXPECT_EQ(search_text, "");  // too long to keep
    }
    CloseVocabularyDisplay(false);
  }
}

TEST_F(LookupTest, PathsQualifyOnlyWhenEveryStepDoes) {
  // Icon 3's key made a function key for the moment.
  int location3 = icontab[3].location;
  KeyTabSTRUCT saved = keytab[location3];
  EXPECT_EQ(Qualifies(Path({4, 10}), "ball", 0), 1);
  keytab[location3].func = 22;
  EXPECT_EQ(Qualifies(Path({4, 10}), "ball", 0), 0);
  keytab[location3] = saved;
  // Activity-first: a hidden activity, a page-first path.
  std::string yak = Path({0xF1, (testenv::TF_ACT_ALONE & 0x3F) + 1, (testenv::TF_ACT_ALONE >> 6) + 1, 4});
  EXPECT_EQ(Qualifies(yak, "yak", 1), 1);
  EXPECT_EQ(path_words, "Alone NULL ");  // the activity's own label first; the key has none
  ASSERT_EQ(WriteActivityHeader(testenv::TF_ACT_ALONE, 0, 0, 2, "ALONE", "Alone", "", 2), DB_OK);
  EXPECT_EQ(Qualifies(yak, "yak", 1), 0);
  EXPECT_EQ(Qualifies(yak, "yak", 0), 1);  // the look-up lists hidden activities
  EXPECT_EQ(Qualifies(Path({0x85, 21, 1}), "zebra", 1), 0);
  EXPECT_EQ(Qualifies(Path({0x85, 21, 1}), "zebra", 0), 1);
  // MORE presses: FASTFWRD for each row above whose key 8 holds MORE-ITEMS.
  testenv::TfActKey(testenv::TF_ACT_SNACKS, 0, 8, testenv::TfToken(FUNC_MORE_ITEMS));
  EXPECT_EQ(Qualifies(Path({9, 0xF2, 6, 1, 2}), "juice", 0), 1);
  EXPECT_EQ(path_words, "PIC8 FASTFWRD NULL ");
  // Dynamic activities off: the walk stops.
  status.set_dynamic_activities(0);
  int stop = 0;
  EXPECT_EQ(Qualifies(Path({9, 0xF2, 6, 1, 2}), "juice", 0, 0, &stop), 0);
  EXPECT_EQ(stop, 1);
  status.set_dynamic_activities(1);
  // A DELETE-CHARACTER before the word.
  testenv::TfSequence({30}, "x" + testenv::TfToken(FUNC_DELETE_CHARACTER) + "word");
  testenv::TfSequence({31}, "word" + testenv::TfToken(FUNC_DELETE_CHARACTER));
  EXPECT_EQ(Qualifies(Path({31}), "word", 0), 0);
  EXPECT_EQ(Qualifies(Path({32}), "word", 0), 1);
  // Damaged paths do not qualify and the cursor still passes them.
  EXPECT_EQ(Qualifies(Path({4, 0x81, 2}), "ball", 0), 0);
  // Long labels do not overflow the word buffer.
  std::string label(32, 'L');
  for (int l = 1; l <= 5; l++) testenv::TfPageKey(testenv::TF_PAGE_ALONE, l << 4, "long", nullptr, label.c_str());
  std::string chain;
  for (int l = 1; l <= 5; l++) chain += Path({0x80 | l << 4, 21, 1});
  EXPECT_EQ(Qualifies(chain, "long", 0), 1);
  EXPECT_EQ(path_words.size(), 5 * 33u);
  EXPECT_EQ(path_codes.size(), 5 * 4u);
}

TEST_F(LookupTest, ALookUpStartsFromTheMenuAndBuildsTheSearchIndexFile) {
  CloseVocabularyDisplay(false);
  InitIconTutor(0);
  search_index_loaded = 0;
  voc_changed = 1;
  Answer("answer value swing\n");
  OnMenuCommand(CMD_LOOK_UP_LOCATION);
  EXPECT_EQ(search_index_loaded, 1);
  EXPECT_EQ(voc_changed, 0);
  EXPECT_NE(Shown().find("swing found in the following Vocabulary Locations"), std::string::npos);
  // The search index is written to its own file, which a later look-up reads.
  ASSERT_EQ(SaveIconTutor(), 1);
  std::string file = root_.Read("VOC/BWSEARCH.1");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(root_.Read("VOC/TUTOR.1"), "");
  InitIconTutor(0);
  search_index_loaded = 0;
  Answer("answer value zebra\n");
  OnMenuCommand(CMD_LOOK_UP_LOCATION);
  EXPECT_EQ(search_index_loaded, 1);
  EXPECT_NE(Shown().find("\nPage Alone\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Sequence views and the link search.

TEST_F(LookupTest, TheLinkSearchListsEveryMessageThatOpensThePageOrActivity) {
  ASSERT_NE(BeginNewView(), nullptr);
  EXPECT_EQ(ShowLinks(3, "outside"), 1);
  std::string page = Shown();
  EXPECT_EQ(Count(page, "Found in Core Vocabulary:"), 1);
  EXPECT_EQ(Count(page, "Found in Pages:"), 1);
  EXPECT_EQ(Count(page, "Page: Outside"), 1);
  EXPECT_EQ(Count(page, "Page: Park"), 1);
  testenv::ExpectBytesMatchGolden(page, "links_outside.txt");
  CloseVocabularyDisplay(false);

  // The fruit activity: its dynamic prefix (a stored sequence); a prefix that
  // is not one is left out of the link search but listed in the views.
  const uint8_t orphan[2] = {'0', 25};
  const char id = testenv::TF_ACT_FRUIT;
  ASSERT_EQ(StoreMessage(SPELL_AREA, orphan, 2, &id, 1, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  ASSERT_NE(BeginNewView(), nullptr);
  EXPECT_EQ(ShowLinks(1, "Fruit"), 1);
  std::string fruit = Shown();
  EXPECT_EQ(Count(fruit, "Dynamic Activity\n"), 1);
  EXPECT_EQ(Count(fruit, " Activity Fruit "), 1);
  CloseVocabularyDisplay(false);
  selected_core_icon = 25;
  ASSERT_EQ(ShowVocView(CMD_DYNAMIC_CONTAINS), 1);
  EXPECT_EQ(Count(Shown(), " Activity Fruit "), 1);

  // Nothing links to the alone page: the view's heading says so.
  std::snprintf(selected_page_name, sizeof selected_page_name, "Alone");
  ASSERT_EQ(ShowVocView(CMD_VIEW_PAGE), 1);
  std::string alone = Shown();
  EXPECT_NE(alone.find("\nNO Links to Page Alone\n"), std::string::npos);
  EXPECT_EQ(alone.find("Found in"), std::string::npos);
}

TEST_F(LookupTest, SequenceViewsListTheQualifyingSequencesOrSayNoneAndClose) {
  struct Case {
    int command, icon;
    std::vector<std::string> listed;
  } cases[] = {
      {CMD_CORE_STARTS_WITH, 3, {"Apple!", "Ball "}},
      {CMD_CORE_ENDS_WITH, 9, {"Ball "}},
      {CMD_CORE_CONTAINS, 13, {"fruit"}},
      {CMD_DYNAMIC_STARTS_WITH, 12, {" Activity Fruit "}},
      {CMD_DYNAMIC_ENDS_WITH, 12, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + " icon " + std::to_string(c.icon));
    Transcript();
    selected_core_icon = c.icon;
    ASSERT_EQ(ShowVocView(c.command), c.listed.empty() ? 0 : 1);
    if (c.listed.empty()) {
      EXPECT_FALSE(bVocabDisplayExists());
      EXPECT_NE(Transcript().find("\"No Dynamic Activities Ending With "), std::string::npos);
      continue;
    }
    std::string shown = Shown();
    EXPECT_NE(shown.find("Area 1 - "), std::string::npos);
    for (const std::string& s : c.listed) EXPECT_NE(shown.find(s), std::string::npos) << s;
  }
}

TEST_F(LookupTest, TheCoreIconDialogChoosesTheIconOfTheView) {
  std::snprintf(icontab[3].name, sizeof icontab[3].name, "100%%s");  // a name with '%'
  Answer("answer value 100%S\n");
  last_menu_command = CMD_CORE_STARTS_WITH;
  RunSequenceTextDialog(CMD_CORE_STARTS_WITH);
  EXPECT_EQ(selected_core_icon, 3);
  EXPECT_NE(Shown().find("Area 1 - Core Vocabulary Sequences Starting With 100%s\n"), std::string::npos);
  std::snprintf(icontab[40].name, sizeof icontab[40].name, "%%d%%s");
  selected_core_icon = 40;
  ASSERT_EQ(ShowVocView(CMD_CORE_ENDS_WITH), 0);
  EXPECT_NE(Transcript().find("\"No Core Vocabulary Sequences Ending With %d%s\\r\\n\\r\\n  for Area 1\""),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Write with Icons.

TEST_F(LookupTest, WriteWithIconsFollowsEachWordWithItsPictures) {
  StartWriting();
  int body = view_body_start;
  // Two icon paths for ball: the sequence dialog lists the shorter first (taken by default).
  Type("ball fruit. swing\tzebra ");
  std::string line = Shown(body);
  testenv::ExpectBytesMatchGolden(line, "write_with_icons.txt");
  // zebra is only on a page: typed as it is.
  EXPECT_EQ(line.substr(line.size() - 6), "zebra ");
  EXPECT_NE(line.find("swing  [#][#]\tzebra"), std::string::npos);
  std::string t = Transcript();
  EXPECT_NE(t.find("dialog \"Icon Sequence Selection\""), std::string::npos);
  // fruit opens its activity: its keys are offered, and by default none is taken.
  EXPECT_NE(t.find("dialog \"Activity Row Choices\" \"banana\""), std::string::npos);
  EXPECT_NE(t.find("cancel (default)"), std::string::npos);
}

TEST_F(LookupTest, TheSequenceDialogListsShorterPathsFirstAndWritesTheChosenOne) {
  StartWriting();
  int body = view_body_start;
  Answer("answer value PIC3 PIC9\n");
  Type("ball ");
  EXPECT_NE(Transcript().find("dialog \"Icon Sequence Selection\" \"PIC14\" -> ok \"PIC3 PIC9\""), std::string::npos);
  EXPECT_EQ(Shown(body), "ball  [#][#]        ");
  // Cancel writes nothing: the blank is typed.
  Answer("answer cancel\n");
  Type("ball ");
  EXPECT_EQ(Shown(body), "ball  [#][#]        ball ");
}

TEST_F(LookupTest, WithSequenceChoicesOffTheFirstPathIsWrittenWithoutAsking) {
  plat::SetSettingsFile(root_.Host("config/tessary/settings.ini"));
  ASSERT_EQ(ToggleShowSequenceChoices(1), 1);
  ASSERT_EQ(ToggleShowSequenceChoices(0), 0);
  StartWriting();
  int body = view_body_start;
  Type("ball ");
  EXPECT_EQ(Transcript().find("Icon Sequence Selection"), std::string::npos);
  EXPECT_EQ(Shown(body), "ball  [#]        ");  // {14}, the first path of the index
  plat::SetSettingsFile("");
}

TEST_F(LookupTest, WithLabelsOffNoLocationTextsAreWritten) {
  show_labels = 0;
  ASSERT_EQ(FindVocabularyText("ball", 0, 0, 0), 1);
  std::string lookup = Shown();
  CloseVocabularyDisplay(false);
  ASSERT_NE(BeginNewView(), nullptr);
  ASSERT_EQ(ShowLinks(3, "Outside"), 1);
  std::string links = Shown();
  for (const std::string& text : {lookup, links}) {
    EXPECT_EQ(text.find("(R"), std::string::npos) << text;
    EXPECT_EQ(text.find(" Page Key "), std::string::npos) << text;
  }
  EXPECT_NE(links.find("Found in Pages:"), std::string::npos);
}

TEST_F(LookupTest, AnActivityRowChoiceCompletesTheWord) {
  StartWriting();
  int body = view_body_start;
  testenv::TfActKey(testenv::TF_ACT_FRUIT, 0, 1, testenv::TfToken(FUNC_DELETE_CHARACTER) + "s");
  voc_changed = 1;
  Answer("answer value s\n");
  Type("fruit ");
  EXPECT_EQ(Shown(body).substr(0, 9), "fruits  [");
  Answer("answer value grape\n");
  Type("fruit ");
  EXPECT_NE(Shown(body).find("fruit grape  ["), std::string::npos);
  EXPECT_EQ(selected_activity, -1);
}

TEST_F(LookupTest, ChoicesThatOpenEachOtherEndAfterSixteen) {
  StartWriting();
  int body = view_body_start;
  std::string answers;
  for (int i = 0; i < 10; i++) answers += "answer value more snacks\nanswer value snacks again\n";
  Answer(answers);
  Type("snacks ");
  EXPECT_EQ(Count(Transcript(), "dialog \"Activity Row Choices\""), 16);
  EXPECT_EQ(selected_activity, -1);
  std::string shown = Shown(body);
  EXPECT_EQ(shown.rfind("snacks more snacks snacks again more snacks", 0), 0u) << shown;
  Answer("");
}

TEST_F(LookupTest, PluralsReplaceTheTypedWordAndAddThePluralPictures) {
  ASSERT_EQ(plural_sequence, std::vector<uint8_t>{20});
  struct Case {
    std::string typed, want;
  } cases[] = {{"box ", "boxes  [#]"}, {"baby.", "babies.  [#]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    StartWriting();
    int body = view_body_start;
    Key(plat::VK_F8);
    Type(c.typed);
    EXPECT_EQ(Shown(body), c.want + "[#]    ");
    EXPECT_EQ(plural_wanted, 0);
  }
}

TEST_F(LookupTest, PhraseMarksCountOnlyInOrderBeforeTheCaret) {
  StartWriting();
  int body = view_body_start;
  // F6 without F7: the blank is typed as it is.
  Key(plat::VK_F6);
  Type("do you ");
  EXPECT_EQ(Shown(body), "do you ");
  // Esc clears the marks; F6 and F7 around the phrase make it one unit.
  Key(plat::VK_ESCAPE);
  EXPECT_EQ(phrase_start, -1);
  voc_doc.SetSel(body, -1);
  voc_doc.DeleteSel();
  Key(plat::VK_F6);
  Type("do you");
  Key(plat::VK_F7);
  Type(" ");
  EXPECT_EQ(Shown(body), "do you  [#]        ");
  EXPECT_EQ(phrase_start, -1);
  EXPECT_EQ(phrase_end, -1);
  // Marks the wrong way round are dropped: the last word alone is looked up (and is not found).
  voc_doc.SetSel(-1, -1);
  int at = voc_doc.Length();
  Type("do you");
  phrase_start = at + 6;
  phrase_end = at;
  EXPECT_EQ(WordBeforeCaret(' '), "you ");
  EXPECT_EQ(phrase_start, -1);
  EXPECT_EQ(phrase_end, -1);
}

TEST_F(LookupTest, OnlyTheLast25CharactersBeforeTheCaretAreAWord) {
  StartWriting();
  int body = view_body_start;
  voc_doc.SetSel(-1, -1);
  PasteText(std::string(30, 'x'));
  EXPECT_EQ(WordBeforeCaret(' '), "");
  voc_doc.SetSel(body, -1);
  voc_doc.DeleteSel();
  // At the start of the document the whole window is the word.
  voc_doc.SetSel(0, -1);
  voc_doc.DeleteSel();
  PasteText(std::string(20, 'x'));
  EXPECT_EQ(WordBeforeCaret(' '), std::string(20, 'x') + " ");
  PasteText(std::string(10, 'x'));
  EXPECT_EQ(WordBeforeCaret(' '), "");
}

}  // namespace
