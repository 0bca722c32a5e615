// The whole program, headless, on a new device: each way that Help's Getting
// Started names (make it speak, back up and restore, change the voice, go to
// Starter 8 or load a starter) is walked as the help says, and the screen
// shows what the help says it shows. The names the help gives are the names
// on the keys and menus it walks through.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "platform/files.h"
#include "runtime/commands.h"
#include "runtime/prompts.h"
#include "screen/keydraw.h"
#include "support/devicetaps.h"
#include "support/runprog.h"
#include "support/starters.h"
#include "support/testenv.h"

namespace {

// Screen points of the 5 x 9 layout: the middle of a key, of a wide menu key,
// of a menu button.
std::string At(int x, int y) { return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 500\n"; }
std::string Key(int row, int col) { return At(col * 88 + 5 + 40, row * 91 + 146 + 41); }
std::string WideKey(int row, int col) { return At(col * 88 + 5 + 129, row * 91 + 146 + 44); }
const std::string kTools = "key F9\nwait 500\n";

// A letter key of the spelling page (the built-in keyboard).
std::string Letter(char c) {
  for (const QwertyKeySTRUCT& k : qwerty)
    if (k.code == static_cast<uint8_t>(c)) return At(k.x + QWERTY_KEY_W / 2, k.y + QWERTY_KEY_H / 2);
  ADD_FAILURE() << "no key " << c;
  return "";
}
const std::string kFirstPredicted = At(30, 100);    // the first word of the prediction strip
const std::string kMenuOk = At(749, 4 * 91 + 190);  // OK of a device menu
const std::string kStripOk = At(662, 104);          // OK beside the selection strip

// The text of a topic of Boardwright Help.
std::string Topic(const std::string& title) {
  plat::SetDataRoot(TESSARY_SOURCE_DIR "/data");
  for (const plat::HelpTopic& t : DesktopHelpTopics())
    if (t.title == title) return t.text;
  return "";
}
std::string GettingStarted() { return Topic("Getting Started"); }

// A name on the device's screen: a device text (menu items, buttons), or a
// toolbox key's face (the function's name, its hyphens breaking the lines).
bool DeviceShows(const std::string& name) {
  for (int i = 0; i < MAX_PROMPTS; i++)
    if (prompts[i] && name == prompts[i]) return true;
  for (int i = 0; i < N_FUNCTIONS; i++) {
    std::string face = func_names[i];
    for (char& c : face)
      if (c == '-') c = ' ';
    if (name == face) return true;
  }
  return false;
}

// A command of the desktop menu bar by its path as the help writes it
// ("Tools > Memory Transfer (XFR)": no mnemonics, no shortcut).
bool MenuHas(const std::vector<plat::MenuItem>& items, const std::string& path) {
  for (const plat::MenuItem& m : items) {
    std::string text;
    for (char ch : m.text.substr(0, m.text.find('\t')))
      if (ch != '&') text += ch;
    if (m.kind == plat::MenuItem::Command && path == text) return true;
    if (m.kind == plat::MenuItem::Popup && path.rfind(text + " > ", 0) == 0 &&
        MenuHas(m.items, path.substr(text.size() + 3)))
      return true;
  }
  return false;
}

// The last title line of the run.
std::string LastTitle(const testenv::RunResult& r) {
  std::vector<std::string> titles = r.Lines("title ");
  return titles.empty() ? "" : titles.back();
}

TEST(GettingStarted, EveryWayItNamesWorksAsItSays) {
  const std::string help = GettingStarted();
  ASSERT_FALSE(help.empty());
  EXPECT_TRUE(MenuHas(DesktopMenuBar(), "Tools > Memory Transfer (XFR)"));
  const std::string title = "title \"Tessary/Mirelock Boardwright - Apr 25 2005 - ";
  const struct {
    const char* name;
    std::vector<std::string> says;   // in the help, word for word
    std::vector<std::string> names;  // the keys and items it walks through, as the device names them
    std::string steps;
    std::vector<std::string> shown;  // transcript lines the walk shows
    std::string last_title;          // the window title after it, "" any
    std::vector<std::string> absent = {};  // transcript lines the walk must not show
  } cases[] = {
      {"speak",
       {"touch a picture", "\"say\", then \"eat\" says \"I want to eat.\""},
       {},
       Key(3, 0) + Key(4, 4) + Key(3, 0),
       {"speak \"eat\"", "speak \"I want to eat.\""},
       ""},
      {"back up and restore",
       {"Tools > Memory Transfer (XFR)", "TRANSFER MEMORY MENU", "Save Entire Device Contents",
        "Load Entire Device Contents", "it asks nothing first and replaces every user area, so save a backup before "
        "you load one", "Save One User Area", "Load One User Area"},
       {"TRANSFER MEMORY MENU", "Save Entire Device Contents", "Load Entire Device Contents", "Save One User Area",
        "Load One User Area"},
       "menu 32718\nwait 500\nanswer file @/backup.xfr\n" + WideKey(1, 0) + "wait 2000\nanswer file @/backup.xfr\n" +
           WideKey(0, 0) + "wait 2000\n",
       {"lcd 1 \"               TRANSFER MEMORY MENU\"", "file save \"Select an XFR File\" -> \"@/backup.xfr\"",
        "file open \"Select an XFR File\" -> \"@/backup.xfr\"",
        "box \"Memory Transfer Complete.\" [OK] -> ok (default)"},
       ""},
      {"the voice",
       {"press F9 for the toolbox and select SPEECH MENU", "Voice chooses the voice",
        "Average Pitch, Speech Rate and Pitch Range", "OK keeps the change", "computer's own volume control"},
       {"SPEECH MENU", "Voice", "Average Pitch", "Speech Rate", "Pitch Range", "OK"},
       kTools + Key(1, 4),
       {"lcd 1 \"                    SPEECH MENU\"", "lcd 2 \"        Choose voice, then modify settings\""},
       ""},
      {"the keys of the keyboard",
       {"F9 goes to the toolbox, F4 hides or shows the menu bar"},
       {},
       // F4 twice; F9, then GOTO PICTOLEX, the toolbox's first key, back to "eat".
       "key F4\nwait 300\nkey F4\nwait 300\n" + kTools + Key(0, 0) + Key(3, 0),
       {"menubar off",
        "box \"You can make the Menubar visible\\nagain by pressing F4 at any time.\" [OK] -> ok (default)",
        "speak \"eat\""},
       ""},
      {"activities and pages",
       {"The top row of Starter 45 lists its activities, Snack, Play and Feelings, and its pages, Words, People and "
        "Places",
        "Touch an activity to show its words in that row, and Back at its end to list the activities again",
        "Touch People or Places to open the page; Back on the page goes back to the pictures",
        "Words holds the little words (the, a, is, to, and, give, for, at, miss ...) and the greetings (hello, bye, "
        "please, thank you ...); after one of them the pictures show again",
        "People holds the family, the helpers, who and the pronouns, and the body: head, tummy and the rest, the "
        "private parts, hurts and touch, so that \"my tummy hurts\" or \"don't touch me\" needs no spelling"},
       {},
       // Snack, apple, Back; Feelings, happy, Back; People, mom, Back; Places, park, Back; People, tummy, hurts,
       // Back; "I"; Words, hello; "I".
       Key(0, 0) + Key(0, 0) + Key(0, 8) + Key(0, 2) + Key(0, 0) + Key(0, 8) + Key(0, 7) + Key(0, 0) + Key(4, 8) +
           Key(0, 8) + Key(1, 1) + Key(4, 8) + Key(0, 7) + Key(3, 1) + Key(4, 4) + Key(4, 8) + Key(1, 0) + Key(0, 6) +
           Key(0, 0) + Key(1, 0),
       {"speak \"apple\"", "speak \"I feel happy.\"", "speak \"mom\"", "speak \"park\"", "speak \"tummy\"",
        "speak \"hurts\"", "speak \"I\"", "speak \"hello\""},
       ""},
      {"the keyboard",
       {"The computer's keyboard types only where the device asks for text",
        "On the boards and on the spelling page, touch the keys on the screen"},
       {},
       // Spell; typed letters do nothing there, a touched one is written.
       Key(4, 8) + "type xy\nwait 300\n" + Letter('h'),
       {"lcd 1 \"h\""},
       "",
       {"lcd 1 \"xy\"", "lcd 1 \"xyh\""}},
      {"Starter 8 in user area 2",
       {"a new device holds Starter 8 in user area 2",
        "press F9, select CHOOSE OVERLAY MENU, then Switch User Area and the key of the area",
        "Select OK to leave the OVERLAY MENU, then GOTO PICTOLEX in the toolbox: the board of Starter 8 shows"},
       {"CHOOSE OVERLAY MENU", "Switch User Area", "OK", "GOTO PICTOLEX"},
       // ... and "yes", the first key of Starter 8's board.
       kTools + Key(2, 5) + WideKey(0, 0) + WideKey(1, 0) + "wait 1000\n" + kMenuOk + Key(0, 0) +
           testenv::TapKey(0, 0, 2),
       {"lcd 1 \"Select the User Area to Switch to.\"", "speak \"yes\""},
       title + "Area 2 - Starter 8\""},
      {"load a starter",
       {"press F9, select CHOOSE OVERLAY MENU, then Overlay Menu, the starter's key and YES",
        "and the toolbox shows; select GOTO PICTOLEX for its board"},
       {"CHOOSE OVERLAY MENU", "Overlay Menu", "GOTO PICTOLEX"},
       kTools + Key(2, 5) + WideKey(2, 0) + "answer yes\n" + WideKey(1, 3) + "wait 1000\n" + Key(0, 0) +
           testenv::TapKey(1, 3, 2),
       {"lcd 1 \"Select the overlay you wish to load.\"",
        "box \"Loading a different overlay will erase all stored vocabulary. Do you want to do this?\" [YES/NO] -> "
        "yes",
        "speak \"toilet\""},
       title + "Area 1 - Starter 8\""},
      {"word prediction",
       {"Word prediction is off on a new device",
        "press F9, select WORD PREDICT MENU, the ON half of Word Prediction, then OK",
        "Select GOTO SPELL in the toolbox (or Spell on Starter 45) and touch letters: the strip above the keys offers "
        "words that begin with them; touch one to finish the word"},
       {"WORD PREDICT MENU", "Word Prediction", "ON", "OK", "GOTO SPELL"},
       // Before: "he" on the spelling page, and nothing in the strip finishes it.
       Key(4, 8) + Letter('h') + Letter('e') + kFirstPredicted + kTools + Key(2, 0) + At(200, 1 * 91 + 190) + kMenuOk +
           Key(0, 1) + Letter(' ') + Letter('h') + Letter('e') + kFirstPredicted,
       {"lcd 1 \"WORD PREDICTION MENU\"", "lcd 1 \"he\"", "lcd 1 \"he he\"", "lcd 1 \"he here\""},
       "",
       {"lcd 1 \"here\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& s : c.says) EXPECT_NE(help.find(s), std::string::npos) << s << "\n" << help;
    for (const std::string& n : c.names) EXPECT_TRUE(DeviceShows(n)) << n;
  }
  // Each walk starts a new device, which writes the whole shipped data: slow
  // on a busy disk, so the walks run several at once.
  testenv::InParallel(std::size(cases), 8, [&](size_t i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    auto here = [&](std::string s) {
      for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, root.path());
      return s;
    };
    auto r = testenv::RunTessary(root.path(), "wait 500\n" + here(c.steps) + "quit\n", {}, true,
                                 {"TESSARY_SHIPPED_DATA=" TESSARY_SOURCE_DIR "/data"});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    ASSERT_FALSE(r.Lines(title).empty()) << r.transcript;
    EXPECT_EQ(r.Lines(title).front(), title + "Area 1 - Starter 45\"") << "a new device";
    for (const std::string& line : c.shown) EXPECT_TRUE(r.Has(here(line))) << here(line) << "\n" << r.transcript;
    for (const std::string& line : c.absent) EXPECT_FALSE(r.Has(line)) << line << "\n" << r.transcript;
    if (!c.last_title.empty()) {
      EXPECT_EQ(LastTitle(r), c.last_title) << r.transcript;
    }
  });
}

// Storing a Message says that after "say" every picture of Starter 45 has a
// sentence, and its example, walked as it says, gives "say" and "I" a sentence
// of the user's own that the two icons then speak.
TEST(GettingStarted, StoringAMessageChangesASentenceOfSayAsItsExampleSays) {
  const std::string help = Topic("Storing a Message");
  for (const char* s : {"after \"say\" every picture says a sentence", "take the old text away with Backspace",
                        "touch \"say\", then \"I\" (which says \"I love you.\"), and type I love you, Mom.",
                        "would hide or be hidden by another sequence"})
    EXPECT_NE(help.find(s), std::string::npos) << s << "\n" << help;
  // The shipped starter: after "say" every picture says a sentence; "I" says "I love you.".
  testenv::ShippedStarter starter = testenv::ReadShippedStarter("Starter45");
  std::set<std::vector<int>> stored;
  int say = -1;
  for (const testenv::ShippedSequence& q : starter.sequences) {
    stored.insert(q.locations);
    if (q.locations.size() == 2) say = q.locations[0];
  }
  std::string old;
  for (const testenv::ShippedSequence& q : starter.sequences) {
    if (q.locations.size() != 1) continue;
    EXPECT_TRUE(stored.count({say, q.locations[0]})) << q.message.label << " after say";
    if (q.message.label == "I") {
      EXPECT_EQ(q.locations[0], 0x10);
    }
  }
  for (const testenv::ShippedSequence& q : starter.sequences)
    if (q.locations == std::vector<int>{say, 0x10}) old = q.message.bytes;
  ASSERT_EQ(old, "I love you.");

  // STORE-CORE, "say", "I", OK, Spell Text for Message, Backspace over the
  // old text, the new one, OK; then GOTO-PICTOLEX and the same icons.
  testenv::TempDataRoot root;
  std::string backspaces;
  for (size_t i = 0; i < old.size() + 1; i++) backspaces += "key Backspace\n";  // and the blank stored after it
  std::string steps = "wait 500\n" + kTools + Key(3, 0) + Key(4, 4) + Key(1, 0) + kStripOk + testenv::TapKey(2, 0, 6) +
                      backspaces + "type I love you, Mom.\nkey Enter\nwait 300\n" + kMenuOk + kTools + Key(0, 0) +
                      Key(4, 4) + Key(1, 0) + "wait 1000\nquit\n";
  auto r = testenv::RunTessary(root.path(), steps, {}, true, {testenv::kShippedData});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_FALSE(r.Contains("would hide")) << r.transcript;
  EXPECT_TRUE(r.Has("speak \"I love you, Mom.\"")) << r.transcript;
}

}  // namespace
