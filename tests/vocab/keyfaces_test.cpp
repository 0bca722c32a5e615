// The next-icon table over a small stored vocabulary, the key faces built from
// it, which of them are drawn, and key_flags.
#include "vocab/keyfaces.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "support/testenv.h"
#include "vocab/sequence.h"
#include "vocab/vocab.h"

namespace {

using Icons = std::vector<int>;

// Holds a copy of the face, since the pointer given to Record need not stay valid after the call,
// and the setting at that moment, because icon_pred is changed for single draws and then put back.
struct Drawn {
  KeyFaceSTRUCT face;
  int icon_pred;  // the setting while the key was drawn
};
std::vector<Drawn> drawn;
void Record(const KeyFaceSTRUCT* face, int) { drawn.push_back({*face, status.icon_pred()}); }

// The factory overlay of layout 1: row 0 is the activity row, icon c of row r
// (from row 1) sits at location (r << 4 | c) and is icon (r - 1) * 16 + c.
int Loc(int icon) { return icon + 16; }

// A null picture or label means that the record stores none; the next-icon table then uses the
// first 32 bytes of the message as the label.
struct Rec {
  Icons icons;
  std::string message;
  const char* picture;
  const char* label;
  int colour;
};

// One expected row of the next-icon table.
struct Row {
  int icon, flags, colour;
  std::string label, picture;
};
void ExpectRows(const IconPredSTRUCT* table, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.icon);
    EXPECT_EQ(table[r.icon].flags, r.flags);
    EXPECT_EQ(table[r.icon].colour, r.colour);
    EXPECT_EQ(table[r.icon].label, r.label);
    EXPECT_EQ(table[r.icon].picture, r.picture);
  }
}

class KeyFacesTest : public ::testing::Test {
 protected:
  // The database and the factory defaults come first, because the settings and tables written
  // after them must replace the defaults. With the face cache cleared, the first refresh draws
  // every key that is shown.
  void SetUp() override {
    InitDatabase(1);
    SetFactoryDefaults(0);
    status.set_sp_com(COMM_MODE);
    status.set_locations(1);
    status.set_keep_icons(0);
    status.set_icon_pred(1);
    status.set_embellished_icons(1);
    status.set_dynamic_activities(0);
    std::memset(keytab, 0, sizeof keytab);
    std::memset(icontab, 0, sizeof icontab);
    for (int c = 0; c < 9; c++) {
      keytab[c].icon = static_cast<uint8_t>(c);
      keytab[c].func = KEY_FN_ACTIVITY;
    }
    // From location 16 on, each key gets the icon code of its place and keeps func 0, which makes
    // it an icon key.
    for (int l = 16; l < N_KEYTAB; l++) keytab[l].icon = static_cast<uint8_t>(l - 16);
    for (int i = 0; i < N_ICONTAB; i++) std::snprintf(icontab[i].name, sizeof icontab[i].name, "I%d", i);
    icon_seq = IconSeqSTRUCT{};
    seq_len = 0;
    seq_state = SEQ_EMPTY;
    dyn_act = -1;
    act_row_drawn = 0;
    qwerty_mode = 0;
    std::memset(key_flags, 0, sizeof key_flags);
    ClearKeyFaceCache();
    drawn.clear();
    key_face_drawer = Record;
  }
  // key_face_drawer is a global pointer; left at Record, it would send the drawing of later tests
  // into this list.
  void TearDown() override {
    key_face_drawer = DrawKey;
    FreeDatabase();
  }
  static void Store(int area, const Rec& r) {
    std::vector<uint8_t> k(r.icons.begin(), r.icons.end());
    ASSERT_EQ(StoreMessage(area, k.data(), static_cast<int>(k.size()), r.message.data(),
                           static_cast<int>(r.message.size()), r.picture, r.label, 0, r.colour, nullptr, 0),
              DB_OK);
  }
  static void Store(const std::vector<Rec>& recs) {
    for (const Rec& r : recs) Store(PCT_AREA, r);
  }
  static void Enter(const Icons& icons) {
    seq_len = 0;
    for (int i : icons) AppendIcon(i);
  }
  // The last face drawn at a location, or null.
  static const KeyFaceSTRUCT* FaceAt(int location) {
    // Searching from the end gives the latest face of a key drawn twice. The pointer leads into
    // drawn, so it must not be used after the next draw or clear.
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it)
      if ((it->face.row << 4 | it->face.col) == location) return &it->face;
    return nullptr;
  }
  static int Hidden(int location) { return (location >> 4) == 0 ? 0 : 1; }
  // Owns one 8K block used as rows indexed by icon code. The destructor frees it even when an
  // ASSERT leaves the test early.
  struct Table {
    char* block = BufAlloc(NEXT_ICON_OWNER, BUF8K_SIZE);
    ~Table() { BufFree(&block); }
    IconPredSTRUCT* rows() const { return reinterpret_cast<IconPredSTRUCT*>(block); }
    const IconPredSTRUCT& operator[](int i) const { return rows()[i]; }
  };
  testenv::TempDataRoot root;
  testenv::ErrorSpy spy;
};

TEST_F(KeyFacesTest, FirstIconsComeFromTheFirstRecordOfEachBlock) {
  std::string long_msg = "A message longer than the thirty-two bytes a label holds";
  Store({{{1}, "one", "PIC1", "One", 5},
         {{2}, "two ", nullptr, nullptr, 6},
         {{2, 3}, "two three", "PIC23", "TwoThree", 8},
         {{4, 5}, "four five", "PIC45", "FourFive", 7},
         {{6}, long_msg, nullptr, nullptr, 9},
         {{127}, "top", nullptr, nullptr, 63},
         {{130}, "beyond the icons", nullptr, nullptr, 1}});
  Table t;
  // The result counts first icons, not records: 1, 2, 4, 6 and 127 make five. {2, 3} only adds the
  // longer mark to icon 2, and 130 is passed over. Icon 4 has no record of its own, so its label,
  // picture and colour stay empty.
  EXPECT_EQ(ScanFirstIcons(t.rows()), 5);
  ExpectRows(t.rows(), {
                           {1, NEXT_COMPLETE | NEXT_PICTURE, 5, "One", "PIC1"},
                           {2, NEXT_COMPLETE | NEXT_LONGER, 6, "two ", ""},
                           {4, NEXT_LONGER, 0, "", ""},
                           {6, NEXT_COMPLETE, 9, long_msg.substr(0, 32), ""},
                           {127, NEXT_COMPLETE, 63, "top", ""},
                           {0, 0, 0, "", ""},
                           {3, 0, 0, "", ""},
                       });
}

TEST_F(KeyFacesTest, NextIconsAfterAPrefix) {
  Store({{{4}, "four", nullptr, nullptr, 1},
         {{4, 7}, "four seven", nullptr, nullptr, 2},
         {{4, 7, 2, 1}, "longer", "P2", "L2", 3},
         {{4, 7, 3}, "three", "P3", "L3", 12},
         {{4, 7, 3, 3}, "longer still", nullptr, nullptr, 13},
         {{4, 7, 9}, "nine", "P9", "L9", 9},
         {{4, 8, 1}, "other branch", nullptr, nullptr, 4}});
  // The dynamic-activity link of {4, 7, 9} and one of {4, 7, 5}.
  Store(SPELL_AREA, {{'0', 4, 7, 9}, "\x02\x01", "LINKPIC", "LinkLabel", 33});
  Store(SPELL_AREA, {{'0', 4, 7, 5}, "\x03\x01", nullptr, nullptr, 34});
  for (int embellished : {1, 0}) {
    SCOPED_TRACE(embellished);
    status.set_embellished_icons(embellished);
    Table t;
    const uint8_t prefix[] = {4, 7};
    // Here the result counts records: {4, 7} itself and the four that go on from it make five,
    // though only icons 2, 3 and 9 get marks. The second call adds the links to the same table, so
    // it must not clear the rows.
    EXPECT_EQ(PredictNextIconTable(prefix, 2, t.rows(), PCT_AREA), 5);
    const uint8_t link[] = {'0', 4, 7};
    EXPECT_EQ(PredictNextIconTable(link, 3, t.rows(), SPELL_AREA), 2);
    int pic = embellished ? NEXT_PICTURE : 0;
    ExpectRows(t.rows(), {
                             {2, NEXT_LONGER, 0, "", ""},
                             // Complete and longer: the complete record's colour stays.
                             {3, NEXT_COMPLETE | NEXT_LONGER | pic, 12, "L3", embellished ? "P3" : ""},
                             // A link marks the icon as leading on and changes nothing else.
                             {9, NEXT_COMPLETE | NEXT_LONGER | pic, 9, "L9", embellished ? "P9" : ""},
                             {5, NEXT_LONGER, 0, "", ""},
                             {1, 0, 0, "", ""},
                             {7, 0, 0, "", ""},
                         });
  }
}

TEST_F(KeyFacesTest, TableModeRefusesWhatHasNoRecords) {
  Table t;
  const uint8_t prefix[] = {1, 0};
  // Refusal differs from an empty result: DB_BADLEN stands for an unsuitable area or a prefix of
  // length 0, and 0 for a search that found nothing. The 0 inside the prefix is an icon code like
  // others, so the length has to be passed along.
  for (int area : {0, 8, 9, 11, 200}) EXPECT_EQ(PredictNextIconTable(prefix, 2, t.rows(), area), DB_BADLEN) << area;
  EXPECT_EQ(PredictNextIconTable(prefix, 0, t.rows(), PCT_AREA), DB_BADLEN);
  EXPECT_EQ(PredictNextIconTable(prefix, 2, t.rows(), PCT_AREA), 0) << "nothing stored";
  // TOOLS_AREA is searched as the page area.
  Store(PAGE_AREA, {{1, 0, 5}, "page key", nullptr, nullptr, 0});
  EXPECT_EQ(PredictNextIconTable(prefix, 2, t.rows(), TOOLS_AREA), 1);
  EXPECT_EQ(t[5].flags, NEXT_COMPLETE);
}

TEST_F(KeyFacesTest, FacesWithNoSequenceEntered) {
  Store({{{1}, "one", "PIC1", "One", 5},
         {{2}, "two ", nullptr, nullptr, 6},
         {{2, 3}, "two three", nullptr, nullptr, 8},
         {{4, 5}, "four five", nullptr, nullptr, 7}});
  std::strcpy(icontab[2].picture, "DOG");
  std::strcpy(icontab[4].picture, "TextIcon");
  keytab[Loc(4)].color = 11;
  keytab[Loc(0)].color = 14;
  RefreshKeyboard(0);
  // The record of icon 1 brings its own picture, which gives pic_kind 1. That of icon 2 has none,
  // so DOG from icontab is used with pic_kind 0. key_flags also carries the picture mark, which
  // state leaves out.
  struct Face {
    int icon, state, pic_kind, colour;
    std::string label, picture;
    int flags;
  } faces[] = {
      {1, FACE_COMPLETE, 1, 5, "One", "PIC1", NEXT_COMPLETE | NEXT_PICTURE},
      {2, FACE_BOTH, 0, 6, "two ", "DOG", NEXT_COMPLETE | NEXT_LONGER},
      // Only longer sequences: the key's own colour, the icon's name as its text.
      {4, FACE_LONGER, 0, 11, "I4", "TextIcon", NEXT_LONGER},
      {0, FACE_NONE, 0, 14, "", "", 0},
  };
  for (const Face& f : faces) {
    SCOPED_TRACE(f.icon);
    const KeyFaceSTRUCT* d = FaceAt(Loc(f.icon));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->state, f.state);
    EXPECT_EQ(d->pic_kind, f.pic_kind);
    EXPECT_EQ(d->colour, f.colour);
    EXPECT_EQ(d->label, f.label);
    EXPECT_EQ(d->picture, f.picture);
    EXPECT_EQ(d->keytype, 1);
    EXPECT_EQ(d->custom_label, 0);
    EXPECT_EQ(key_flags[Loc(f.icon)], f.flags);
  }
  // Row 0 belongs to the activity row; rows 1-4 of nine keys are drawn.
  EXPECT_EQ(drawn.size(), 36u);
  for (const Drawn& d : drawn) EXPECT_GE(d.face.row, 1);
}

TEST_F(KeyFacesTest, FaceAfterAPrefixShowsWhatTheNextIconDoes) {
  struct Case {
    std::vector<Rec> stored;
    int state;
  } cases[] = {
      {{{{4, 7, 8}, "complete", nullptr, nullptr, 0}}, FACE_COMPLETE},
      {{{{4, 7, 8, 2}, "longer", nullptr, nullptr, 0}}, FACE_LONGER},
      {{{{4, 7, 8}, "both", nullptr, nullptr, 0}, {{4, 7, 8, 2}, "longer", nullptr, nullptr, 0}}, FACE_BOTH},
      {{{{4, 7, 6}, "another icon", nullptr, nullptr, 0}}, FACE_NONE},
  };
  for (const Case& c : cases) {
    // The database must be emptied for each case: {4, 7, 8} left from an earlier one would make
    // icon 8 lead on in the last, which expects nothing.
    InitDatabase(0);
    Store(PCT_AREA, {{4, 7, 1}, "keeps {4, 7} a prefix", nullptr, nullptr, 0});
    Store(c.stored);
    Enter({4, 7});
    ASSERT_EQ(seq_state & SEQ_PREFIX, SEQ_PREFIX);
    ClearKeyFaceCache();
    drawn.clear();
    RefreshKeyboard(0);
    const KeyFaceSTRUCT* d = FaceAt(Loc(8));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->state, c.state) << c.stored[0].message;
    // This comparison works because the FACE_ values equal the matching NEXT_ marks. A stored
    // picture would add NEXT_PICTURE to the flags and end the match.
    EXPECT_EQ(key_flags[Loc(8)], c.state);
  }
}

TEST_F(KeyFacesTest, KeptIconsGiveTheContinuationsOfTheNextSequence) {
  Store({{{1, 2}, "one two", nullptr, nullptr, 0}, {{1, 2, 3}, "one two three", nullptr, nullptr, 0}});
  for (int keep : {1, 0}) {
    status.set_keep_icons(keep);
    Enter({1, 2, 3});
    ASSERT_EQ(seq_state, SEQ_COMPLETE);
    ClearKeyFaceCache();
    drawn.clear();
    RefreshKeyboard(0);
    // With one icon kept the next sequence is {1, ...}: icon 2 completes it.
    EXPECT_EQ(FaceAt(Loc(2))->state, keep ? FACE_BOTH : FACE_NONE) << keep;
    // Without kept icons the next sequence starts afresh: icon 1 begins {1, 2} but is not stored
    // alone, hence FACE_LONGER. With {1} kept, icon 1 would make {1, 1}, and no record begins so.
    EXPECT_EQ(FaceAt(Loc(1))->state, keep ? FACE_NONE : FACE_LONGER) << keep;
  }
  // While a complete sequence is being chosen no icon key leads anywhere.
  status.set_keep_icons(0);
  ClearKeyFaceCache();
  drawn.clear();
  RefreshKeyboard(1);
  for (const Drawn& d : drawn) EXPECT_EQ(d.face.state, FACE_NONE);
}

TEST_F(KeyFacesTest, IconPredictionWhiteBlanksOrHatches) {
  Store({{{1}, "one", "PIC1", nullptr, 5}});
  std::strcpy(icontab[0].picture, "ZERO");
  keytab[Loc(0)].color = 14;
  // With setting 2 a key that leads nowhere becomes a white blank: no picture, colour 0 and,
  // unlike its real prediction, FACE_BOTH. While choosing, it keeps its picture and colour and is
  // drawn with the setting at 1 for that call.
  status.set_icon_pred(2);
  for (int choosing : {0, 1}) {
    SCOPED_TRACE(choosing);
    ClearKeyFaceCache();
    drawn.clear();
    RefreshKeyboard(choosing);
    const KeyFaceSTRUCT* d = FaceAt(Loc(0));
    ASSERT_NE(d, nullptr);
    // FaceAt returned an address inside drawn, so comparing addresses finds the entry that also
    // holds the setting.
    int pred = -1;
    for (const Drawn& x : drawn)
      if (&x.face == d) pred = x.icon_pred;
    if (choosing) {
      EXPECT_EQ(d->state, FACE_NONE);
      EXPECT_EQ(d->picture, std::string("ZERO"));
      EXPECT_EQ(d->colour, 14);
      EXPECT_EQ(pred, 1) << "hatched while choosing";
    } else {
      EXPECT_EQ(d->state, FACE_BOTH);
      EXPECT_EQ(d->picture, std::string(""));
      EXPECT_EQ(d->colour, 0);
      EXPECT_EQ(pred, 2);
    }
    EXPECT_EQ(status.icon_pred(), 2) << "the setting is restored after the key";
    // No sequence is entered here, and icon 1 stays predicted in both passes; after a complete
    // sequence, the kept-icons test expects FACE_NONE on all keys while choosing.
    EXPECT_EQ(FaceAt(Loc(1))->state, FACE_COMPLETE);
  }
}

TEST_F(KeyFacesTest, HiddenKeysAreNotDrawnUnlessAllKeysAreAsked) {
  Store({{{3}, "three", nullptr, nullptr, 0}});
  int loc = Loc(3);  // row 1, column 3
  // key_shown holds one bit per row for each column, so clearing bit 1 of column 3 hides location
  // hex 13, which is Loc(3). That leaves 35 of the 36 keys. The cache entry still takes the key's
  // own colour, but state 0.
  status.set_key_shown(3, status.key_shown(3) & ~(1 << 1));
  keytab[loc].color = 9;
  RefreshKeyboard(0);
  EXPECT_EQ(FaceAt(loc), nullptr);
  EXPECT_EQ(key_flags[loc], 0);
  EXPECT_EQ(keyface_cache[1][3].state, 0);
  EXPECT_EQ(keyface_cache[1][3].colour, 9);
  EXPECT_EQ(drawn.size(), 35u);

  drawn.clear();
  // The second argument asks for hidden keys too; this one then shows its real prediction.
  RefreshKeyFaces(0, 1);
  const KeyFaceSTRUCT* d = FaceAt(loc);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->state, FACE_COMPLETE);
  for (const Drawn& x : drawn) EXPECT_EQ(x.icon_pred, 0) << "no prediction marks with all keys";
}

TEST_F(KeyFacesTest, OnlyChangedFacesAreDrawn) {
  Store({{{3}, "three", nullptr, nullptr, 0}, {{3, 4}, "three four", nullptr, nullptr, 0}});
  RefreshKeyboard(0);
  EXPECT_EQ(drawn.size(), 36u);
  drawn.clear();
  RefreshKeyboard(0);
  EXPECT_TRUE(drawn.empty()) << "nothing changed";
  // After icon 3 only the keys whose prediction changed: 3 (now nothing) and 4.
  char* m = nullptr;
  // AddIconToSequence redraws by itself. {3} is complete but also begins {3, 4}, so no message is
  // given yet and m stays null. Icon 3 goes from both to none, since nothing begins with {3, 3},
  // and icon 4 from none to complete.
  AddIconToSequence(3, Loc(3), &m, 0);
  EXPECT_EQ(m, nullptr);
  std::vector<int> locs;
  for (const Drawn& d : drawn) locs.push_back(d.face.row << 4 | d.face.col);
  EXPECT_EQ(locs, (std::vector<int>{Loc(3), Loc(4)}));
  drawn.clear();
  ClearKeyFaceCache();
  RefreshKeyboard(0);
  EXPECT_EQ(drawn.size(), 36u);
}

TEST_F(KeyFacesTest, LetterAndFunctionKeys) {
  int letter = Loc(1), labelled = Loc(2), function = Loc(3), named = Loc(5), missing = Loc(6);
  keytab[letter].func = KEY_FN_LETTER;
  keytab[labelled].func = KEY_FN_LETTER;
  std::strcpy(keytab[labelled].label, "Ltr");
  std::memcpy(keytab[labelled].picture, "KEYPICTR", 8);  // eight bytes, no terminator
  keytab[function].func = 58;
  keytab[named].func = 58;
  std::strcpy(keytab[named].label, "Clear");
  keytab[missing].func = KEY_FN_LETTER;
  // The text of a letter key is stored in SPELL_AREA under 0 and the key's location. The third
  // letter key gets no such record, so its label stays empty and an error is reported.
  for (int l : {letter, labelled}) {
    uint8_t k[2] = {0, static_cast<uint8_t>(l)};
    ASSERT_EQ(StoreMessage(SPELL_AREA, k, 2, "abc", 3, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  }
  RefreshKeyboard(0);
  // A label on the key itself comes before the stored text and sets custom_label. Without one, a
  // function key is labelled with the byte FC and its function number, 58 = hex 3A.
  struct Face {
    int location;
    std::string label, picture;
    int custom, pic_kind;
  } faces[] = {
      {letter, "abc", "", 0, 0},
      {labelled, "Ltr", "KEYPICTR", 1, 1},
      {function, "\xFC\x3A", "", 0, 0},
      {named, "Clear", "", 1, 0},
      {missing, "", "", 0, 0},
  };
  for (const Face& f : faces) {
    SCOPED_TRACE(f.location);
    const KeyFaceSTRUCT* d = FaceAt(f.location);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->state, FACE_COMPLETE);
    EXPECT_EQ(d->label, f.label);
    EXPECT_EQ(d->picture, f.picture);
    EXPECT_EQ(d->custom_label, f.custom);
    EXPECT_EQ(d->pic_kind, f.pic_kind);
    EXPECT_EQ(key_flags[f.location], KEY_FLAG_FIXED);
  }
  EXPECT_TRUE(spy.Saw("len > 0 && len == (int)strlen((char *)buf)")) << "the letter key without its text";
}

TEST_F(KeyFacesTest, IconCodesBeyondTheTablesLeadNowhere) {
  // 127 still has a row in the next-icon table. 200 has none, so it must be caught before it
  // serves as an index; the key then leads nowhere, without an error report.
  keytab[Loc(1)].icon = 200;
  keytab[Loc(2)].icon = 127;
  Store({{{127}, "top", nullptr, nullptr, 3}});
  RefreshKeyboard(0);
  EXPECT_EQ(FaceAt(Loc(1))->state, FACE_NONE);
  EXPECT_EQ(key_flags[Loc(1)], 0);
  EXPECT_EQ(FaceAt(Loc(2))->state, FACE_COMPLETE);
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(KeyFacesTest, RefreshKeyboardByMode) {
  Store({{{3}, "three", nullptr, nullptr, 0}});
  struct Case {
    const char* name;
    int sp_com, qwerty, row_drawn;
    bool faces;        // the key faces are drawn
    bool row_kept;     // the activity row's flags stay
  } cases[] = {
      {"icon mode, activity row up to date", COMM_MODE, 0, 1, true, true},
      {"icon mode, activity row to be drawn", COMM_MODE, 0, 0, true, false},
      {"page mode", PAGE_MODE, 0, 1, false, false},
      {"QWERTY keyboard", PAGE_MODE, 1, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    status.set_sp_com(c.sp_com);
    qwerty_mode = c.qwerty;
    act_row_drawn = c.row_drawn;
    // The 5 is a marker: entries that still hold it after the refresh were left alone.
    std::memset(key_flags, 5, sizeof key_flags);
    // The second case differs from the first only in the activity row, so by itself it would
    // change no face and draw nothing. This planted state makes the key at row 2, column 2 differ
    // from the cache, so that drawn is not empty.
    keyface_cache[2][2].state = 3;  // something drawn before
    drawn.clear();
    EXPECT_EQ(RefreshKeyboard(0), 1);
    EXPECT_EQ(key_flags[0], c.row_kept ? 5 : 0);
    EXPECT_EQ(key_flags[8], c.row_kept ? 5 : 0);
    EXPECT_EQ(key_flags[9], 0);
    EXPECT_EQ(key_flags[N_KEYTAB - 1], 0);
    EXPECT_EQ(!drawn.empty(), c.faces);
    if (!c.faces) {
      EXPECT_EQ(keyface_cache[2][2].state, 0) << "the cache is forgotten";
    }
  }
  // Layout 5 keeps its twelve activity-row keys.
  status.set_sp_com(COMM_MODE);
  qwerty_mode = 0;
  // The flags kept now end at index 11; with the nine activity keys of layout 1 they end at 8.
  status.set_locations(5);
  act_row_drawn = 1;
  std::memset(key_flags, 5, sizeof key_flags);
  RefreshKeyboard(0);
  EXPECT_EQ(key_flags[11], 5);
  EXPECT_EQ(key_flags[12], 0);
}

TEST_F(KeyFacesTest, SetAllKeyFlagsMakesEveryKeySelectable) {
  SetAllKeyFlags();
  for (uint8_t f : key_flags) EXPECT_EQ(f, 1);
}

TEST_F(KeyFacesTest, NoLayoutIsAProgramError) {
  // With no layout there are no keys to go through: the call reports the failed condition by its
  // text and draws nothing.
  status.set_locations(0);
  RefreshKeyFaces(0, 0);
  EXPECT_TRUE(spy.Saw("status.locations"));
  EXPECT_TRUE(drawn.empty());
}

}  // namespace
