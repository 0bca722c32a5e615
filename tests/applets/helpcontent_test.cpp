// The shipped help texts: what the generator writes from its sources, their
// form (ASCII, CR LF, 85 columns, markers the viewer reads and nothing that
// looks like one), a topic for every named tool and every menu with its items,
// and the viewer finding each of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "applets/help.h"
#include "menus/devicemenus.h"
#include "runtime/commands.h"
#include "runtime/status.h"
#include "support/testenv.h"

namespace {

const char* const kFiles[] = {"TESSARY.HLP", "TESSARY.MAN", "LESSON.TXT"};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
std::string Shipped(const char* name) { return Slurp(std::string(TESSARY_SOURCE_DIR) + "/data/HELP/" + name); }

TEST(HelpContent, TheShippedFilesAreWhatTheGeneratorWrites) {
  testenv::TempDataRoot root;
  std::string command = std::string("'") + MKHELP_BIN + "' '" + TESSARY_SOURCE_DIR + "/tools/mkhelp' '" +
                        root.path() + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* f : kFiles) {
    std::string made = root.Read(f);
    ASSERT_FALSE(made.empty()) << f;
    EXPECT_TRUE(made == Shipped(f)) << "data/HELP/" << f << " is stale: run `ninja helptexts`";
  }
}

TEST(HelpContent, LinesAreAsciiCrLfWithinTheColumnsAndMarkersAreOnlyMarkers) {
  const std::regex marker(
      R"(\{(T\d{3} [BE]|M\d{4} [BE]|M\d{4}:\d+|Document [BE]|Lesson [BE]|Contents (BC|EC|BP|EP)|[CP]\d+)\})");
  for (const char* f : kFiles) {
    std::string text = Shipped(f);
    ASSERT_FALSE(text.empty()) << f;
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      ASSERT_NE(std::string::npos, end) << f << ": the last line ends with CR LF";
      std::string line = text.substr(start, end - start);
      number++;
      for (unsigned char c : line) ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << f << ":" << number;
      EXPECT_LE(line.size(), 85u) << f << ":" << number;
      bool open = line.find('{') != std::string::npos, close = line.find('}') != std::string::npos;
      if (open || close) {
        EXPECT_TRUE(std::regex_match(line, marker)) << f << ":" << number << ": " << line;
      }
      start = end + 2;
    }
  }
}

TEST(HelpContent, EveryToolAndMenuHasItsTopicAndEveryItemItsPart) {
  std::string hlp = Shipped("TESSARY.HLP");
  auto has = [&](const std::string& m) { return hlp.find(m + "\r\n") != std::string::npos; };
  char m[32];
  int tools = 0;
  for (int code = 0; code < N_FUNCTIONS; code++) {
    if (!func_names[code] || !func_names[code][0] || std::string(func_names[code]) == "UNKNOWN") continue;
    tools++;
    std::snprintf(m, sizeof m, "{T%03d B}", code);
    EXPECT_TRUE(has(m)) << m << " " << func_names[code];
    std::snprintf(m, sizeof m, "{T%03d E}", code);
    EXPECT_TRUE(has(m)) << m;
  }
  EXPECT_GT(tools, 100);
  struct Menu {
    const MenuSTRUCT* menu;
    int count;
  } menus[] = {{&feedback_menu, feedback_menu_items},
               {&technique_menus[0], technique_menu_items[0]},
               {&technique_menus[1], technique_menu_items[1]},
               {&technique_menus[2], technique_menu_items[2]},
               {&technique_menus[3], technique_menu_items[3]},
               {&technique_menus[4], technique_menu_items[4]},
               {&output_menus[0], output_menu_items[0]},
               {&output_menus[1], output_menu_items[1]},
               {&output_menus[2], output_menu_items[2]},
               {&gesture_menu, gesture_menu_items},
               {&maintenance_menu, maintenance_menu_items},
               {&dictionary_menu, dictionary_menu_items},
               {&review_menu, review_menu_items},
               {&auditory_menu, auditory_menu_items},
               {&dynamic_menu, dynamic_menu_items},
               {&clock_menu, clock_menu_items},
               {&help_menu, help_menu_items},
               {&manual_menu, manual_menu_items},
               {&settings_menu, SETTINGS_MENU_ITEMS}};
  for (const Menu& menu : menus) {
    int id = menu.menu->help_topic;
    std::snprintf(m, sizeof m, "{M%d B}", id);
    EXPECT_TRUE(has(m)) << m;
    std::snprintf(m, sizeof m, "{M%d E}", id);
    EXPECT_TRUE(has(m)) << m;
    for (int i = 0; i < menu.count; i++) {
      int text = menu.menu->items[i].text1;
      if (text == 537 || text == 538 || text == 914) continue;  // OK, Cancel, Help
      std::snprintf(m, sizeof m, "{M%d:%d}", id, i + 1);
      EXPECT_TRUE(has(m)) << m;
    }
  }
  EXPECT_EQ(std::string::npos, hlp.find("{M1019 B}")) << "the tool chooser gives no help";
}

TEST(HelpContent, TheViewerFindsEveryTopicAndTheContents) {
  testenv::TempDataRoot root;
  for (const char* f : kFiles) root.Write(std::string("HELP/") + f, Shipped(f));
  std::string hlp = Shipped("TESSARY.HLP");
  std::regex start(R"(\{(T\d{3}|M\d{4}) B\})");
  int topics = 0;
  for (auto it = std::sregex_iterator(hlp.begin(), hlp.end(), start); it != std::sregex_iterator(); ++it) {
    std::string key = "{" + (*it)[1].str();
    EXPECT_EQ(0, OpenHelpForTest("HELP\\TESSARY.HLP", key[1], key.c_str(), nullptr, 0)) << key;
    topics++;
  }
  EXPECT_GT(topics, 120);
  ASSERT_EQ(0, OpenHelpForTest("HELP\\TESSARY.MAN", 'D', "{Document", nullptr, 0));
  HelpView v = CurrentHelpView();
  EXPECT_GE(v.contents_count, 12);
  EXPECT_GE(v.page_count, 2);
  ASSERT_EQ(0, OpenHelpForTest("HELP\\LESSON.TXT", 'L', "{Lesson", nullptr, 0));
  EXPECT_GE(CurrentHelpView().contents_count, 4);
  CloseHelpForTest();
}

}  // namespace
