// The overlay: the factory tables of each layout, the tables read from files,
// the kinds of core key the editor saves, the swap of two keys, expansion to a
// larger layout, the change of an icon picture everywhere, and the core-key
// editor, the swap and the user keys as a user drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "input/textentry.h"
#include "runtime/commands.h"

namespace {

using Key = std::vector<uint8_t>;

// These helpers read and write the globals the tested code works on: keytab, icontab, status and
// the records of SPELL_AREA. A location packs the row into the high four bits and the column into
// the low four, so 0x23 is row 2, column 3. The same number indexes keytab and forms the second
// byte of a text or prompt key.
class OverlayTest : public testenv::DeviceTest {
 protected:
  // Packs the table as a byte string so that two states can be compared whole. The length is given
  // because the records are full of zero bytes and a plain C string would end at the first one.
  static std::string KeyBytes() {
    uint8_t b[N_KEYTAB * KEYTAB_REC_SIZE];
    PackKeyTab(b);
    return std::string(reinterpret_cast<char*>(b), sizeof b);
  }
  static std::string IconBytes() {
    uint8_t b[N_ICONTAB * ICONTAB_REC_SIZE];
    PackIconTab(b);
    return std::string(reinterpret_cast<char*>(b), sizeof b);
  }
  // The shown states are kept by column, one bit for each row. Location 0x23 is therefore bit 2 of
  // key_shown(3).
  static bool Shown(int location) { return (status.key_shown(location & 15) >> (location >> 4)) & 1; }
  // Changes one row's bit and leaves the other rows of that column alone. For 0x23 the column is 3
  // and the bit is 1 << 2, or 4.
  static void SetShown(int location, bool on) {
    int c = location & 15, bit = 1 << (location >> 4);
    status.set_key_shown(c, on ? status.key_shown(c) | bit : status.key_shown(c) & ~bit);
  }
  // A text key lives in two places: the function in keytab and the text in SPELL_AREA under {0,
  // location}. Both have to be set for the key to count as a text key with contents. A failed
  // ASSERT here leaves just this helper, and the calling test goes on.
  static void TextKey(int location, const std::string& text) {
    keytab[location].func = KEY_FN_LETTER;
    Key k{0, static_cast<uint8_t>(location)};
    ASSERT_EQ(StoreMessage(SPELL_AREA, k.data(), 2, text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0,
                           0, nullptr, 0),
              DB_OK);
  }
  // The first key byte '$' in place of 0 keeps a prompt apart from a text, so one location can
  // have both at once.
  static void Prompt(int location, const std::string& text) {
    Key k{'$', static_cast<uint8_t>(location)};
    ASSERT_EQ(StoreMessage(SPELL_AREA, k.data(), 2, text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0,
                           0, nullptr, 0),
              DB_OK);
  }
  static std::string Text(int location) { return Stored(SPELL_AREA, {0, static_cast<uint8_t>(location)}); }
  static std::string PromptAt(int location) { return Stored(SPELL_AREA, {'$', static_cast<uint8_t>(location)}); }
};

// ---------------------------------------------------------------------------
// The factory overlay.

TEST_F(OverlayTest, BlankOverlayOfEachLayoutByteForByte) {
  // Layout codes are not in order of size: 4 is 2 x 2, 2 is 2 x 4, 3 is 3 x 5, 1 is 5 x 9 and 5 is
  // 7 x 12. The two largest give up row 0 to the activity keys.
  struct Case {
    int layout, rows, cols;
    bool activity_row;
  } cases[] = {{4, 2, 2, false}, {2, 2, 4, false}, {3, 3, 5, false}, {1, 5, 9, true}, {5, 7, 12, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    // Both tables start full of 0xEE, so a byte that InitBlankOverlay leaves unwritten differs
    // from the zeros expected below.
    std::memset(keytab, 0xEE, sizeof keytab);
    std::memset(icontab, 0xEE, sizeof icontab);
    // The layout has to be in status first, because InitBlankOverlay takes no argument and builds
    // the tables for the layout found there.
    status.set_locations(c.layout);
    InitBlankOverlay();
    // Key records are {icon, function, nothing else}; the name "ICON_n" goes to
    // the slot equal to the location, n counting the locations in row order;
    // the icon's own slot records where it sits. Everything else is zero.
    std::string keys(N_KEYTAB * KEYTAB_REC_SIZE, '\0'), icons(N_ICONTAB * ICONTAB_REC_SIZE, '\0');
    std::set<int> codes;
    int n = 1;
    for (int r = 0; r < c.rows; r++)
      for (int col = 0; col < c.cols; col++) {
        int l = r << 4 | col;
        bool act = c.activity_row && r == 0;
        // Below an activity row a key carries the code of the location one row up: 0x10 gets icon
        // 0 and 0x48 gets 0x38. The activity keys keep their own number, so 0x03 and 0x13 both
        // carry icon 3.
        int icon = c.activity_row && r > 0 ? l - 16 : l;
        // A packed record is 21 bytes, so location l begins at l * 21. Byte 0 is the icon and byte
        // 1 the function.
        keys[l * 21] = static_cast<char>(icon);
        keys[l * 21 + 1] = static_cast<char>(act ? KEY_FN_ACTIVITY : 0);
        std::string name = "ICON_" + std::to_string(n++);
        // The name goes to slot l and not to slot icon. On the 5 x 9 layout 0x10 is the tenth
        // location, so "ICON_10" lands in slot 0x10 while the key there uses icon 0.
        icons.replace(l * 21, name.size(), name);
        if (!act) {
          // Byte 19 of an icon record is the location of its key. Activity keys write none, as
          // their codes are shared with keys of row 1: slot 3 must say 0x13, not 0x03.
          icons[icon * 21 + 19] = static_cast<char>(l);
          codes.insert(icon);
        }
      }
    EXPECT_EQ(KeyBytes(), keys);
    EXPECT_EQ(IconBytes(), icons);
    if (c.layout == 1) {
      std::set<int> want;
      for (int base : {0, 16, 32, 48})
        for (int i = 0; i < 9; i++) want.insert(base + i);
      // Four rows of nine keys give 36 codes. Row 1 starts at 0x10 and loses 16, so the bases are
      // 0, 16, 32 and 48.
      EXPECT_EQ(codes, want) << "rows 1-4 carry the codes 0-8, 16-24, 32-40, 48-56";
      // The count of names includes the activity row: 0x48 comes after four full rows of nine and
      // is the ninth in its own, so 4 * 9 + 9 = 45.
      EXPECT_STREQ(icontab[0x48].name, "ICON_45");
      EXPECT_EQ(keytab[0x10].icon, 0);
      EXPECT_EQ(keytab[0x08].func, KEY_FN_ACTIVITY);
    }
    if (c.layout == 5) {
      EXPECT_STREQ(icontab[0x6B].name, "ICON_84") << "the last location lies within the table";
    }
  }
  // The smallest layout, written out.
  status.set_locations(4);
  InitBlankOverlay();
  std::string k = KeyBytes();
  // The length 2 is needed in these strings because the literals hold zero bytes.
  EXPECT_EQ(k.substr(0, 2), std::string("\0\0", 2));
  EXPECT_EQ(k.substr(21, 2), std::string("\x01\0", 2));
  EXPECT_EQ(k.substr(16 * 21, 2), std::string("\x10\0", 2));
  EXPECT_EQ(k.substr(17 * 21, 2), std::string("\x11\0", 2));
  // Just three bytes of the whole table are not zero, the icon codes 0x01, 0x10 and 0x11. The
  // fourth key, at location 0, has icon code 0 and cannot be told from an empty record.
  EXPECT_EQ(std::count(k.begin(), k.end(), '\0'), static_cast<long>(k.size()) - 3);
}

TEST_F(OverlayTest, TablesFromOutsideAreBroughtIntoRangeAndDamagedFilesRefused) {
  // A key table image with values no key can have comes back in range (a
  // transfer's tables are taken so); as a file it is refused whole.
  keytab[0x12].func = 72;  // a function key stays
  keytab[0x14].color = 31;
  // The two fields above were set directly in memory, so the tables are marked dirty before
  // SaveChanges is asked to write them.
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  std::string file = root_.Read("VOC/KEYTAB.1");
  // 2352 bytes are 112 records of 21, which is 7 rows of 16 possible columns. The file covers the
  // whole table and not just the 45 locations in use.
  ASSERT_EQ(file.size(), 2352u);
  file[0x10 * 21] = static_cast<char>(200);      // an icon code beyond the icon table
  file[0x11 * 21 + 1] = static_cast<char>(200);  // no function and no key kind
  file[0x13 * 21 + 20] = 40;                     // a colour beyond the 32
  // The result counts the values put right, one for each of the three bytes spoiled above. The
  // sound 72 and 31 nearby must come through untouched.
  EXPECT_EQ(UnpackKeyTab(reinterpret_cast<const uint8_t*>(file.data())), 3);
  EXPECT_EQ(keytab[0x10].icon, 0) << "the location's factory icon";
  EXPECT_EQ(keytab[0x11].func, KEY_FN_ICON);
  EXPECT_EQ(keytab[0x12].func, 72);
  EXPECT_EQ(keytab[0x13].color, 0);
  EXPECT_EQ(keytab[0x14].color, 31);
  EXPECT_EQ(ValidateOverlayTables(), 0) << "sound tables are left alone";

  // The unpacking took the image as const, so the string still holds the three bad values and can
  // be written back as a damaged file.
  root_.Write("VOC/KEYTAB.1", file);
  InitDatabase(0);
  ASSERT_EQ(LoadVocabulary(nullptr, 1), 1);
  EXPECT_EQ(root_.Read("VOC/KEYTAB.1.bad"), file) << "kept aside";
  // The sound 72 at 0x12 is gone as well, and so is the colour 31 at 0x14. That tells a refused
  // file from a repaired one; the icon at 0x10 would be 0 in both cases.
  EXPECT_EQ(keytab[0x12].func, KEY_FN_ICON) << "the factory table";
  EXPECT_EQ(keytab[0x14].color, 0);
  EXPECT_EQ(keytab[0x10].icon, 0);
}

// ---------------------------------------------------------------------------
// The core-key editor's kinds of key.

TEST_F(OverlayTest, SavedKeyKindFollowsItsAssignment) {
  // The message decides the function: 0xFC followed by one code and nothing more becomes that
  // code, so FC 48 gives 72 and FC 59 gives 89. Any further text makes it a text key, and an empty
  // message an icon key. is_icon decides where picture and label go, so the fourth case has the
  // icon function but keeps both in its own key record.
  struct Case {
    const char* name;
    bool was_text;
    int is_icon;
    std::string message;
    int func;
    std::string text;  // SPELL_AREA {0, location} afterwards
  } cases[] = {
      {"one function token: a function key", false, 0, "\xFC\x48", 72, "<none>"},
      {"a function token and more: a text key", false, 0, "\xFC\x48 x", KEY_FN_LETTER, "\xFC\x48 x"},
      {"plain text: a text key", false, 0, "hello", KEY_FN_LETTER, "hello"},
      {"no text: an icon key", false, 0, "", KEY_FN_ICON, "<none>"},
      {"a text key made a function key loses its text", true, 0, "\xFC\x59", 89, "<none>"},
      {"a text key made an icon key loses its text", true, 1, "", KEY_FN_ICON, "<none>"},
      {"a text key keeps a new text", true, 0, "bye", KEY_FN_LETTER, "bye"},
  };
  const int loc = 0x23;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty record and no stored text, otherwise the kind left by the
    // case before would leak in. Icon 0x13 is what the 5 x 9 layout gives location 0x23.
    keytab[loc] = KeyTabSTRUCT{};
    keytab[loc].icon = 0x13;
    DeleteMessage(SPELL_AREA, Key{0, loc}.data(), 2);
    if (c.was_text) TextKey(loc, "old text");
    CoreKeySTRUCT k;
    // The loaded key brings its own message buffer, which the lines below fill, and FreeCoreKey
    // gives it back after the save.
    ASSERT_EQ(LoadCoreKey(k, loc, c.is_icon), 1);
    std::memcpy(k.message, c.message.data(), c.message.size());
    // The terminator and the length are both set, so the edited text is complete whichever of the
    // two is read.
    k.message[c.message.size()] = 0;
    k.length = static_cast<int>(c.message.size());
    std::strcpy(k.picture, "PIC12345");
    std::strcpy(k.label, "Label");
    k.colour = 7;
    k.shown = 0;
    // Cleared here so that the 1 expected after the save can come from SaveCoreKey alone.
    tables_dirty = 0;
    EXPECT_EQ(SaveCoreKey(k), 1);
    FreeCoreKey(k);
    EXPECT_EQ(keytab[loc].func, c.func);
    EXPECT_EQ(Text(loc), c.text);
    EXPECT_EQ(keytab[loc].color, 7);
    EXPECT_FALSE(Shown(loc));
    EXPECT_EQ(tables_dirty, 1);
    if (c.is_icon) {
      EXPECT_STREQ(icontab[0x13].picture, "PIC12345") << "an icon key's picture and name are the icon's";
      EXPECT_STREQ(icontab[0x13].name, "Label");
      EXPECT_EQ(icontab[0x13].location, loc);
    } else {
      // The string is built with an explicit length of 8 because "PIC12345" fills the field and
      // leaves no room for a zero.
      EXPECT_EQ(std::string(keytab[loc].picture, 8), "PIC12345") << "eight characters, no terminator";
      EXPECT_STREQ(keytab[loc].label, "Label");
    }
  }
}

TEST_F(OverlayTest, LoadedKeyShowsWhatItsKindKeeps) {
  keytab[0x21].func = 72;
  TextKey(0x22, "some text");
  keytab[0x22].color = 4;
  std::memcpy(keytab[0x22].picture, "EIGHTCHR", 8);
  std::strcpy(icontab[keytab[0x23].icon].picture, "CAT");
  SetShown(0x21, false);
  CoreKeySTRUCT k;
  // With -1 the key's present kind decides is_icon: the function key at 0x21 gives 0, the icon key
  // at 0x23 gives 1. The cases of the save test passed 0 or 1 to choose the kind instead.
  ASSERT_EQ(LoadCoreKey(k, 0x21, -1), 1);
  EXPECT_EQ(k.is_icon, 0);
  // A function key has no stored text. Its message is rebuilt from func: 72 comes back as the two
  // bytes FC 48.
  EXPECT_EQ(std::string(k.message, k.length), "\xFC\x48");
  EXPECT_EQ(k.shown, 0);
  LoadCoreKey(k, 0x22, -1);
  EXPECT_EQ(std::string(k.message, k.length), "some text");
  // The field in keytab is full and unterminated, so comparing the loaded copy as a C string also
  // shows that a zero was added to it.
  EXPECT_STREQ(k.picture, "EIGHTCHR");
  EXPECT_EQ(k.colour, 4);
  LoadCoreKey(k, 0x23, -1);
  EXPECT_EQ(k.is_icon, 1);
  EXPECT_STREQ(k.picture, "CAT");
  EXPECT_STREQ(k.label, icontab[keytab[0x23].icon].name);
  FreeCoreKey(k);
}

TEST_F(OverlayTest, TextThatDoesNotFitLeavesTheKeyAsItWas) {
  TextKey(0x31, "short");
  keytab[0x31].color = 3;
  // The area is filled after the short text is stored. The old text has its record, and a text of
  // 4000 bytes finds no room.
  FillDatabase(PCT_AREA);
  KeyTabSTRUCT before = keytab[0x31];
  CoreKeySTRUCT k;
  ASSERT_EQ(LoadCoreKey(k, 0x31, 0), 1);
  FreeCoreKey(k);
  // The buffer that came with the loaded key is given back and replaced by one of BUF8K_SIZE,
  // since the text needs 4001 bytes with its terminator.
  k.message = BufAlloc(1, BUF8K_SIZE);
  std::string big(4000, 'y');
  std::memcpy(k.message, big.c_str(), big.size() + 1);
  k.length = static_cast<int>(big.size());
  // The colour is edited along with the text. Comparing the whole record afterwards shows that a
  // refused text holds back the other edits too.
  k.colour = 9;
  EXPECT_EQ(SaveCoreKey(k), 0);
  FreeCoreKey(k);
  EXPECT_EQ(std::memcmp(&before, &keytab[0x31], sizeof before), 0);
  EXPECT_EQ(Text(0x31), "short");
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(Line(0), "       Not enough memory to store this item") << "centred";
}

// ---------------------------------------------------------------------------
// Swapping.

TEST_F(OverlayTest, SwapMovesKeysWithTheirTextsAndShownStates) {
  // The cases mix text and icon keys with shown and hidden ones, because a swap has to carry table
  // record, text and shown bit together. If one of them stayed behind, a key would appear at its
  // new place with the other key's text or state.
  struct Case {
    const char* name;
    bool text1, text2, shown1, shown2;
  } cases[] = {
      {"two text keys", true, true, true, true},
      {"a text key with an icon key", true, false, true, true},
      {"shown with hidden: the hidden state moves", false, false, true, false},
      {"hidden with shown", false, true, false, true},
      {"two hidden keys: no bit changes", false, false, false, false},
  };
  const int a = 0x12, b = 0x37;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitDatabase(0);
    InitBlankOverlay();
    if (c.text1) TextKey(a, "text of a");
    if (c.text2) TextKey(b, "text of b");
    Prompt(a, "prompt of a");
    SetShown(a, c.shown1);
    SetShown(b, c.shown2);
    // The codes are read before the swap; afterwards keytab[a] holds the other key's icon.
    int icon_a = keytab[a].icon, icon_b = keytab[b].icon;
    KeyTabSTRUCT ka = keytab[a], kb = keytab[b];
    ASSERT_EQ(SwapCoreKeyPair(a, b), 1);
    EXPECT_EQ(std::memcmp(&keytab[a], &kb, sizeof kb), 0);
    EXPECT_EQ(std::memcmp(&keytab[b], &ka, sizeof ka), 0);
    EXPECT_EQ(Text(b), c.text1 ? "text of a" : "<none>");
    EXPECT_EQ(Text(a), c.text2 ? "text of b" : "<none>");
    EXPECT_EQ(PromptAt(a), "prompt of a") << "a category prompt stays with its location";
    EXPECT_EQ(Shown(b), c.shown1);
    EXPECT_EQ(Shown(a), c.shown2);
    // For an icon key the icon's own slot must follow the move, or icontab would still name the
    // old location. This is checked just for the keys that are not text keys.
    if (!c.text1) {
      EXPECT_EQ(icontab[icon_a].location, b);
    }
    if (!c.text2) {
      EXPECT_EQ(icontab[icon_b].location, a);
    }
    EXPECT_TRUE(CheckDatabase());
  }
  // Swapping a location with itself is refused with 0, as is a location outside the layout.
  EXPECT_EQ(SwapCoreKeyPair(a, a), 0);
  EXPECT_EQ(SwapCoreKeyPair(a, 0x19), 0) << "column 9 is off the 5 x 9 layout";
}

// ---------------------------------------------------------------------------
// Expansion.

TEST_F(OverlayTest, ExpandingTwoByFourTo45MovesTheRowsBelowANewActivityRow) {
  status.set_locations(2);
  InitBlankOverlay();
  TextKey(0x02, "text key");
  Prompt(0x00, "row 0 prompt");
  SetShown(0x11, false);
  std::strcpy(icontab[keytab[0x13].icon].picture, "DOG");
  KeyTabSTRUCT row0[4], row1[4];
  // Copies of both old rows are taken now, since the expansion overwrites row 0 with activity keys
  // and moves the old row 0 into row 1.
  for (int c = 0; c < 4; c++) row0[c] = keytab[c], row1[c] = keytab[0x10 | c];
  ASSERT_EQ(ExpandOverlay(1), 1);
  EXPECT_EQ(status.locations(), 1);
  // A key at row r is found at row r + 1 with the same column: 0x02 becomes 0x12 and 0x11 becomes
  // 0x21. The records move unchanged, so each key keeps its icon code.
  for (int c = 0; c < 4; c++) {
    SCOPED_TRACE(c);
    EXPECT_EQ(std::memcmp(&keytab[0x10 | c], &row0[c], sizeof row0[c]), 0);
    EXPECT_EQ(std::memcmp(&keytab[0x20 | c], &row1[c], sizeof row1[c]), 0);
  }
  // The new row 0 has nine activity keys, also in the four columns where the old keys stood.
  for (int c = 0; c < 9; c++) {
    EXPECT_EQ(keytab[c].func, KEY_FN_ACTIVITY) << c;
    EXPECT_EQ(keytab[c].icon, c);
  }
  // The texts, prompts, hidden states and icon places went with their keys.
  EXPECT_EQ(Text(0x12), "text key");
  EXPECT_EQ(Text(0x02), "<none>");
  EXPECT_EQ(PromptAt(0x10), "row 0 prompt");
  EXPECT_EQ(PromptAt(0x00), "<none>");
  EXPECT_FALSE(Shown(0x21));
  // The hidden bit has to leave its old place as well as reach the new one. Otherwise the key that
  // moved from 0x01 to 0x11 would be hidden too.
  EXPECT_TRUE(Shown(0x11));
  EXPECT_EQ(icontab[keytab[0x23].icon].location, 0x23);
  EXPECT_STREQ(icontab[keytab[0x23].icon].picture, "DOG");
  // New keys: the code of the location above, named by their place in the rows.
  EXPECT_EQ(keytab[0x14].icon, 0x04);
  EXPECT_STREQ(icontab[0x04].name, "ICON_5");
  EXPECT_EQ(icontab[0x04].location, 0x14);
  // Names given by an expansion count from row 1 and sit in the slot of the icon code: 0x48 is the
  // ninth key of the fourth row below the activity row, so 3 * 9 + 9 = 36. A blank 5 x 9 overlay
  // counts row 0 as well and uses the slot of the location.
  EXPECT_EQ(keytab[0x48].icon, 0x38);
  EXPECT_STREQ(icontab[0x38].name, "ICON_36");
  EXPECT_TRUE(Shown(0x48));
  EXPECT_EQ(tables_dirty, 1);
  EXPECT_TRUE(CheckDatabase());
}

TEST_F(OverlayTest, ExpandingWithoutANewActivityRowKeepsTheKeysInPlace) {
  TextKey(0x12, "stays");
  KeyTabSTRUCT before[N_KEYTAB];
  std::memcpy(before, keytab, sizeof before);
  ASSERT_EQ(ExpandOverlay(5), 1);
  // Both layouts have an activity row, so no row shifts, and the 45 old records must be equal byte
  // for byte at their old locations.
  for (int r = 0; r < 5; r++)
    for (int c = 0; c < 9; c++) EXPECT_EQ(std::memcmp(&keytab[r << 4 | c], &before[r << 4 | c], 21), 0);
  EXPECT_EQ(Text(0x12), "stays");
  // Columns 9 to 11 of row 0 are new and become activity keys. The last location, 0x6B, takes the
  // code one row up, 0x5B.
  EXPECT_EQ(keytab[0x0B].func, KEY_FN_ACTIVITY);
  EXPECT_EQ(keytab[0x6B].icon, 0x5B);
}

TEST_F(OverlayTest, RefusedExpansionChangesNothing) {
  for (int from : {1, 3, 5}) {
    for (int to : {1, 2, 3, 4, 5, 0, 9}) {
      status.set_locations(from);
      InitBlankOverlay();
      // The growing steps are 15 to 45, 15 to 84 and 45 to 84 keys. They are skipped here; what
      // remains is the same size, a smaller one, or the codes 0 and 9, which belong to no layout.
      bool larger = (from == 3 && (to == 1 || to == 5)) || (from == 1 && to == 5);
      if (larger) continue;
      SCOPED_TRACE(testing::Message() << from << " to " << to);
      std::string keys = KeyBytes(), icons = IconBytes();
      // The whole status is copied, so a refusal that had already changed the layout or a shown
      // bit would be noticed.
      StatusSTRUCT st = status;
      EXPECT_EQ(ExpandOverlay(to), 0);
      EXPECT_EQ(KeyBytes(), keys);
      EXPECT_EQ(IconBytes(), icons);
      EXPECT_EQ(std::memcmp(st.bytes(), status.bytes(), STATUS_SIZE), 0);
    }
  }
}

TEST_F(OverlayTest, PagesGrowOnlyToALargerLayout) {
  ASSERT_EQ(CreatePageHeader(5, 2, "small"), 1);
  ASSERT_EQ(CreatePageHeader(6, 5, "large"), 1);
  // Growth goes by number of keys and not by code. Going from 2 to 1 is 8 keys to 45 and is done;
  // 5 to 1 would be 84 to 45, so page 6 stays as it is.
  ExpandPage(5, 1);
  ExpandPage(6, 1);
  int layout = 0;
  char name[PAGE_NAME_BYTES];
  ASSERT_EQ(ReadPageHeader(5, &layout, name), 1);
  EXPECT_EQ(layout, 1);
  EXPECT_STREQ(name, "small");
  ASSERT_EQ(ReadPageHeader(6, &layout, nullptr), 1);
  EXPECT_EQ(layout, 5);
}

TEST_F(OverlayTest, ExpandingAnotherAreaSwitchesToItAndBack) {
  // Area 2: the 2 x 4 layout with a text key and a page; area 3: the 84 layout.
  ASSERT_EQ(SwitchUserArea(2, 0, 0), 1);
  status.set_locations(2);
  InitBlankOverlay();
  TextKey(0x01, "hi");
  ASSERT_EQ(CreatePageHeader(5, 2, "small page"), 1);
  // Area 3 gets the largest layout, for which there is no larger one, so the second half of the
  // test can ask for an expansion that must be turned down.
  ASSERT_EQ(SwitchUserArea(3, 0, 0), 1);
  status.set_locations(5);
  InitBlankOverlay();
  ASSERT_EQ(SwitchUserArea(1, 0, 0), 1);
  Transcript();

  // Area 2 to 45 locations: the chooser starts at 15, one step up is 45; the
  // pages too; back in area 1 afterwards.
  Script("answer yes\n" + TapKey(1, 0, 9) + TapKey(1, 5, 0) + TapMenu(4, 8));
  ExpandUserArea();
  EXPECT_EQ(user_area, 1);
  std::string t = Transcript();
  EXPECT_NE(t.find("box \"Do you want to expand all pages to 45 locations?\" [YES/NO] -> yes\n"), std::string::npos)
      << t;
  EXPECT_NE(t.find("box \"Expansion Complete\" [OK]"), std::string::npos) << t;
  ASSERT_EQ(SwitchUserArea(2, 0, 0), 1);
  EXPECT_EQ(status.locations(), 1);
  // The text stood at 0x01 and is read at 0x11 after switching away and back, so the new activity
  // row and the moved key were kept with area 2.
  EXPECT_EQ(Text(0x11), "hi");
  int layout = 0;
  ASSERT_EQ(ReadPageHeader(5, &layout, nullptr), 1);
  EXPECT_EQ(layout, 1);
  ASSERT_EQ(SwitchUserArea(1, 0, 0), 1);

  // Area 3 cannot grow: a beep, the box, and the way back to area 1.
  Script(TapKey(2, 0, 9));
  ExpandUserArea();
  EXPECT_EQ(user_area, 1);
  t = Transcript();
  EXPECT_NE(t.find("box \"This user area cannot be expanded!\" [OK]"), std::string::npos) << t;
  EXPECT_NE(t.find("beep"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Changing an icon everywhere.

TEST_F(OverlayTest, ChangingAnIconCountsTableEntriesAndRecords) {
  // Pictures match without regard to case: "dog", "DOG" and "Dog" are spread over the tables and
  // records and all of them have to be found.
  std::memcpy(keytab[0x21].picture, "dog", 3);  // a TOOL's own picture
  std::strcpy(icontab[0x05].picture, "DOG");
  std::strcpy(icontab[0x7F].picture, "DOG");  // slot 127 is no location of the 5 x 9 layout
  StoreSeq({1, 2}, "hello", 1, "Dog", "lab", 5);
  StoreSeq({3}, "other", 0, "CAT");
  // Two extra bytes are stored with the activity record. They must survive the rewriting of the
  // picture, which is checked below.
  uint8_t pp[2] = {9, 1};
  Key act{1, 0, 0, 2};
  ASSERT_EQ(StoreMessage(ACT_AREA, act.data(), 4, "act", 3, "DOG", nullptr, 0, 2, pp, 2), DB_OK);
  Key page{4, 0, 0x11};
  ASSERT_EQ(StoreMessage(PAGE_AREA, page.data(), 3, "pg", 2, "dog", "p", 0, 0, nullptr, 0), DB_OK);

  EXPECT_EQ(ReplaceIconPicture("DOG", "DOG"), -1) << "equal names are refused";
  EXPECT_EQ(ReplaceIconPicture("dog", "Dog"), -1);
  // The five are the key at 0x21, icon slot 0x05, the sequence {1, 2}, the activity and the page
  // key. Icon slot 0x7F and the record with "CAT" do not count.
  EXPECT_EQ(ReplaceIconPicture("DOG", "HOUND"), 5);
  EXPECT_EQ(std::string(keytab[0x21].picture), "HOUND");
  EXPECT_STREQ(icontab[0x05].picture, "HOUND");
  EXPECT_STREQ(icontab[0x7F].picture, "DOG");
  char* m = nullptr;
  char pic[9], label[33];
  int recorded = 0, colour = 0, elen = 0;
  uint8_t extra[2];
  // The result is the length of the text, 5 for "hello". Text, label, recording mark and colour
  // must come back as stored, with just the picture changed.
  ASSERT_EQ(LookupMessage(PCT_AREA, Key{1, 2}.data(), 2, &m, pic, label, &recorded, &colour), 5);
  EXPECT_STREQ(pic, "HOUND");
  EXPECT_STREQ(label, "lab");
  EXPECT_EQ(recorded, 1);
  EXPECT_EQ(colour, 5);
  ASSERT_EQ(LookupMessage(ACT_AREA, act.data(), 4, &m, pic, label, &recorded, &colour, extra, &elen), 3);
  EXPECT_STREQ(pic, "HOUND");
  EXPECT_EQ(elen, 2);
  EXPECT_EQ(extra[0], 9) << "the use count is kept";
  EXPECT_EQ(extra[1], 1);
  LookupMessage(PCT_AREA, Key{3}.data(), 1, &m, pic);
  EXPECT_STREQ(pic, "CAT");
  BufFree(&m);
  EXPECT_EQ(ReplaceIconPicture("DOG", "WOLF"), 0) << "only the slot off the layout is left, and it is not counted";
  EXPECT_TRUE(CheckDatabase());
}

// ---------------------------------------------------------------------------
// As the user drives them.

TEST_F(OverlayTest, CoreKeyEditorShowsAHiddenKeyAgainAndStoresItsPrompt) {
  SetShown(0x10, false);
  // The activity row beeps; the hidden key at row 1 column 0 can be chosen
  // while the keys are chosen; Show, a category prompt, OK.
  Script(TapLocation(0x03) + TapLocation(0x10) + TapKey(3, 3, 0) /* Key State: Show */ + TapMenu(3, 5) +
         "type animals\nkey Enter\nwait 20\n" + TapMenu(4, 8));
  AssignCoreKeys(-1);
  EXPECT_TRUE(Shown(0x10));
  EXPECT_EQ(PromptAt(0x10), "animals");
  EXPECT_EQ(Beeps(), 1) << "the activity-row key";
  EXPECT_EQ(bKeyStateOverride(), 0) << "hidden keys act again only while chosen";

  // Hide it, then Cancel: nothing changes. A key inside the layout that may hold
  // no prompt (row 2, column 3) beeps on the prompt item.
  Script(TapLocation(0x23) + TapKey(3, 1, 0) /* Hide */ + TapMenu(3, 5) + TapMenu(4, 7));
  AssignCoreKeys(-1);
  // Hide was chosen before Cancel, so a key still shown means the edits were held back until OK.
  EXPECT_TRUE(Shown(0x23));
  EXPECT_EQ(PromptAt(0x23), "<none>");
  EXPECT_EQ(Beeps(), 1);

  // Esc leaves the choice of a key.
  Script("key Esc\n");
  AssignCoreKeys(-1);
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(OverlayTest, CoreKeyEditorMakesATextKeyAndMovesToTheNextKey) {
  // Row 2 column 4: TOOL, an assignment, then the next key (row 3 column 0),
  // which is left as it is with OK.
  Script(TapLocation(0x24) + TapKey(0, 3, 0) /* TOOL */ + TapKey(2, 3, 6) + "type good morning\nkey Enter\nwait 20\n" +
         TapMenu(4, 4) + TapLocation(0x30) + TapMenu(4, 8));
  AssignCoreKeys(-1);
  // The edit of 0x24 is stored when the editor moves on to 0x30, so the final OK on the second key
  // does not have to save the first.
  EXPECT_EQ(keytab[0x24].func, KEY_FN_LETTER);
  EXPECT_EQ(Text(0x24), "good morning");
  EXPECT_EQ(keytab[0x30].func, KEY_FN_ICON);
}

TEST_F(OverlayTest, SwapCommandSwapsPairsUntilTheMessageWindowIsTouched) {
  TextKey(0x11, "first");
  SetShown(0x22, false);
  Script(TapLocation(0x11) + TapLocation(0x05) /* the activity row beeps */ + TapLocation(0x22) +
         TapLocation(0x33) + TapLocation(0x34) + "tap 300 30\nwait 20\n");
  SwapCoreKeys();
  // The activity-row key in between is refused without losing the first choice: 0x11 still pairs
  // with 0x22, and 0x33 with 0x34 after it.
  EXPECT_EQ(Text(0x22), "first");
  EXPECT_FALSE(Shown(0x11)) << "the hidden key moved to row 1";
  EXPECT_TRUE(Shown(0x22));
  // The factory codes are one row less than the locations, so 0x34 carried 0x24 and 0x33 carried
  // 0x23 before the swap.
  EXPECT_EQ(keytab[0x33].icon, 0x24);
  EXPECT_EQ(keytab[0x34].icon, 0x23);
  EXPECT_EQ(Beeps(), 1);
}

TEST_F(OverlayTest, UserKeyChangesOnlyWhenANewFunctionIsConfirmed) {
  // The list is sorted before an index into it is taken, so that index 10 means the same tool here
  // and on the chooser's screen.
  SortToolList();
  const int index = 10, code = tool_list[index];  // a tool of the chooser's first screen
  // The chooser has nine tools in a row, so index 10 is row 10 / 9 = 1 and column 10 % 9 = 1.
  std::string tool = TapKey(index / 9, index % 9, 1);
  std::string name = func_names[code];
  uint8_t factory[5];
  std::memcpy(factory, status.user_key1(), 5);
  // Answers to the boxes stand ahead of the taps in a script. The second answer belongs to the
  // confirmation, which names the chosen tool and so follows the tap.
  struct Case {
    const char* name;
    std::string script;
    bool changed;
  } cases[] = {
      {"NO keeps it", "answer no\n", false},
      {"Cancel in the tool chooser keeps it", "answer yes\n" + TapMenu(4, 8), false},
      {"Cancel of the confirmation keeps it", "answer yes\nanswer cancel\n" + tool, false},
      {"OK takes it", "answer yes\nanswer ok\n" + tool, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The factory bytes are put back each time, so that a case which changes the key cannot make
    // the next one pass or fail.
    std::memcpy(status.user_key1(), factory, 5);
    Script(c.script);
    ChangeUserKey(1);
    // A changed key is the lead byte, the function code and zeros up to five bytes. The comparison
    // takes in the zeros, so leftovers of the factory key would show.
    uint8_t want[5] = {TK_LEAD, static_cast<uint8_t>(code), 0, 0, 0};
    EXPECT_EQ(std::memcmp(status.user_key1(), c.changed ? want : factory, 5), 0);
  }
  // The transcript holds the boxes of the cases run above, so the question with the factory
  // function and the confirmed tool are both looked for in it.
  std::string t = Transcript();
  EXPECT_NE(t.find("User key is \\x81CHOOSE-ACTIVITY\\x80. Change it?"), std::string::npos) << t;
  EXPECT_NE(t.find("box \"User key is \\x81" + name + "\\x80.\" [OK/Cancel] -> ok\n"), std::string::npos) << t;
  // The other key is user key 2.
  Script("answer yes\nanswer ok\n" + tool);
  ChangeUserKey(0);
  EXPECT_EQ(status.user_key2()[1], code);
}

}  // namespace
