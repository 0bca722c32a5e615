// Storing on the device: the prefix conflicts, what OK stores, edits and
// erases (with the recordings), a store that does not fit, ERASE-CORE as the
// user answers it, and the key chooser of ACTIVATE-KEY.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "platform/files.h"
#include "speech/speech.h"

namespace {

using Icons = std::vector<uint8_t>;

class StoreTest : public testenv::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    store_state.colour = 0;
  }
  // Opens the editor on icons as SETUP-KEY does (no chooser).
  static int Begin(int edit, const Icons& icons) {
    return BeginStore(edit, icons.data(), static_cast<int>(icons.size()));
  }
  static void SetMessage(const std::string& text) {
    std::memcpy(store_state.message, text.c_str(), text.size() + 1);
    store_state.length = static_cast<int>(text.size());
  }
  static void Ok() { StoreOk(MI_SELECT, 0x48); }
  static std::string Recording(const Icons& icons) {
    return RecordingFileName(icons.data(), static_cast<int>(icons.size()), 'M', 0);
  }
  void WriteRecording(const std::string& device_path, const std::string& bytes) {
    ASSERT_TRUE(plat::WriteFileAtomic(device_path, bytes.data(), bytes.size()));
  }
  bool Exists(const std::string& device_path) { return plat::FileExists(device_path); }
  static std::string ReadDevice(const std::string& device_path) {
    std::vector<uint8_t> b;
    return plat::ReadWholeFile(device_path, b) ? std::string(b.begin(), b.end()) : "<none>";
  }
};

TEST_F(StoreTest, NoSequenceMayHideAnother) {
  StoreSeq({3, 9}, "three nine");
  struct Case {
    const char* name;
    int edit;
    Icons icons;
    int ready;
    bool conflict_lines;
  } cases[] = {
      {"a longer one would be hidden by {3, 9}", 0, {3, 9, 4}, 0, true},
      {"a shorter one would hide {3, 9}", 0, {3}, 0, true},
      {"a sibling is free", 0, {3, 8}, 1, false},
      {"{3, 9} itself can be edited", 1, {3, 9}, 1, false},
      {"and stored over", 0, {3, 9}, 1, false},
      {"EDIT-CORE of a sequence not stored", 1, {3, 8}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    msg_rows = {};
    Beeps();
    EXPECT_EQ(bSequenceConflicts(c.icons.data(), static_cast<int>(c.icons.size())), c.conflict_lines);
    EXPECT_EQ(Begin(c.edit, c.icons), c.ready);
    EndStore();
    EXPECT_EQ(Beeps(), c.ready ? 0 : 1);
    EXPECT_EQ(Line(0), c.conflict_lines ? "The sequence you selected would hide or" : "");
    EXPECT_EQ(Line(1), c.conflict_lines ? "be hidden by another sequence." : "");
  }
  EXPECT_EQ(Stored(PCT_AREA, {3, 9}), "three nine");
}

TEST_F(StoreTest, OkStoresEditsAndErases) {
  // A new sequence with a message, its picture, label and colour.
  ASSERT_EQ(Begin(0, {1, 2}), 1);
  SetMessage("hello there");
  std::strcpy(store_state.picture, "HOUSE");
  std::strcpy(store_state.label, "Hi");
  store_state.colour = 12;
  Ok();
  EndStore();
  char* m = nullptr;
  char picture[9], label[33];
  int recorded = -1, colour = -1;
  ASSERT_EQ(LookupMessage(PCT_AREA, Icons{1, 2}.data(), 2, &m, picture, label, &recorded, &colour), 11);
  EXPECT_STREQ(m, "hello there");
  EXPECT_STREQ(picture, "HOUSE");
  EXPECT_STREQ(label, "Hi");
  EXPECT_EQ(colour, 12);
  EXPECT_EQ(recorded, 0);
  BufFree(&m);

  // Editing loads what is stored; the colour of a new sequence is the last one chosen.
  ASSERT_EQ(Begin(1, {1, 2}), 1);
  EXPECT_EQ(std::string(store_state.message, store_state.length), "hello there");
  EXPECT_STREQ(store_state.label, "Hi");
  EndStore();
  ASSERT_EQ(Begin(0, {6}), 1);
  EXPECT_EQ(store_state.colour, 12);
  EXPECT_EQ(store_state.label[0], 0);
  // An empty message and no recording: nothing stored, nothing said.
  msg_rows = {};
  Ok();
  EndStore();
  EXPECT_EQ(Stored(PCT_AREA, {6}), "<none>");
  EXPECT_EQ(Line(0), "");

  // The message of a stored sequence emptied: it is erased, and the lines say so.
  ASSERT_EQ(Begin(1, {1, 2}), 1);
  SetMessage("");
  Ok();
  EndStore();
  EXPECT_EQ(Stored(PCT_AREA, {1, 2}), "<none>");
  EXPECT_EQ(Line(0), "ICON_2 ICON_3");
  EXPECT_EQ(Line(1), " has been erased!");
  EXPECT_TRUE(CheckDatabase());
}

TEST_F(StoreTest, RecordingsFollowTheTypeOfMessage) {
  const Icons seq{7, 8};
  StoreSeq(seq, "say it", 1);
  WriteRecording(Recording(seq), "old recording");

  // Only the text changes: the recording stays.
  ASSERT_EQ(Begin(1, seq), 1);
  EXPECT_EQ(store_state.recorded_mode, 1);
  EXPECT_EQ(store_state.had_recording, 1);
  SetMessage("say it now");
  Ok();
  EndStore();
  EXPECT_EQ(ReadDevice(Recording(seq)), "old recording");
  int recorded = 0;
  char* m = nullptr;
  LookupMessage(PCT_AREA, seq.data(), 2, &m, nullptr, nullptr, &recorded);
  EXPECT_EQ(recorded, 1);
  BufFree(&m);

  // A new recording waits in the temporary file and replaces the old one.
  uint8_t zero = 0;
  WriteRecording(RecordingFileName(&zero, 1, 'T', 0), "new recording");
  ASSERT_EQ(Begin(1, seq), 1);
  store_state.has_recording = store_state.new_recording = 1;
  Ok();
  EndStore();
  EXPECT_EQ(ReadDevice(Recording(seq)), "new recording");
  EXPECT_FALSE(Exists(RecordingFileName(&zero, 1, 'T', 0)));

  // Back to the synthesizer: the recording goes.
  ASSERT_EQ(Begin(1, seq), 1);
  store_state.recorded_mode = 0;
  Ok();
  EndStore();
  EXPECT_FALSE(Exists(Recording(seq)));
  LookupMessage(PCT_AREA, seq.data(), 2, &m, nullptr, nullptr, &recorded);
  EXPECT_EQ(recorded, 0);
  EXPECT_STREQ(m, "say it now");
  BufFree(&m);
}

TEST_F(StoreTest, StoreThatDoesNotFitKeepsTheOldRecordAndItsRecording) {
  const Icons seq{9};
  StoreSeq(seq, "short", 1);
  WriteRecording(Recording(seq), "kept");
  FillDatabase(SPELL_AREA);
  ASSERT_EQ(Begin(1, seq), 1);
  SetMessage(std::string(5000, 'z'));
  store_state.recorded_mode = 0;  // would delete the recording after a store
  Ok();
  EndStore();
  EXPECT_EQ(Stored(PCT_AREA, seq), "short");
  EXPECT_EQ(ReadDevice(Recording(seq)), "kept");
  EXPECT_EQ(Line(0), "       Not enough memory to store this item");
  EXPECT_EQ(Line(1), "     Erase an existing sequence and try again");
  EXPECT_EQ(Beeps(), 1);
  EXPECT_TRUE(CheckDatabase());
}

TEST_F(StoreTest, EraseAsksAndSaysWhatItDid) {
  StoreSeq({0x10}, "sixteen", 1);
  WriteRecording(Recording({0x10}), "rec");
  // The key at row 2 column 0 carries icon 16 (named by slot 16, the 10th
  // location); OK beside the selection strip.
  const std::string choose = TapLocation(0x20) + "tap 662 104\nwait 20\n";
  Script("answer no\n" + choose);
  EraseCore();
  EXPECT_EQ(Stored(PCT_AREA, {0x10}), "sixteen");
  EXPECT_EQ(Line(0), "ICON_10");
  EXPECT_EQ(Line(1), " is unchanged!");
  std::string t = Transcript();
  EXPECT_NE(t.find("box \"Do you really want to erase the sequence\\nICON_10 ?\" [YES/NO] -> no"),
            std::string::npos)
      << t;

  Script("answer yes\n" + choose);
  EraseCore();
  EXPECT_EQ(Stored(PCT_AREA, {0x10}), "<none>");
  EXPECT_FALSE(Exists(Recording({0x10})));
  EXPECT_EQ(Line(1), " has been erased!");

  // A sequence not stored: only the beep.
  msg_rows = {};
  Transcript();
  Script(choose);
  EraseCore();
  EXPECT_EQ(Line(1), "");
  t = Transcript();
  EXPECT_EQ(t.find("box "), std::string::npos) << t;
  EXPECT_NE(t.find("beep"), std::string::npos);
}

TEST_F(StoreTest, StoreMenuByTouchStoresWhatWasTyped) {
  // STORE-CORE, two icons, OK; the message typed; the label typed; OK.
  Script(TapLocation(0x11) + TapLocation(0x23) + "tap 662 104\nwait 20\n" + TapKey(2, 0, 6) +
         "type good night\nkey Enter\nwait 20\n" + TapMenu(4, 2) + "type Night\nkey Enter\nwait 20\n" +
         TapMenu(4, 8));
  StoreCore(0, nullptr, -1);
  char* m = nullptr;
  char label[33];
  ASSERT_EQ(LookupMessage(PCT_AREA, Icons{0x01, 0x13}.data(), 2, &m, nullptr, label), 10);
  EXPECT_STREQ(m, "good night");
  EXPECT_STREQ(label, "Night");
  BufFree(&m);
  // In the synthesizer's mode the recording items are hatched and beep; Cancel stores nothing.
  Script(TapLocation(0x14) + "tap 662 104\nwait 20\n" + TapKey(2, 3, 6) + TapKey(2, 0, 6) +
         "type never\nkey Enter\nwait 20\n" + TapMenu(4, 7));
  StoreCore(0, nullptr, -1);
  EXPECT_EQ(Stored(PCT_AREA, {0x04}), "<none>");
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(menu_running, 0);
}

TEST_F(StoreTest, ActivateKeyChooserAnswersTheKeyLocation) {
  Script(TapKey(2, 5, 0) /* "84" */ + TapKey(2, 10, 5));
  EXPECT_EQ(ChooseActivateKey(), 0x2A);
  Script(TapKey(2, 3, 1) /* "45" */ + TapKey(4, 8, 1));
  EXPECT_EQ(ChooseActivateKey(), 0x48);
  Script(TapMenu(4, 8));
  EXPECT_EQ(ChooseActivateKey(), -1);
}

}  // namespace
