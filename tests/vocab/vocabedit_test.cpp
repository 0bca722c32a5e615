// The activity key editor, the page-key editor, swaps and the copies of pages
// and activities to another user area, driven by touches as a user would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "platform/files.h"
#include "platform/script.h"
#include "speech/speech.h"

namespace {

using testenv::DeviceTest;

std::string At(int x, int y) { return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 20\n"; }
std::string RightHalf(int row, int col) { return At(col * 88 + 5 + 217, row * 91 + 146 + 44); }
std::string LeftHalf(int row, int col) { return At(col * 88 + 5 + 44, row * 91 + 146 + 44); }

class EditTest : public DeviceTest {
 protected:
  // Every answer a test queues is taken by the box it was meant for.
  void TearDown() override {
    std::string left;
    while (plat::TakeAnswer(left)) ADD_FAILURE() << "answer " << left << " was not taken";
    // The page names live beside the database: none is left for the next test.
    std::memset(page_names, 0, sizeof page_names);
    DeviceTest::TearDown();
  }
  void SetUp() override {
    DeviceTest::SetUp();
    status.set_act_template(0);
    user_area = 1;
  }
  static void MakeActivity(int id, const char* name) { ASSERT_GT(CreateActivity("", name, "", 1, 0, id, 0, -1), 0); }
  static void PutKey(int id, int row, int key, const char* text, int recorded = 0, int count = 0, int locked = 0) {
    uint8_t extra[2] = {static_cast<uint8_t>(count), static_cast<uint8_t>(locked)};
    ASSERT_EQ(WriteActivityKey(id, row, key, text, "", "", recorded, 0, extra), DB_OK);
  }
  static std::string ActText(int id, int row, int key) {
    char* m = nullptr;
    int len = ReadActivityKey(id, row, key, &m, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::string s = len >= 0 ? std::string(m ? m : "", m ? len : 0) : "<none>";
    if (m) BufFree(&m);
    return s;
  }
  static int ActRecorded(int id, int row, int key) { return bIsActivityKeyRecorded(id, row, key); }
  static int ActCount(int id, int row, int key) {
    uint8_t extra[2] = {};
    ReadActivityKeyExtra(id, row, key, extra);
    return extra[0];
  }
  static std::string ActWav(int id, int row, int key, int area = 0) {
    uint8_t codes[4] = {static_cast<uint8_t>(id & 63), static_cast<uint8_t>(id >> 6), static_cast<uint8_t>(row),
                        static_cast<uint8_t>(key)};
    return RecordingFileName(codes, 4, 'A', area);
  }
  static std::string PageWav(int page, int location, int area = 0) {
    uint8_t codes[3] = {static_cast<uint8_t>(page & 63), static_cast<uint8_t>(page >> 6),
                        static_cast<uint8_t>(location)};
    return RecordingFileName(codes, 3, 'P', area);
  }
  static void WriteWav(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(plat::WriteFileAtomic(path, bytes.data(), bytes.size()));
  }
  static std::string ReadWav(const std::string& path) {
    std::vector<uint8_t> b;
    if (!plat::FileExists(path) || !plat::ReadWholeFile(path, b)) return "<none>";
    return std::string(b.begin(), b.end());
  }
  static std::string PageText(int page, int location) {
    char* m = nullptr;
    int len = ReadPageKey(page, location, &m, nullptr);
    std::string s = len >= 0 ? std::string(m ? m : "", m ? len : 0) : "<none>";
    if (m) BufFree(&m);
    return s;
  }
  static void MakePage(int page, const char* name, int layout = 1) {
    ASSERT_EQ(CreatePageHeader(page, layout, name), 1);
  }
};

// ---------------------------------------------------------------------------
// The activity key editor.

TEST_F(EditTest, ActivityKeySavesWriteOnlyWhatChangedAndMoveRecordingsAfterTheRecord) {
  MakeActivity(4, "Snack");
  PutKey(4, 0, 0, "apple", 0, 7);
  PutKey(4, 0, 1, "pear", 1, 3);
  WriteWav(ActWav(4, 0, 1), "pear sound");

  // Unchanged: nothing is written.
  act_area_dirty = 0;
  Script(TapMenu(4, 8));
  EditActivityKeys(4, 0, 0);
  EXPECT_EQ(act_area_dirty, 0) << "an unchanged key is not rewritten";
  EXPECT_EQ(ActCount(4, 0, 0), 7);

  // "Recorded" without a recording is stored as text.
  Script(RightHalf(1, 2) + TapMenu(4, 8));
  EditActivityKeys(4, 0, 0);
  EXPECT_EQ(ActText(4, 0, 0), "apple");
  EXPECT_EQ(ActRecorded(4, 0, 0), 0);
  EXPECT_EQ(ActCount(4, 0, 0), 7) << "the use count is kept";

  // A recorded key set to text loses its recording once the text is stored.
  Script(LeftHalf(1, 2) + TapMenu(4, 8));
  EditActivityKeys(4, 0, 1);
  EXPECT_EQ(ActText(4, 0, 1), "pear");
  EXPECT_EQ(ActRecorded(4, 0, 1), 0);
  EXPECT_EQ(ReadWav(ActWav(4, 0, 1)), "<none>");

  // Clear Key Contents and OK empties the key.
  Script(TapMenu(1, 8) + TapMenu(4, 8));
  EditActivityKeys(4, 0, 0);
  EXPECT_EQ(ActText(4, 0, 0), "<none>");
  EXPECT_FALSE(spy_.Saw("result >= 0"));
}

TEST_F(EditTest, AFullDatabaseKeepsTheKeyAndItsRecording) {
  MakeActivity(4, "Snack");
  PutKey(4, 0, 0, "apple", 1);
  WriteWav(ActWav(4, 0, 0), "apple sound");
  FillDatabase(ACT_AREA);
  std::string longer(600, 'x');
  Script("answer ok\n" + TapMenu(3, 6) + "type " + longer + "\nkey Enter\nwait 20\n" + TapMenu(4, 8));
  EditActivityKeys(4, 0, 0);
  EXPECT_EQ(ActText(4, 0, 0), "apple");
  EXPECT_EQ(ActRecorded(4, 0, 0), 1);
  EXPECT_EQ(ReadWav(ActWav(4, 0, 0)), "apple sound");
  EXPECT_NE(Transcript().find("box \"Not enough memory to store this item\""), std::string::npos);
}

TEST_F(EditTest, ChangePositionPassesLockedKeysCrossesRowsAndExchangesTheUseCounts) {
  MakeActivity(4, "Snack");
  ASSERT_GT(AddActivityFrame(4, 1, 0), 0);
  PutKey(4, 0, 0, "a", 1, 5);
  WriteWav(ActWav(4, 0, 0), "a sound");
  PutKey(4, 0, 1, "locked", 0, 0, 1);
  PutKey(4, 0, 2, "c", 0, 9);
  // Right: past the Locked key to "c"; the two change places with the
  // recording, and each place keeps the use count it had.
  Script(TapMenu(4, 5) + TapMenu(4, 8));
  EditActivityKeys(4, 0, 0);
  EXPECT_EQ(ActText(4, 0, 2), "a");
  EXPECT_EQ(ActText(4, 0, 0), "c");
  EXPECT_EQ(ActCount(4, 0, 2), 9);
  EXPECT_EQ(ActCount(4, 0, 0), 5);
  EXPECT_EQ(ReadWav(ActWav(4, 0, 2)), "a sound");
  EXPECT_EQ(ReadWav(ActWav(4, 0, 0)), "<none>");

  // Across the rows: from key 7 over a Locked key 8 to row 1 key 0.
  PutKey(4, 0, 7, "seven");
  PutKey(4, 0, 8, "more", 0, 0, 1);
  Script(TapMenu(4, 5) + TapMenu(4, 8));
  EditActivityKeys(4, 0, 7);
  EXPECT_EQ(ActText(4, 1, 0), "seven");
  EXPECT_EQ(ActText(4, 0, 7), "<none>");

  // Only Locked keys before the first key: the beep, nothing moves.
  Beeps();
  Script(TapMenu(4, 4) + TapMenu(4, 8));
  EditActivityKeys(4, 0, 0);
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(ActText(4, 0, 0), "c");
}

TEST_F(EditTest, RowLimitsAndWrappingRows) {
  MakeActivity(4, "Snack");
  // The only row cannot be deleted.
  Script("answer ok\n" + TapMenu(3, 8) + TapMenu(4, 8));
  EditActivityKeys(4, 0, 0);
  EXPECT_NE(Transcript().find("box \"You can't delete the first row!\""), std::string::npos);
  // Add a row: it ends in the MORE key (no template); Previous Items on row 0
  // shows the last row, where a key is typed.
  Script(TapMenu(2, 8) + TapMenu(1, 0) + TapMenu(1, 0) + TapMenu(3, 0) + "type last\nkey Enter\nwait 20\n" +
         TapMenu(4, 8));
  EditActivityKeys(4, 0, 0);
  EXPECT_EQ(GetNumberOfFrames(4), 2);
  EXPECT_EQ(ActText(4, 1, 8), "\xFC\x2C");
  EXPECT_EQ(ActText(4, 1, 0), "last");
  for (int r = 2; r < MAX_FRAMES; r++) ASSERT_GT(AddActivityFrame(4, r, 0), 0);
  Script("answer ok\n" + TapMenu(2, 8) + TapMenu(4, 8));
  EditActivityKeys(4, 0, 0);
  EXPECT_EQ(GetNumberOfFrames(4), MAX_FRAMES);
  EXPECT_NE(Transcript().find("box \"An activity can have no more than 16 rows\""), std::string::npos);
}

TEST_F(EditTest, TemplateZeroIsNoTemplateAndNewIdsAvoidTheFixedSets) {
  MakeActivity(0, "First");
  PutKey(0, 0, 0, "first row");
  MakeActivity(6, "New");
  status.set_act_template(0);
  ASSERT_GT(AddActivityFrame(6, 0, 1), 0);
  EXPECT_EQ(ActText(6, 0, 0), "<none>") << "activity 0 is no template";
  EXPECT_EQ(ActText(6, 0, 8), "\xFC\x2C");
  const char last[2] = {static_cast<char>(3049 & 0xFF), static_cast<char>(3049 >> 8)};
  const uint8_t akey[1] = {'A'};
  ASSERT_EQ(ReplaceMessage(SPELL_AREA, akey, 1, last, 2, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  EXPECT_EQ(AllocateActivityId(), 3100);
  ASSERT_EQ(SetLastPage(3049), DB_OK);
  EXPECT_EQ(FindFreePage(0), 3100);
}

// ---------------------------------------------------------------------------
// The page-key editor and the swap.

TEST_F(EditTest, PageNamesAreUniqueWithoutRegardToCaseAndTheToolboxIsNeverReplaced) {
  MakePage(4, "Food");
  std::strcpy(page_names[TOOLBOX_PAGE], "TOOLBOX");
  struct Case {
    const char* name;
    int leave_out;
    int unique;
  } cases[] = {{"food", 0, 0}, {"Food", 4, 1}, {"Drinks", 0, 1}, {"toolbox", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script("answer ok\n");
    EXPECT_EQ(CheckPageNameUnique(c.name, c.leave_out), c.unique);
  }
  Script("answer yes\n");
  EXPECT_EQ(ConfirmReplacePage("TOOLBOX", 0), 0) << "page 3 is never replaced";
  Script("answer no\n");
  EXPECT_EQ(ConfirmReplacePage("FOOD", 0), 0);
  EXPECT_STREQ(page_names[4], "Food");
  Script("answer yes\n");
  EXPECT_EQ(ConfirmReplacePage("FOOD", 0), 4) << "compared as the unique check compares";
  EXPECT_STREQ(page_names[4], "");
}

TEST_F(EditTest, PageKeySavesKeepARecordingOnlyKeyAndClearTakesItsRecording) {
  MakePage(4, "Food");
  ASSERT_EQ(WritePageKey(4, 0x00, "", "", "", 1, 0), DB_OK);
  WriteWav(PageWav(4, 0x00), "only a recording");
  ASSERT_EQ(WritePageKey(4, 0x01, "bread", "", "", 0, 0), DB_OK);
  // OK keeps the recording-only key.
  Script(TapMenu(4, 8));
  ModifyPage(4, 0x00);
  EXPECT_EQ(PageText(4, 0x00), "");
  EXPECT_EQ(ReadWav(PageWav(4, 0x00)), "only a recording");
  // Clear and OK: the record and its recording go.
  Script(TapMenu(1, 8) + TapMenu(4, 8));
  ModifyPage(4, 0x00);
  EXPECT_EQ(PageText(4, 0x00), "<none>");
  EXPECT_EQ(ReadWav(PageWav(4, 0x00)), "<none>");
  // Without a key: the key is chosen on the page, its message typed.
  Script(TapLocation(0x12) + TapMenu(2, 0) + "type jam\nkey Enter\nwait 20\n" + TapMenu(4, 8));
  ModifyPage(4, -1);
  EXPECT_EQ(PageText(4, 0x12), "jam");
  EXPECT_EQ(PageText(4, 0x01), "bread");
  // A category prompt only where a 5 x 9 page allows one (row 0 or column 0).
  Script(TapMenu(3, 7) + "type Breakfast\nkey Enter\nwait 20\n" + TapMenu(4, 8));
  ModifyPage(4, 0x10);
  EXPECT_EQ(Stored(PAGE_AREA, {4, 0, PAGE_PROMPT_MARK, 0x10}), "Breakfast");
  MakePage(5, "Small", 2);
  Beeps();
  Script(TapMenu(3, 7) + TapMenu(4, 8));
  ModifyPage(5, 0x00);
  EXPECT_EQ(Beeps(), 1) << "no prompts on a 2 x 4 page";
}

TEST_F(EditTest, SwapMovesRecordingsWithTheKeysAndLeavesPromptsInPlace) {
  MakePage(4, "Food");
  ASSERT_EQ(WritePageKey(4, 0x00, "tea", "", "", 1, 2), DB_OK);
  WriteWav(PageWav(4, 0x00), "tea sound");
  ASSERT_EQ(WritePageKey(4, 0x03, "milk", "", "", 1, 0), DB_OK);
  WriteWav(PageWav(4, 0x03), "milk sound");
  ASSERT_EQ(StoreMessage(PAGE_AREA, std::vector<uint8_t>{4, 0, PAGE_PROMPT_MARK, 0}.data(), 4, "Drinks", 6, nullptr,
                         nullptr, 0, 0, nullptr, 0),
            DB_OK);
  // Two recorded keys exchange their recordings.
  ASSERT_EQ(SwapPageKeyPair(4, 0x00, 0x03), 1);
  EXPECT_EQ(PageText(4, 0x00), "milk");
  EXPECT_EQ(ReadWav(PageWav(4, 0x00)), "milk sound");
  EXPECT_EQ(ReadWav(PageWav(4, 0x03)), "tea sound");
  EXPECT_EQ(Stored(PAGE_AREA, {4, 0, PAGE_PROMPT_MARK, 0}), "Drinks");
  // A recorded key and an empty one: the recording moves to the other place.
  ASSERT_EQ(SwapPageKeyPair(4, 0x03, 0x05), 1);
  EXPECT_EQ(PageText(4, 0x03), "<none>");
  EXPECT_EQ(PageText(4, 0x05), "tea");
  EXPECT_EQ(ReadWav(PageWav(4, 0x05)), "tea sound");
  EXPECT_EQ(ReadWav(PageWav(4, 0x03)), "<none>");
  EXPECT_EQ(SwapPageKeyPair(4, 0x05, 0x05), 1);
  EXPECT_EQ(PageText(4, 0x05), "tea");
  EXPECT_FALSE(spy_.Saw("swapped recordings"));
  // A copy of a page brings its recordings.
  MakePage(6, "Copy");
  ASSERT_EQ(CopyPageKeys(4, 6), 1);
  EXPECT_EQ(PageText(6, 0x05), "tea");
  EXPECT_EQ(ReadWav(PageWav(6, 0x05)), "tea sound");
  EXPECT_EQ(Stored(PAGE_AREA, {6, 0, PAGE_PROMPT_MARK, 0}), "Drinks");
}

// ---------------------------------------------------------------------------
// Copies to another user area.

#define kAreaTwo TapKey(1, 0, 9)

TEST_F(EditTest, CopyAllPagesGivesTakenNumbersNewOnesAndBringsRecordings) {
  // Area 2 first: its page 4 is taken.
  ASSERT_EQ(SwitchUserArea(2, 0, 0), 1);
  MakePage(4, "Mine");
  ASSERT_EQ(SwitchUserArea(1, 0, 0), 1);
  MakePage(4, "Food");
  MakePage(5, "Toys");
  ASSERT_EQ(WritePageKey(5, 0x00, "ball", "", "", 1, 0), DB_OK);
  WriteWav(PageWav(5, 0x00), "ball sound");
  Script(kAreaTwo + "answer yes\n");
  EXPECT_EQ(CopyPages(1), 2);
  EXPECT_EQ(user_area, 1) << "back in the source area";
  std::string t = Transcript();
  EXPECT_NE(t.find("box \"Copy ALL pages from Area 1 to Area 2?\""), std::string::npos) << t;
  EXPECT_EQ(t.find("already exists"), std::string::npos) << "no question when copying all";
  ASSERT_EQ(SwitchUserArea(2, 0, 0), 1);
  EXPECT_STREQ(page_names[4], "Mine");
  int food = -1, toys = -1;
  for (int p = 4; p < MAX_PAGES; p++) {
    if (!std::strcmp(page_names[p], "Food")) food = p;
    if (!std::strcmp(page_names[p], "Toys")) toys = p;
  }
  EXPECT_EQ(food, 5) << "page 4 is taken: the next free number";
  EXPECT_EQ(toys, 6) << "and so is 5 by then";
  EXPECT_EQ(PageText(toys, 0x00), "ball");
  EXPECT_EQ(ReadWav(PageWav(toys, 0x00, 2)), "ball sound");
}

TEST_F(EditTest, CopySelectedPageReplacesOneOfTheSameName) {
  ASSERT_EQ(SwitchUserArea(2, 0, 0), 1);
  MakePage(7, "food");
  ASSERT_EQ(SwitchUserArea(1, 0, 0), 1);
  MakePage(4, "Food");
  ASSERT_EQ(WritePageKey(4, 0x02, "soup", "", "", 0, 0), DB_OK);
  MakePage(5, "Toys");
  // The chooser lists Food before Toys; Food is chosen.
  Script(kAreaTwo + TapLocation(0x00) + TapMenu(4, 8) + "answer yes\nanswer yes\n");
  EXPECT_EQ(CopyPages(0), 1);
  ASSERT_EQ(SwitchUserArea(2, 0, 0), 1);
  EXPECT_STREQ(page_names[7], "Food") << "the replaced page's number";
  EXPECT_EQ(PageText(7, 0x02), "soup");
  for (int p = 4; p < MAX_PAGES; p++) EXPECT_STRNE(page_names[p], "Toys");
}

TEST_F(EditTest, CopyActivitiesToAnotherArea) {
  ASSERT_EQ(SwitchUserArea(2, 0, 0), 1);
  MakeActivity(0, "Other");
  MakeActivity(5, "Play");
  PutKey(5, 0, 0, "old play");
  ASSERT_EQ(SwitchUserArea(1, 0, 0), 1);
  MakeActivity(0, "Snack");
  PutKey(0, 0, 0, "apple", 1);
  WriteWav(ActWav(0, 0, 0), "apple sound");
  MakeActivity(1, "Play");
  PutKey(1, 0, 0, "new play", 1);
  WriteWav(ActWav(1, 0, 0), "play sound");

  // All: the copy of id 0 meets a taken id and gets a new one, unasked; each
  // goes in at its own index.
  Script(kAreaTwo + "answer yes\n");
  EXPECT_EQ(CopyActivities(1), 2);
  EXPECT_EQ(Transcript().find("already exists"), std::string::npos);
  ASSERT_EQ(SwitchUserArea(2, 0, 0), 1);
  ASSERT_EQ(NumberOfActivities(), 4);
  char name[LABELLEN + 1];
  int snack = GetActivityAt(0);
  ActivityLabel(snack, name, sizeof name);
  EXPECT_STREQ(name, "Snack");
  EXPECT_NE(snack, 0);
  EXPECT_EQ(ActText(snack, 0, 0), "apple");
  EXPECT_EQ(ReadWav(ActWav(snack, 0, 0)), "apple sound");
  int play = GetActivityAt(1);
  ActivityLabel(play, name, sizeof name);
  EXPECT_STREQ(name, "Play");
  EXPECT_EQ(ReadWav(ActWav(play, 0, 0)), "play sound");
  ActivityLabel(GetActivityAt(2), name, sizeof name);
  EXPECT_STREQ(name, "Other");
  EXPECT_EQ(GetActivityAt(3), 5);

  // Selected: "Play" replaces the one of that name, takes its id and place,
  // its recordings along.
  DeleteActivity(play);
  DeleteActivity(snack);
  ASSERT_EQ(SwitchUserArea(1, 0, 0), 1);
  Script(kAreaTwo + TapLocation(0x01) + TapMenu(4, 8) + "answer yes\nanswer yes\n");
  EXPECT_EQ(CopyActivities(0), 1);
  ASSERT_EQ(SwitchUserArea(2, 0, 0), 1);
  EXPECT_EQ(NumberOfActivities(), 2);
  EXPECT_EQ(GetActivityPosition(5), 1) << "the replaced activity's id and place";
  EXPECT_EQ(ActText(5, 0, 0), "new play");
  EXPECT_EQ(ReadWav(ActWav(5, 0, 0)), "play sound");
}

TEST_F(EditTest, ACopyStopsWhenTheSwitchToTheTargetFails) {
  MakePage(4, "Food");
  MakeActivity(0, "Snack");
  spy_.Clear();
  // An area the switch refuses: nothing is stored anywhere, the area stays.
  EXPECT_EQ(CopyPagesToArea(NUM_USER_AREAS + 1, {4}, 0), 0);
  EXPECT_EQ(CopyActivitiesToArea(NUM_USER_AREAS + 1, {0}, 0), 0);
  EXPECT_EQ(user_area, 1);
  EXPECT_STREQ(page_names[4], "Food");
  EXPECT_EQ(NumberOfActivities(), 1);
  int food = 0;
  for (int p = 4; p < MAX_PAGES; p++) food += std::string(page_names[p]) == "Food";
  EXPECT_EQ(food, 1) << "no copy landed in the source area";
}

}  // namespace
