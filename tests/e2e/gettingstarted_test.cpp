// The whole program, headless, on a new device: each way that Help's Getting
// Started names (make it speak, back up and restore, change the voice, go to
// Starter 8 or load a starter) is walked as the help says, and the screen
// shows what the help says it shows. The names the help gives are the names
// on the keys and menus it walks through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "platform/files.h"
#include "runtime/commands.h"
#include "runtime/prompts.h"
#include "support/runprog.h"
#include "support/testenv.h"

namespace {

// Screen points of the 5 x 9 layout: the middle of a key, of a wide menu key,
// of a menu button.
std::string At(int x, int y) { return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 500\n"; }
std::string Key(int row, int col) { return At(col * 88 + 5 + 40, row * 91 + 146 + 41); }
std::string WideKey(int row, int col) { return At(col * 88 + 5 + 129, row * 91 + 146 + 44); }
const std::string kTools = "key F9\nwait 500\n";

std::string GettingStarted() {
  plat::SetDataRoot(TESSARY_SOURCE_DIR "/data");
  for (const plat::HelpTopic& t : DesktopHelpTopics())
    if (t.title == "Getting Started") return t.text;
  return "";
}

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
  } cases[] = {
      {"speak",
       {"touch a picture", "\"say\", then \"eat\" says \"I want to eat.\""},
       {},
       Key(3, 0) + Key(4, 4) + Key(3, 0),
       {"speak \"eat\"", "speak \"I want to eat.\""},
       ""},
      {"back up and restore",
       {"Tools > Memory Transfer (XFR)", "TRANSFER MEMORY MENU", "Save Entire Device Contents",
        "Load Entire Device Contents", "Save One User Area", "Load One User Area"},
       {"TRANSFER MEMORY MENU", "Save Entire Device Contents", "Load Entire Device Contents", "Save One User Area",
        "Load One User Area"},
       "menu 32718\nwait 500\nanswer file @/backup.xfr\n" + WideKey(1, 0) + "wait 2000\nanswer file @/backup.xfr\n" +
           WideKey(0, 0) + "wait 2000\n",
       {"lcd 1 \"               TRANSFER MEMORY MENU\"", "file save \"Select an XFR File\" -> \"@/backup.xfr\"",
        "file open \"Select an XFR File\" -> \"@/backup.xfr\"", "box \"Memory Transfer Complete.\" [OK] -> ok (default)"},
       ""},
      {"the voice",
       {"press F9 for the toolbox and select SPEECH MENU", "Voice chooses the voice",
        "Average Pitch, Speech Rate and Pitch Range", "OK keeps the change", "computer's own volume control"},
       {"SPEECH MENU", "Voice", "Average Pitch", "Speech Rate", "Pitch Range", "OK"},
       kTools + Key(1, 4),
       {"lcd 1 \"                    SPEECH MENU\"", "lcd 2 \"        Choose voice, then modify settings\""},
       ""},
      {"Starter 8 in user area 2",
       {"a new device holds Starter 8 in user area 2",
        "press F9, select CHOOSE OVERLAY MENU, then Switch User Area and the key of the area"},
       {"CHOOSE OVERLAY MENU", "Switch User Area"},
       kTools + Key(2, 5) + WideKey(0, 0) + WideKey(1, 0) + "wait 1000\n",
       {"lcd 1 \"Select the User Area to Switch to.\""},
       title + "Area 2 - Starter 8\""},
      {"load a starter",
       {"press F9, select CHOOSE OVERLAY MENU, then Overlay Menu, the starter's key and YES"},
       {"CHOOSE OVERLAY MENU", "Overlay Menu"},
       kTools + Key(2, 5) + WideKey(2, 0) + "answer yes\n" + WideKey(1, 3) + "wait 1000\n",
       {"lcd 1 \"Select the overlay you wish to load.\"",
        "box \"Loading a different overlay will erase all stored vocabulary. Do you want to do this?\" [YES/NO] -> "
        "yes"},
       title + "Area 1 - Starter 8\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& s : c.says) EXPECT_NE(help.find(s), std::string::npos) << s << "\n" << help;
    for (const std::string& n : c.names) EXPECT_TRUE(DeviceShows(n)) << n;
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
    if (!c.last_title.empty()) {
      EXPECT_EQ(LastTitle(r), c.last_title) << r.transcript;
    }
  }
}

}  // namespace
