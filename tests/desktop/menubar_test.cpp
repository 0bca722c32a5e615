// The menu bar as the user finds it: every popup, command, separator and
// initial grey state in order; and Boardwright Help, whose window has a topic
// for every command of that bar, the display, the starters and storing, and
// the welcome text.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "desktop/commands.h"
#include "platform/settings.h"
#include "support/desktop_fixture.h"

namespace {

using testenv::DesktopTest;

// One line per entry: the popups above it, then "-" (separator), or the
// command's text, id and "grey" when it starts grey; a popup's own line ends
// with ">".
void Flatten(const std::vector<plat::MenuItem>& items, const std::string& path, std::vector<std::string>& out) {
  for (const plat::MenuItem& m : items) {
    if (m.kind == plat::MenuItem::Separator) {
      out.push_back(path + "-");
    } else if (m.kind == plat::MenuItem::Popup) {
      out.push_back(path + m.text + (m.grey ? " grey" : "") + " >");
      Flatten(m.items, path + m.text + " > ", out);
    } else {
      out.push_back(path + m.text + " " + std::to_string(m.id) + (m.grey ? " grey" : ""));
    }
  }
}

TEST(MenuBar, TheTreeIsTheDesktopMenuInOrder) {
  const std::vector<std::string> want = {
      "&File >",
      "&File > &New...\tCtrl+N 32700",
      "&File > &Open...\tCtrl+O 32701",
      "&File > &Save...\tCtrl+S 32702 grey",
      "&File > Save &and Open... 32703 grey",
      "&File > -",
      "&File > &Preferences >",
      "&File > &Preferences > Set &Graphics Program... 32704",
      "&File > &Preferences > Set &Word Processor... 32705",
      "&File > &Preferences > Set &Comm Port... 32706",
      "&File > &Preferences > -",
      "&File > &Preferences > Turn &Sequence Choices Off 32764",
      "&File > &Preferences > &Turn Welcome Message Off 32737",
      "&File > &Preferences > Turn &Vocabulary Output Labels Off 32726",
      "&File > -",
      "&File > E&xit 40001",
      "&Edit grey >",
      "&Edit > &Undo\tCtrl+Z 32707",
      "&Edit > -",
      "&Edit > Cu&t\tCtrl+X 32708",
      "&Edit > &Copy\tCtrl+C 32709",
      "&Edit > &Paste\tCtrl+V 32710",
      "&Edit > Cle&ar\tDel 32711",
      "&Edit > Select A&ll\tCtrl+A 32712",
      "&Edit > -",
      "&Edit > &Find...\tCtrl+F 32713",
      "&Edit > Find &Next\tF3 32714",
      "&Options >",
      "&Options > Go to &Toolbox\tF9 40002",
      "&Options > User &Defined Key #1\tF8 40004",
      "&Options > &User Defined Key #2\tF7 40005",
      "&Options > -",
      "&Options > &Hide Menu Bar\tF4 40003",
      "&Tools >",
      "&Tools > &Memory Transfer (XFR) 32718",
      "&Tools > Screen &Capture\tCtrl+G 32715",
      "&Tools > &Email >",
      "&Tools > &Email > &Memory Transfer File (XFR)... 32716",
      "&Tools > &Email > &Screen Capture File (BMP)... 32721",
      "&Tools > &Email > &Vocabulary File (RTF)... 32736",
      "&Vocabulary >",
      "&Vocabulary > Return to &Emulator\tF2 32720 grey",
      "&Vocabulary > Vocabulary &Display Options >",
      "&Vocabulary > Vocabulary &Display Options > Core &Key Assignments 32722",
      "&Vocabulary > Vocabulary &Display Options > &Core Vocabulary (Sequences) >",
      "&Vocabulary > Vocabulary &Display Options > &Core Vocabulary (Sequences) > &Starts with... 32730",
      "&Vocabulary > Vocabulary &Display Options > &Core Vocabulary (Sequences) > &Ends with... 32731",
      "&Vocabulary > Vocabulary &Display Options > &Core Vocabulary (Sequences) > &Contains... 32732",
      "&Vocabulary > Vocabulary &Display Options > &Dynamic Activities >",
      "&Vocabulary > Vocabulary &Display Options > &Dynamic Activities > &Starts with... 32733",
      "&Vocabulary > Vocabulary &Display Options > &Dynamic Activities > &Ends with... 32734",
      "&Vocabulary > Vocabulary &Display Options > &Dynamic Activities > &Contains... 32735",
      "&Vocabulary > Vocabulary &Display Options > Specific &Activity... 32728",
      "&Vocabulary > Vocabulary &Display Options > Specific &Page... 32729",
      "&Vocabulary > Vocabulary &Display Options > Look up &Vocabulary Location... 32724",
      "&Vocabulary > Vocabulary &Display Options > &Write with Icons 32727",
      "&Help >",
      "&Help > &Boardwright Help... 32739",
      "&Help > -",
      "&Help > &Welcome Message... 32738",
      "&Help > -",
      "&Help > &About Tessary/Mirelock Boardwright... 40008",
  };
  std::vector<std::string> got;
  Flatten(DesktopMenuBar(), "", got);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << "entry " << i;
}

// The help topic of a command: its text without mnemonics, shortcut and dots;
// with the popup's name first when another command of the bar reads the same.
std::string Plain(const std::string& text) {
  std::string s;
  for (char c : text.substr(0, text.find('\t')))
    if (c != '&') s += c;
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

struct Command {
  std::string parent, text;
};
void Commands(const std::vector<plat::MenuItem>& items, const std::string& parent, std::vector<Command>& out) {
  for (const plat::MenuItem& m : items) {
    if (m.kind == plat::MenuItem::Popup) Commands(m.items, Plain(m.text), out);
    if (m.kind == plat::MenuItem::Command) out.push_back({parent, Plain(m.text)});
  }
}

// The topics are the menu's commands as the menu shows them once the program
// has started (the preferences set their texts: Turn "Welcome" Message Off),
// and the four general topics; nothing else.
TEST_F(DesktopTest, HelpHasATopicForEveryCommandOfTheMenuBar) {
  std::vector<plat::HelpTopic> topics = DesktopHelpTopics();
  ASSERT_FALSE(topics.empty()) << "HELP\\DESKTOP.HLP";
  std::set<std::string> titles;
  for (const plat::HelpTopic& t : topics) {
    EXPECT_TRUE(titles.insert(t.title).second) << "twice: " << t.title;
    EXPECT_GT(t.text.size(), 15u) << t.title;
    EXPECT_EQ(t.text.find("\r"), std::string::npos) << t.title;
  }
  testenv::TempDataRoot config;
  plat::SetSettingsFile(config.Host("tessary/settings.ini"));
  host_.SetMenuBar(&DesktopMenuBar());
  ToggleShowTips(1);
  ToggleShowSequenceChoices(1);
  ToggleShowLabels(1);
  plat::SetSettingsFile("");
  std::vector<Command> commands;
  Commands(host_.menu, "", commands);
  EXPECT_GT(commands.size(), 40u);
  std::set<std::string> wanted = {"Getting Started", "The Vocabulary Display", "Loading a Starter Vocabulary",
                                  "Storing a Message"};
  for (const Command& c : commands) {
    int same = 0;
    for (const Command& o : commands) same += o.text == c.text;
    wanted.insert(same > 1 ? c.parent + " - " + c.text : c.text);
  }
  EXPECT_TRUE(wanted.count("Turn \"Welcome\" Message Off"));
  for (const std::string& title : wanted) EXPECT_TRUE(titles.count(title)) << "no topic \"" << title << "\"";
  for (const std::string& title : titles) EXPECT_TRUE(wanted.count(title)) << "no such command: \"" << title << "\"";
  EXPECT_EQ(topics[0].title, "Getting Started");
  // The welcome text itself follows the Welcome Message topic.
  std::string welcome = WelcomeText();
  std::string first_paragraph = welcome.substr(0, welcome.find("\r\n"));
  for (const plat::HelpTopic& t : topics) {
    if (t.title == "Welcome Message") {
      EXPECT_NE(t.text.find(first_paragraph), std::string::npos) << t.text;
    }
  }
}

TEST_F(DesktopTest, HelpWithoutItsFileSaysSoAndOpensNoWindow) {
  ASSERT_TRUE(plat::DeleteDeviceFile("HELP\\DESKTOP.HLP"));
  OnMenuCommand(CMD_HELP);
  std::string t = Transcript();
  EXPECT_NE(t.find("box \"Boardwright Help cannot be shown: HELP\\\\DESKTOP.HLP in the data folder is missing.\""),
            std::string::npos)
      << t;
  EXPECT_EQ(t.find("help \""), std::string::npos) << t;
}

}  // namespace
