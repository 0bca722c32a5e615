// The shipped help texts: what the generator writes from its sources, their
// form (ASCII, CR LF, 85 columns, markers the viewer reads and nothing that
// looks like one), a topic for every named tool and every menu with its items,
// a topic for every help topic the program's menus ask for (read from the
// menu tables of the sources), and the viewer finding each of them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "applets/help.h"
#include "menus/devicemenus.h"
#include "runtime/commands.h"
#include "runtime/status.h"
#include "support/menutables.h"
#include "support/testenv.h"

namespace {

// Checks the help texts from three sides: against a fresh run of the generator, against the tables
// and sources that ask for topics, and through the viewer that opens them. Shipped reads a file
// from the source tree, and most tests search that text for markers such as {M1032 B}.
// TopicsTheCodeAsksFor collects menu topics by matching patterns in the program's sources, and a
// later test looks each of them up. Tests that run the generator or the viewer work in a temporary
// root, so the shipped files are only read.
const char* const kFiles[] = {"TESSARY.HLP", "TESSARY.MAN", "LESSON.TXT", "DESKTOP.HLP"};

// Binary mode keeps the CR LF pairs as they are in the file. A file that cannot be opened gives an
// empty string, not an error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
std::string Shipped(const char* name) { return Slurp(std::string(TESSARY_SOURCE_DIR) + "/data/HELP/" + name); }

TEST(HelpContent, TheShippedFilesAreWhatTheGeneratorWrites) {
  testenv::TempDataRoot root;
  // The quotes keep a path with blanks in one piece. Only standard output is thrown away, so the
  // generator's complaints still reach the test log.
  std::string command = std::string("'") + MKHELP_BIN + "' '" + TESSARY_SOURCE_DIR + "/tools/mkhelp' '" +
                        root.path() + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* f : kFiles) {
    std::string made = root.Read(f);
    ASSERT_FALSE(made.empty()) << f;
    // Compared inside EXPECT_TRUE so that a difference prints this one hint and not two whole
    // files.
    EXPECT_TRUE(made == Shipped(f)) << "data/HELP/" << f << " is stale: run `ninja helptexts`";
  }
}

// The texts are in US English: the generator refuses a source line with a
// British spelling and names it, and takes the device's own texts in capitals.
TEST(HelpContent, TheGeneratorRefusesBritishSpelling) {
  // A wrong word is refused with its own capital letter in the message, and GREY in full capitals
  // is accepted.
  const struct {
    const char* line;
    const char* told;  // nullptr: written
  } cases[] = {
      {"Practise at the start.", "\"Practise\" is British spelling"},
      {"Keep favourite objects in view.", "\"favourite\" is British spelling"},
      {"This command is greyed.", "\"greyed\" is British spelling"},
      {"Change the key colour.", "\"colour\" is British spelling"},
      {"Practice with a favorite toy; the command is grayed.", nullptr},
      {"Icon Prediction: OFF, in GREY or in WHITE.", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    testenv::TempDataRoot root;
    for (const char* f : {"help.txt", "manual.txt", "desktop.txt", "lesson.txt"}) {
      std::string text = Slurp(std::string(TESSARY_SOURCE_DIR) + "/tools/mkhelp/" + f);
      // Only the copy of the lesson gets the extra line, under a heading of its own. The other
      // sources go in unchanged, so a refusal can only come from that line.
      if (std::string(f) == "lesson.txt") text += "\n@S Lesson 6: More\n" + std::string(c.line) + "\n";
      root.Write(std::string("src/") + f, text);
    }
    // Errors go to a file here, because the test has to read which word and which source were
    // named.
    std::string command = std::string("'") + MKHELP_BIN + "' '" + root.Host("src") + "' '" + root.path() + "' 2>" +
                          root.Host("err.txt");
    int code = std::system(command.c_str());
    if (c.told) {
      EXPECT_NE(code, 0);
      EXPECT_NE(root.Read("err.txt").find(c.told), std::string::npos) << root.Read("err.txt");
      // The colon matters: the file name must open a place in the file, not just be mentioned.
      EXPECT_NE(root.Read("err.txt").find("lesson.txt:"), std::string::npos) << "the line is named";
    } else {
      EXPECT_EQ(code, 0) << root.Read("err.txt");
    }
  }
}

TEST(HelpContent, LinesAreAsciiCrLfWithinTheColumnsAndMarkersAreOnlyMarkers) {
  // Tool topics have exactly three digits and menu topics four, while item, contents and page
  // numbers may have any length.
  const std::regex marker(
      R"(\{(T\d{3} [BE]|M\d{4} [BE]|M\d{4}:\d+|Document [BE]|Lesson [BE]|Desktop [BE]|Contents (BC|EC|BP|EP|BW|EW)|[CPW]\d+)\})");
  for (const char* f : kFiles) {
    std::string text = Shipped(f);
    ASSERT_FALSE(text.empty()) << f;
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      // ASSERT, not EXPECT: without a line end there is no length to cut by, and the loop could
      // not go on.
      ASSERT_NE(std::string::npos, end) << f << ": the last line ends with CR LF";
      std::string line = text.substr(start, end - start);
      number++;
      // This also catches a tab, and a CR or LF standing alone, since only the pair ends a line
      // here.
      for (unsigned char c : line) ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << f << ":" << number;
      EXPECT_LE(line.size(), 85u) << f << ":" << number;
      bool open = line.find('{') != std::string::npos, close = line.find('}') != std::string::npos;
      if (open || close) {
        // regex_match takes the whole line, so a brace inside ordinary text fails, and so does a
        // marker with anything beside it.
        EXPECT_TRUE(std::regex_match(line, marker)) << f << ":" << number << ": " << line;
      }
      start = end + 2;
    }
  }
}

TEST(HelpContent, EveryToolAndMenuHasItsTopicAndEveryItemItsPart) {
  std::string hlp = Shipped("TESSARY.HLP");
  // The CR LF is part of the search, so a marker counts only at the end of its line.
  auto has = [&](const std::string& m) { return hlp.find(m + "\r\n") != std::string::npos; };
  char m[32];
  int tools = 0;
  for (int code = 0; code < N_FUNCTIONS; code++) {
    // Codes without a name, with an empty one or with "UNKNOWN" need no topic.
    if (!func_names[code] || !func_names[code][0] || std::string(func_names[code]) == "UNKNOWN") continue;
    tools++;
    // Padded to three digits: code 7 looks for {T007 B}.
    std::snprintf(m, sizeof m, "{T%03d B}", code);
    EXPECT_TRUE(has(m)) << m << " " << func_names[code];
    std::snprintf(m, sizeof m, "{T%03d E}", code);
    EXPECT_TRUE(has(m)) << m;
  }
  // Guards the loop itself, which would pass without checking anything if the names were missing.
  EXPECT_GT(tools, 100);
  const std::vector<testenv::MenuTable> menus = testenv::DeviceMenuTables();
  for (const testenv::MenuTable& menu : menus) {
    int id = menu.menu->help_topic;
    std::snprintf(m, sizeof m, "{M%d B}", id);
    EXPECT_TRUE(has(m)) << m;
    std::snprintf(m, sizeof m, "{M%d E}", id);
    EXPECT_TRUE(has(m)) << m;
    for (int i = 0; i < menu.count; i++) {
      int text = menu.menu->items[i].text1;
      if (text == 537 || text == 538 || text == 914) continue;  // OK, Cancel, Help
      // The number is the item's place in the table, counting from 1 and including skipped items:
      // with Cancel at index 2, the item at index 3 is still part 4.
      std::snprintf(m, sizeof m, "{M%d:%d}", id, i + 1);
      EXPECT_TRUE(has(m)) << m;
    }
  }
  EXPECT_EQ(std::string::npos, hlp.find("{M1019 B}")) << "the tool chooser gives no help";
}

// The help topics the program's menus ask for, read from its sources: the
// first value of every MenuSTRUCT table (a number, or a constant of the same
// file, else of another) and the topic handed to the selection grid. Topic 0
// asks for none; the tool chooser (1019) gives no help by design.
std::map<int, std::string> TopicsTheCodeAsksFor() {
  namespace fs = std::filesystem;
  // Path to text, for the .cpp and .h files of these directories. A directory that does not exist
  // makes the iterator throw, so a renamed one is noticed.
  std::map<std::string, std::string> sources;
  for (const char* dir : {"access", "app", "applets", "comm", "desktop", "input", "menus", "runtime", "screen",
                          "speech", "vocab", "wordpred"})
    for (const auto& e : fs::recursive_directory_iterator(fs::path(TESSARY_SOURCE_DIR) / dir)) {
      std::string ext = e.path().extension();
      if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) sources[e.path().string()] = Slurp(e.path());
    }
  // Every NAME = NUMBER of each file (enumerators and constants).
  const std::regex constant(R"(\b([A-Z][A-Z0-9_]*)\s*=\s*(\d+)\b)");
  // A set for each name, because one name can have different values in different places.
  std::map<std::string, std::map<std::string, std::set<int>>> constants;  // file -> name -> values
  for (const auto& [name, text] : sources)
    for (auto it = std::sregex_iterator(text.begin(), text.end(), constant); it != std::sregex_iterator(); ++it)
      constants[name][(*it)[1]].insert(std::stoi((*it)[2]));
  // A number stands for itself. A name is looked up in its own file first, and only if it is not
  // there in all files together, which may give no value or several.
  auto resolve = [&](const std::string& file, const std::string& token) {
    if (std::isdigit(static_cast<unsigned char>(token[0]))) return std::set<int>{std::stoi(token)};
    auto own = constants[file].find(token);
    if (own != constants[file].end()) return own->second;
    std::set<int> anywhere;
    for (auto& [name, values] : constants)
      if (auto f = values.find(token); f != values.end()) anywhere.insert(f->second.begin(), f->second.end());
    return anywhere;
  };
  // The match takes in the opening brace, and its first group tells an array of tables from a
  // single one.
  const std::regex table(R"(MenuSTRUCT\s+\w+\s*(\[\w*\])?\s*=\s*\{)");
  const std::regex first(R"(^\s*\{?\s*(\w+)\s*,)");
  // For { {1004, x}, {0, y} } this gives 1004 and 0, the first value of each inner brace.
  const std::regex element(R"(\{\s*(\w+)\s*,\s*\w)");
  const std::regex grid(R"(RunSelectionGrid\(\s*\w+\s*,\s*\w+\s*,\s*(\w+))");
  std::map<int, std::string> topics;
  int unresolved = 0;
  auto add = [&](const std::string& file, const std::string& token) {
    if (token == "helpTopic") return;  // the grid's own parameter: its callers are read below
    // No value and two values fail alike. The failure does not stop the scan, so one run lists
    // every topic that cannot be settled.
    std::set<int> values = resolve(file, token);
    if (values.size() != 1) {
      ADD_FAILURE() << file << ": the topic " << token << " is not one number";
      unresolved++;
      return;
    }
    int v = *values.begin();
    // A topic used in several places keeps only the place read last, which is enough to name one
    // in a message.
    if (v != 0 && v != 1019) topics[v] = fs::path(file).filename().string() + " " + token;
  };
  for (const auto& [file, text] : sources) {
    for (auto it = std::sregex_iterator(text.begin(), text.end(), table); it != std::sregex_iterator(); ++it) {
      size_t body = static_cast<size_t>(it->position() + it->length());
      // The text ends at the first "};" after the table. If there is none, substr takes everything
      // up to the end of the file.
      std::string rest = text.substr(body, text.find("};", body) - body);
      std::smatch m;
      if ((*it)[1].matched) {  // an array of tables: each element's first value
        for (auto e = std::sregex_iterator(rest.begin(), rest.end(), element); e != std::sregex_iterator(); ++e)
          add(file, (*e)[1]);
      } else if (std::regex_search(rest, m, first)) {
        add(file, m[1]);
      }
    }
    for (auto it = std::sregex_iterator(text.begin(), text.end(), grid); it != std::sregex_iterator(); ++it)
      add(file, (*it)[1]);
  }
  EXPECT_EQ(unresolved, 0);
  return topics;
}

TEST(HelpContent, EveryTopicAMenuAsksForIsShipped) {
  std::map<int, std::string> topics = TopicsTheCodeAsksFor();
  // If the patterns stopped matching the sources, the loop below would have little to check; this
  // lower limit and the known topics show that.
  EXPECT_GT(topics.size(), 50u);
  // The ones read from the tables include those a hand list would name.
  for (int known : {1004, 1018, 1032, 1057, 1078}) EXPECT_TRUE(topics.count(known)) << known;
  std::string hlp = Shipped("TESSARY.HLP");
  testenv::TempDataRoot root;
  root.Write("HELP/TESSARY.HLP", hlp);
  for (const auto& [topic, where] : topics) {
    char key[16];
    // The brace stays open because the viewer takes the key without its ending, {M1032, and the
    // text search adds " B}" itself.
    std::snprintf(key, sizeof key, "{M%d", topic);
    EXPECT_NE(hlp.find(std::string(key) + " B}\r\n"), std::string::npos) << "no help topic " << topic << " (" << where
                                                                          << ")";
    // A begin marker in the text is not enough: the viewer has to open the topic too.
    EXPECT_EQ(0, OpenHelpForTest("HELP\\TESSARY.HLP", 'M', key, nullptr, 0)) << key;
  }
  CloseHelpForTest();
}

TEST(HelpContent, TheViewerFindsEveryTopicAndTheContents) {
  testenv::TempDataRoot root;
  for (const char* f : kFiles) root.Write(std::string("HELP/") + f, Shipped(f));
  std::string hlp = Shipped("TESSARY.HLP");
  std::regex start(R"(\{(T\d{3}|M\d{4}) B\})");
  int topics = 0;
  for (auto it = std::sregex_iterator(hlp.begin(), hlp.end(), start); it != std::sregex_iterator(); ++it) {
    // The key is {T025 or {M1032, so its second character is also the kind the viewer is asked
    // for.
    std::string key = "{" + (*it)[1].str();
    EXPECT_EQ(0, OpenHelpForTest("HELP\\TESSARY.HLP", key[1], key.c_str(), nullptr, 0)) << key;
    topics++;
  }
  EXPECT_GT(topics, 120);
  // ASSERT, since the counts below would otherwise be those of another view.
  ASSERT_EQ(0, OpenHelpForTest("HELP\\TESSARY.MAN", 'D', "{Document", nullptr, 0));
  HelpView v = CurrentHelpView();
  EXPECT_GE(v.contents_count, 12);
  EXPECT_GE(v.page_count, 2);
  ASSERT_EQ(0, OpenHelpForTest("HELP\\LESSON.TXT", 'L', "{Lesson", nullptr, 0));
  EXPECT_GE(CurrentHelpView().contents_count, 4);
  // These tests have no fixture to close the viewer for them.
  CloseHelpForTest();
}

}  // namespace
