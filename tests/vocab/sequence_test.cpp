// The icon-sequence engine: the state after each icon over a small stored
// vocabulary, the message a complete sequence retrieves, the kept prefix,
// deleting icons, the look-ahead, dynamic-activity links, the chooser and the
// mode switches.
#include "vocab/sequence.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input/keys.h"
#include "menus/editor.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "support/testenv.h"
#include "vocab/keyfaces.h"
#include "vocab/vocab.h"

namespace {

using Icons = std::vector<int>;

// Counts the key faces painted through key_face_drawer, so a test can tell that a redraw happened,
// or that a look-ahead drew nothing.
int faces_drawn = 0;
void CountFace(const KeyFaceSTRUCT*, int) { faces_drawn++; }

// The comma after each number keeps {1, 12} and {11, 2} apart, and a failed comparison prints the
// icons readably.
std::string Str(const Icons& v) {
  std::string s;
  for (int i : v) s += std::to_string(i) + ",";
  return s;
}

// The engine keeps its state in globals, so each test begins by setting them all to known values
// over a fresh database. A new engine global that survives from one test to the next needs a reset
// in SetUp as well.
class SequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDatabase(1);
    SetFactoryDefaults(0);
    status.set_sp_com(COMM_MODE);
    status.set_locations(1);
    status.set_keep_icons(0);
    status.set_dynamic_activities(0);
    status.set_spell_one_word(0);
    status.set_page(7);
    // Every location holds the icon of its own number.
    std::memset(keytab, 0, sizeof keytab);
    // With this identity mapping, location and icon numbers are interchangeable: pressing or
    // peeking at location 3 means icon 3. Tests that need a function key set func on single
    // locations afterwards.
    for (int l = 0; l < N_KEYTAB; l++) keytab[l].icon = static_cast<uint8_t>(l);
    icon_seq = IconSeqSTRUCT{};
    respell = RespellSTRUCT{};
    seq_len = 0;
    seq_state = SEQ_EMPTY;
    seq_msg_len = seq_peeking = seq_choosing = choice_strip_shown = 0;
    dyn_act = -1;
    act_row_drawn = 0;
    qwerty_mode = menu_running = 0;
    last_selection = LastSelection{};
    speak_output = 1;
    ctrl_pending = 0;
    ClearKeyFaceCache();
    faces_drawn = 0;
    // Drawing goes to the counter instead of the screen. TearDown must put DrawKey back, because
    // the pointer is global and outlives the fixture.
    key_face_drawer = CountFace;
    plat::OpenTranscript(root.Host("t.txt"));
  }
  void TearDown() override {
    key_face_drawer = DrawKey;
    // pending_msg owns the block and msg_ptr is just a reading position inside it, so the position
    // is dropped together with the block.
    if (pending_msg) BufFree(&pending_msg);
    msg_ptr = nullptr;
    plat::CloseTranscript();
    FreeDatabase();
  }
  // The file is closed before it is read, so that everything written so far is in it, then opened
  // again so that the engine can go on writing.
  std::string Transcript() {
    plat::CloseTranscript();
    std::string t = root.Read("t.txt");
    plat::OpenTranscript(root.Host("t.txt"));
    return t;
  }
  // The key is one byte per icon, in order. A failed ASSERT_EQ returns from this helper but not
  // from the calling test, which would then run on without the message.
  static void Store(const Icons& icons, const std::string& msg, int recorded = 0) {
    std::vector<uint8_t> k(icons.begin(), icons.end());
    ASSERT_EQ(StoreMessage(PCT_AREA, k.data(), static_cast<int>(k.size()), msg.data(),
                           static_cast<int>(msg.size()), nullptr, nullptr, recorded, 0, nullptr, 0),
              DB_OK);
  }
  // Adds icon as the main loop does; returns the message retrieved ("" none).
  static std::string Add(int icon, int* state = nullptr) {
    char* text = nullptr;
    // text stays null unless a message is retrieved, which is how a prefix or an ambiguous
    // sequence comes out as "".
    int s = AddIconToSequence(icon, -1, &text, 0);
    if (state) *state = s;
    std::string m = text ? std::string(text) : "";
    if (text) {
      EXPECT_EQ(BufFree(&text), 1) << "the message is a pool block the caller frees";
    }
    return m;
  }
  // Takes just the first seq_len bytes; the marker byte that follows them is checked separately
  // where it matters.
  static Icons Entered() { return Icons(icon_seq.icons, icon_seq.icons + seq_len); }
  testenv::TempDataRoot root;
  testenv::ErrorSpy spy;
};

// One stored vocabulary, one icon stream per case: the state and the message
// after every icon, and the sequence left at the end.
TEST_F(SequenceTest, StateAfterEachIcon) {
  // {3, 9} is both a whole sequence and the start of {3, 9, 4}, which makes it ambiguous. {3}
  // alone is stored nowhere, so it is a mere prefix.
  Store({3, 9}, "three nine");
  Store({3, 9, 4}, "three nine four");
  Store({7}, "seven");
  // Icon 127 appears alone, doubled, last and in the middle, so its value must be taken as an
  // ordinary icon in each position and not as a marker.
  Store({127}, "top");
  Store({127, 127}, "top top");
  Store({1, 127}, "one top");
  Store({0, 128 - 1, 0}, "zero top zero");
  Store({126, 5, 5, 5, 5}, "five icons");
  struct Step {
    int icon, state;
    const char* message;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Icons left;     // the sequence afterwards
    int marker;     // the byte after it
  } cases[] = {
      {"prefix, ambiguous, complete",
       {{3, SEQ_PREFIX, ""}, {9, SEQ_AMBIGUOUS, ""}, {4, SEQ_COMPLETE, "three nine four"}}, {3, 9, 4}, ICON_END},
      {"forcing the shorter match",
       {{3, SEQ_PREFIX, ""}, {9, SEQ_AMBIGUOUS, ""}, {ICON_FORCE, SEQ_COMPLETE, "three nine"}}, {3, 9},
       ICON_FORCE},
      {"forcing with only longer sequences: the placeholder",
       {{3, SEQ_PREFIX, ""}, {ICON_FORCE, SEQ_NONE, ""}}, {3}, ICON_PLACEHOLDER},
      {"forcing a complete match again gives it again",
       {{7, SEQ_COMPLETE, "seven"}, {ICON_FORCE, SEQ_COMPLETE, "seven"}}, {7}, ICON_END},
      {"nothing stored: the placeholder, then a new sequence",
       {{8, SEQ_NONE, ""}, {7, SEQ_COMPLETE, "seven"}}, {7}, ICON_END},
      {"a complete sequence is followed by a new one",
       {{7, SEQ_COMPLETE, "seven"}, {7, SEQ_COMPLETE, "seven"}, {3, SEQ_PREFIX, ""}}, {3}, ICON_END},
      {"a wrong icon after a prefix",
       {{3, SEQ_PREFIX, ""}, {8, SEQ_NONE, ""}}, {3, 8}, ICON_PLACEHOLDER},
      {"icon 127 alone and twice", {{127, SEQ_AMBIGUOUS, ""}, {127, SEQ_COMPLETE, "top top"}}, {127, 127},
       ICON_END},
      {"icon 127 after another", {{1, SEQ_PREFIX, ""}, {127, SEQ_COMPLETE, "one top"}}, {1, 127}, ICON_END},
      {"icon 127 between", {{0, SEQ_PREFIX, ""}, {127, SEQ_PREFIX, ""}, {0, SEQ_COMPLETE, "zero top zero"}},
       {0, 127, 0}, ICON_END},
      {"five icons",
       {{126, SEQ_PREFIX, ""}, {5, SEQ_PREFIX, ""}, {5, SEQ_PREFIX, ""}, {5, SEQ_PREFIX, ""},
        {5, SEQ_COMPLETE, "five icons"}},
       {126, 5, 5, 5, 5}, ICON_END},
      {"the forcing icon on no icons", {{ICON_FORCE, SEQ_NONE, ""}}, {}, ICON_PLACEHOLDER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops whatever the previous case left, so that no icons carry over into this one.
    ClearSequence(0, 0);
    seq_state = SEQ_EMPTY;
    for (const Step& s : c.steps) {
      int state = -1;
      std::string m = Add(s.icon, &state);
      EXPECT_EQ(state, s.state) << "icon " << s.icon;
      EXPECT_EQ(seq_state, s.state);
      EXPECT_EQ(m, s.message) << "icon " << s.icon;
      // The length follows the message just retrieved: 15 for "three nine four", and back to 0
      // after an icon that retrieves nothing.
      EXPECT_EQ(seq_msg_len, static_cast<int>(std::strlen(s.message)));
    }
    EXPECT_EQ(Str(Entered()), Str(c.left));
    // The byte behind the icons records how the sequence ended: ICON_FORCE for a forced shorter
    // match, ICON_PLACEHOLDER when nothing matched, ICON_END otherwise.
    EXPECT_EQ(icon_seq.icons[seq_len], c.marker);
  }
  // The streamed part is evaluated only when the expectation fails, that is when there is at least
  // one report, so indexing element 0 of an empty list cannot happen.
  EXPECT_TRUE(spy.reports().empty()) << spy.reports()[0].expression;
  EXPECT_EQ(Transcript(), "") << "no beeps on these roads";
}

TEST_F(SequenceTest, ForcedChoiceSurvivesARedraw) {
  Store({3, 9}, "three nine");
  Store({3, 9, 4}, "three nine four");
  // The elements of a braced list in a range-for must share one type, hence the cast of ICON_FORCE
  // to int.
  for (int i : {3, 9, static_cast<int>(ICON_FORCE)}) Add(i);
  // The lookup finds {3, 9} itself and the longer {3, 9, 4}, a result that without the forcing
  // marker means ambiguous.
  EXPECT_EQ(RedrawSequence(1, 0), FOUND_LONGER | FOUND_EXACT);
  EXPECT_EQ(seq_state, SEQ_COMPLETE) << "the marker after the icons keeps the choice";
  EXPECT_EQ(RedrawSequence(0, 1), 0);
  EXPECT_EQ(seq_state, SEQ_COMPLETE);
}

TEST_F(SequenceTest, RetrievesTheStoredMessageWhole) {
  // Joins two limits in one message: the greatest length allowed and a blank at the very end.
  std::string longest(DB_MAX_MESSAGE, 'x');
  longest.back() = ' ';
  std::string tokens = "\xFC\x3A" "hi\xFD\x4C\x03";
  struct Case {
    Icons icons;
    std::string stored;
  } cases[] = {
      {{2}, "hello "},  // the dropped blank comes back
      {{4}, longest},
      {{6}, tokens},    // function tokens travel with the text
  };
  // All messages are stored before the first is retrieved, so each must be found among the others.
  // Every key is a single icon, so one Add completes it.
  for (const Case& c : cases) Store(c.icons, c.stored);
  for (const Case& c : cases) {
    std::string m = Add(c.icons[0]);
    EXPECT_EQ(m, c.stored);
    EXPECT_EQ(seq_msg_len, static_cast<int>(c.stored.size()));
  }
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(SequenceTest, RecordedMessageIsRememberedForPlaying) {
  Store({5, 6}, "recorded", 1);
  Store({5, 7}, "spoken");
  // Icon 5 starts both sequences, so it cannot settle whether the message is a recorded one; that
  // comes with the second icon.
  Add(5);
  EXPECT_EQ(Add(6), "recorded");
  EXPECT_EQ(last_selection.kind, REC_SEQUENCE);
  EXPECT_EQ(last_selection.count, 2);
  EXPECT_EQ(last_selection.codes[0], 5);
  EXPECT_EQ(last_selection.codes[1], 6);
  EXPECT_EQ(speak_output, 0) << "the recording is played instead of the text";

  // The recording changed both globals. Setting them back lets the second half show that an
  // unrecorded message leaves kind at 0 and speech on.
  last_selection = LastSelection{};
  speak_output = 1;
  Add(5);
  EXPECT_EQ(Add(7), "spoken");
  EXPECT_EQ(last_selection.kind, 0);
  EXPECT_EQ(speak_output, 1);
}

TEST_F(SequenceTest, KeptIconsStartTheNextSequence) {
  Store({3, 9}, "three nine");
  Store({3, 9, 4}, "three nine four");
  Store({7}, "seven");
  struct Case {
    // With keep 1, {3, 9, 4} shrinks to {3} when the next icon arrives, and adding 9 gives {3, 9},
    // which is ambiguous. With keep 2, {3, 9} remains and 4 completes it again.
    int keep;
    Icons first;      // ends complete
    int next;
    Icons expected;   // the sequence after the next icon
    int state;
  } cases[] = {
      {1, {3, 9, 4}, 9, {3, 9}, SEQ_AMBIGUOUS},
      {2, {3, 9, 4}, 4, {3, 9, 4}, SEQ_COMPLETE},
      {0, {3, 9, 4}, 7, {7}, SEQ_COMPLETE},
      // Never more icons than the sequence had: the next one starts after {7}.
      {2, {7}, 3, {7, 3}, SEQ_NONE},
      {3, {7}, 7, {7, 7}, SEQ_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    status.set_keep_icons(c.keep);
    // Also discards the prefix the previous case kept; otherwise the first icon here would be
    // added to it.
    ClearSequence(0, 0);
    for (int i : c.first) Add(i);
    ASSERT_EQ(seq_state, SEQ_COMPLETE);
    int state = -1;
    Add(c.next, &state);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(Str(Entered()), Str(c.expected));
  }
}

TEST_F(SequenceTest, ClearingWithAKeptPrefixResolvesIt) {
  Store({3, 9}, "three nine");
  Store({3, 9, 4}, "three nine four");
  status.set_keep_icons(2);
  for (int i : {3, 9, 4}) Add(i);
  // A first argument of 1 keeps the prefix. The two icons left are looked up afresh, so the state
  // falls from complete to ambiguous.
  ClearSequence(1, 0);
  EXPECT_EQ(Str(Entered()), Str({3, 9}));
  EXPECT_EQ(seq_state, SEQ_AMBIGUOUS);
  EXPECT_EQ(icon_seq.icons[2], ICON_END);
  ClearSequence(0, 0);
  EXPECT_EQ(seq_len, 0);
  EXPECT_EQ(seq_state, SEQ_EMPTY);
  // The prefix was dropped: a later clear that keeps icons finds none.
  ClearSequence(1, 0);
  EXPECT_EQ(seq_len, 0);
  EXPECT_EQ(seq_state, SEQ_EMPTY);
}

TEST_F(SequenceTest, SixthIconBeepsAndChangesNothing) {
  // AppendIcon returns the new number of icons. Unlike Add, it does not start over after an icon
  // that matches nothing, so five icons pile up over an empty vocabulary.
  for (int i = 0; i < DB_MAX_ICONS; i++) EXPECT_EQ(AppendIcon(10 + i), i + 1);
  EXPECT_EQ(AppendIcon(20), -1);
  EXPECT_EQ(Str(Entered()), Str({10, 11, 12, 13, 14}));
  EXPECT_EQ(Transcript(), "beep\n");
  // The placeholder is never counted and leaves the icons alone.
  EXPECT_EQ(AppendIcon(ICON_PLACEHOLDER), DB_MAX_ICONS);
  EXPECT_EQ(Str(Entered()), Str({10, 11, 12, 13, 14}));
  EXPECT_EQ(icon_seq.icons[DB_MAX_ICONS], ICON_PLACEHOLDER);
  EXPECT_EQ(seq_state, SEQ_NONE);
}

TEST_F(SequenceTest, DeletingIconsGoesBackThroughTheShorterStates) {
  Store({3, 9}, "three nine");
  Store({3, 9, 4}, "three nine four");
  struct Case {
    Icons entered;
    Icons left;
    int state;
  } cases[] = {
      {{3, 9, 4}, {3, 9}, SEQ_AMBIGUOUS},
      {{3, 9}, {3}, SEQ_PREFIX},
      {{3}, {}, SEQ_EMPTY},
      {{3, 8}, {3}, SEQ_PREFIX},  // the placeholder goes with the icon that matched nothing
      {{}, {}, SEQ_EMPTY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Str(c.entered));
    ClearSequence(0, 0);
    for (int i : c.entered) Add(i);
    // The result is 1 for an empty sequence too, so it does not tell whether an icon was removed.
    EXPECT_EQ(DeleteLastIcon(0), 1);
    EXPECT_EQ(Str(Entered()), Str(c.left));
    EXPECT_EQ(seq_state, c.state);
  }
  // Outside icon mode nothing happens.
  ClearSequence(0, 0);
  Add(3);
  status.set_sp_com(PAGE_MODE);
  DeleteLastIcon(0);
  EXPECT_EQ(seq_len, 1);
}

TEST_F(SequenceTest, DeleteBringsBackIconsARespellReplaced) {
  // The respell record is filled by hand. The first PopIcon leaves two icons and copies both keys
  // as pending; the second lowers seq_len and pending by one each.
  respell.count = 2;
  respell.keys[0] = 40;
  respell.keys[1] = 41;
  for (int i : {1, 2, 3}) AppendIcon(i);
  PopIcon();
  EXPECT_EQ(seq_len, 2);
  EXPECT_EQ(icon_seq.pending, 2);
  EXPECT_EQ(icon_seq.keys[0], 40);
  EXPECT_EQ(icon_seq.keys[1], 41);
  PopIcon();  // pending icons go first
  EXPECT_EQ(seq_len, 1);
  EXPECT_EQ(icon_seq.pending, 1);
}

TEST_F(SequenceTest, PeekLeavesEverythingAsItWas) {
  Store({3, 9}, "three nine");
  Store({3, 9, 4}, "three nine four");
  Store({20, 21, 22, 23, 24}, "five");
  Store({10, 11, 12, 13, 14}, "five too");
  Store({10, 11, 12, 13, 14, 15}, "six, as a loaded file may hold");
  struct Case {
    Icons entered;
    int location;
    const char* message;  // null: none
  } cases[] = {
      {{3, 9}, 4, "three nine four"},
      {{3}, 9, nullptr},          // only ambiguous
      {{3}, 8, nullptr},          // nothing
      {{3, 8}, 3, nullptr},       // after nothing: a new sequence that is only a prefix
      {{20, 21, 22, 23}, 24, "five"},
      {{10, 11, 12, 13, 14}, 15, nullptr},  // a sixth icon: no beep on a look-ahead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Str(c.entered));
    ClearSequence(0, 0);
    seq_state = SEQ_EMPTY;
    // AppendIcon builds the sequence without retrieving a message. The next line adds the
    // placeholder after a failed match, giving the look-ahead the state in which the next icon
    // begins a new sequence.
    for (int i : c.entered) AppendIcon(i);
    if (seq_state == SEQ_NONE) AppendIcon(ICON_PLACEHOLDER);
    // These values are deliberately unlike what a lookup would leave: 77 is the length of none of
    // the stored messages, so an overwritten seq_msg_len shows.
    ctrl_pending = 1;
    seq_msg_len = 77;
    IconSeqSTRUCT before = icon_seq;
    int len = seq_len, state = seq_state;
    faces_drawn = 0;
    char* m = PeekKeyMessage(c.location);
    if (c.message) {
      ASSERT_NE(m, nullptr);
      EXPECT_STREQ(m, c.message);
    } else {
      EXPECT_EQ(m, nullptr);
    }
    if (m) BufFree(&m);
    // Compares the whole structure, so the marker byte and the pending keys must be restored as
    // well as the icons.
    EXPECT_EQ(std::memcmp(&before, &icon_seq, sizeof before), 0);
    EXPECT_EQ(seq_len, len);
    EXPECT_EQ(seq_state, state);
    EXPECT_EQ(seq_msg_len, 77);
    EXPECT_EQ(ctrl_pending, 1);
    EXPECT_EQ(seq_peeking, 0);
    EXPECT_EQ(faces_drawn, 0);
  }
  EXPECT_EQ(Transcript(), "");
  // Outside icon mode, a key that is no icon and a location off the table say nothing.
  keytab[5].func = 45;
  EXPECT_EQ(PeekKeyMessage(5), nullptr);
  EXPECT_EQ(PeekKeyMessage(N_KEYTAB), nullptr);
  EXPECT_EQ(PeekKeyMessage(-1), nullptr);
  status.set_sp_com(PAGE_MODE);
  EXPECT_EQ(PeekKeyMessage(4), nullptr);
}

TEST_F(SequenceTest, PrefixLinksToADynamicActivity) {
  // A link is stored in the spelling area under the character '0' followed by the icon bytes,
  // which sets it apart from the messages in PCT_AREA.
  auto link = [](const Icons& icons, const std::string& value) {
    std::vector<uint8_t> k{'0'};
    for (int i : icons) k.push_back(static_cast<uint8_t>(i));
    ASSERT_EQ(StoreMessage(SPELL_AREA, k.data(), static_cast<int>(k.size()), value.data(),
                           static_cast<int>(value.size()), nullptr, nullptr, 0, 0, nullptr, 0),
              DB_OK);
  };
  Store({3, 9}, "three nine");
  int id = 3 * 64 + 17;
  // The number is split into 6-bit parts, low part first, each raised by one so that no byte is
  // zero. Here 3 * 64 + 17 = 209 gives the bytes 18 and 4. A one-byte value, as in the next link,
  // is the number itself.
  link({3}, std::string{static_cast<char>((id & 0x3F) + 1), static_cast<char>((id >> 6) + 1)});
  link({3, 9}, std::string(1, '\x05'));
  // The explicit length 2 is needed because a string built from the bare literal would stop at its
  // zero byte.
  link({3, 9, 4}, std::string("\x01\x00", 2));  // a zero byte links nowhere
  link({1, 2, 3, 4, 5}, "\x02\x01");           // five icons are beyond the links
  struct Case {
    Icons icons;
    int id;
  } cases[] = {{{3}, id}, {{3, 9}, 5}, {{3, 9, 4}, -1}, {{3, 8}, -1}, {{1, 2, 3, 4, 5}, -1}, {{}, -1}};
  for (const Case& c : cases) {
    ClearSequence(0, 0);
    for (int i : c.icons) AppendIcon(i);
    EXPECT_EQ(PrefixActivityLink(), c.id) << Str(c.icons);
  }
  // One more icon without a link takes the dynamic activity away.
  status.set_dynamic_activities(1);
  ClearSequence(0, 0);
  Add(3);
  dyn_act = id;  // as showing it leaves it
  act_row_drawn = 1;
  for (int k = 0; k < 9; k++) keytab[k].func = KEY_FN_ACTIVITY;  // row 0 is the activity row
  // A static local can be used by a lambda that captures nothing. Its initialiser runs just once,
  // so the count is set to zero separately.
  static int row_faces;
  row_faces = 0;
  KeyFaceDrawer saved = act_face_drawer;
  act_face_drawer = [](const KeyFaceSTRUCT*, int) { row_faces++; };
  Add(8);
  // Restored here because TearDown puts back key_face_drawer but not this drawer.
  act_face_drawer = saved;
  EXPECT_EQ(dyn_act, -1);
  EXPECT_GT(row_faces, 0) << "the activity row is drawn again without it";
  // Clearing the sequence ends it as well, but a look-ahead leaves it.
  dyn_act = id;
  char* m = PeekKeyMessage(3);
  if (m) BufFree(&m);
  EXPECT_EQ(dyn_act, id);
  ClearSequence(1, 1);
  EXPECT_EQ(dyn_act, -1);
}

TEST_F(SequenceTest, GotoPictolexReturnsToIconModeWithTheKeptPrefix) {
  Store({3, 9}, "three nine");
  Store({3, 9, 4}, "three nine four");
  status.set_keep_icons(1);
  for (int i : {3, 9, 4}) Add(i);
  // The mode is changed directly, so the complete sequence is still there when GotoPictolex cuts
  // it to the one kept icon.
  status.set_sp_com(PAGE_MODE);
  qwerty_mode = 1;
  page_editor_pictures = 1;
  faces_drawn = 0;
  GotoPictolex(0);
  EXPECT_EQ(status.sp_com(), COMM_MODE);
  EXPECT_EQ(qwerty_mode, 0);
  EXPECT_EQ(page_prev, 7);
  EXPECT_EQ(page_editor_pictures, 0);
  EXPECT_EQ(Str(Entered()), Str({3}));
  EXPECT_EQ(seq_state, SEQ_PREFIX);
  EXPECT_GT(faces_drawn, 0) << "the keyboard is drawn anew";

  // Already in icon mode it does nothing unless forced.
  Add(9);
  GotoPictolex(0);
  EXPECT_EQ(seq_len, 2);
  GotoPictolex(1);
  EXPECT_EQ(seq_len, 1);
}

TEST_F(SequenceTest, GotoSpellLeavesIconModeForSpelling) {
  last_selection.head = 1;
  GotoSpell();
  EXPECT_EQ(status.sp_com(), SPELL_MODE);
  EXPECT_EQ(last_selection.head, 0);
}

// The chooser read from a stored message: ACTIVATE-KEY tokens press keys.
class ChooserTest : public SequenceTest {
 protected:
  // The location is stored plus one, so location 0 does not produce a zero byte: Press(3) is FD 58
  // 04.
  static std::string Press(int key) { return std::string{'\xFD', '\x58', static_cast<char>(key + 1)}; }
  static void Pending(const std::string& bytes) {
    pending_msg = BufAlloc(1, static_cast<int>(bytes.size()) + 1);
    std::memcpy(pending_msg, bytes.data(), bytes.size());
    msg_ptr = pending_msg;
  }
};

TEST_F(ChooserTest, EndsAsTheKeysSay) {
  Store({3, 9}, "three nine");
  Store({3, 9, 4}, "three nine four");
  const std::string ok = "\xFC\x2D";  // the OK code itself, as a token
  struct Case {
    const char* name;
    // With 0 the chooser ends by itself at a complete sequence. With a code it goes on until OK or
    // Cancel, even past a complete match. 45 is hex 2D, the second byte of the OK token.
    int ok_code;
    std::string keys;
    // 1 means ended by a complete sequence, 2 ended by OK, and 0 cancelled or confirmed with no
    // icons.
    int result;
    Icons chosen;
    int state;
  } cases[] = {
      {"complete with no OK code", 0, Press(3) + Press(9) + Press(4), 1, {3, 9, 4}, SEQ_COMPLETE},
      {"OK key takes the ambiguous one", 45, Press(3) + Press(9) + Press(KEY_STRIP_FIRST + 1), 2, {3, 9},
       SEQ_COMPLETE},
      {"OK token", 45, Press(3) + "x" + ok, 2, {3}, SEQ_PREFIX},
      {"complete goes on while an OK code is asked for", 45, Press(3) + Press(9) + Press(4) + Press(8) + ok, 2,
       {3, 9, 4, 8}, SEQ_NONE},
      {"Cancel key", 45, Press(3) + Press(KEY_STRIP_LAST), 0, {3}, SEQ_PREFIX},
      {"OK with no icons", 45, ok, 0, {}, SEQ_EMPTY},
      {"DELETE-ICON key", 0, Press(3) + Press(8) + Press(KEY_STRIP_FIRST) + Press(9) + Press(4), 1, {3, 9, 4},
       SEQ_COMPLETE},
      {"DELETE-ICON back to nothing shows the placeholder again", 45,
       Press(5) + Press(6) + Press(KEY_STRIP_FIRST) + ok, 2, {5}, SEQ_NONE},
      {"CLEAR-DISPLAY", 0, Press(5) + "\xFC\x3A" + Press(3) + Press(9) + Press(4), 1, {3, 9, 4}, SEQ_COMPLETE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearSequence(0, 0);
    // CLEAR-DISPLAY arrives as a key of its own here.
    keytab[100].func = 58;
    std::string keys = c.keys;
    // Swaps each CLEAR-DISPLAY token for a press of location 100, whose function 58 is hex 3A. The
    // replacement does not contain the searched pair, so the loop ends.
    for (size_t p; (p = keys.find("\xFC\x3A")) != std::string::npos;) keys.replace(p, 2, Press(100));
    Pending(keys);
    int r = SelectIconSequence("Choose", c.ok_code, 0, 1);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(Str(Entered()), Str(c.chosen));
    EXPECT_EQ(seq_state, c.state);
    // Both flags must be down again however the chooser ended, or later icons would be handled as
    // if it were still open.
    EXPECT_EQ(seq_choosing, 0);
    EXPECT_EQ(choice_strip_shown, 0);
    // The block may still be there after the chooser returns, and the next Pending overwrites the
    // pointer, so it is freed here.
    if (pending_msg) BufFree(&pending_msg);
  }
}

TEST_F(ChooserTest, SixthIconIsRefused) {
  // The sixth press beeps without ending the chooser, so the OK token after it is still read and
  // confirms the first five icons.
  Pending(Press(10) + Press(11) + Press(12) + Press(13) + Press(14) + Press(15) + "\xFC\x2D");
  EXPECT_EQ(SelectIconSequence("Choose", 45, 0, 1), 2);
  EXPECT_EQ(Str(Entered()), Str({10, 11, 12, 13, 14}));
  EXPECT_NE(Transcript().find("beep"), std::string::npos);
}

}  // namespace
