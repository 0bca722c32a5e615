// The desktop menu commands as a user meets them, headless and in the Qt
// window: New with only xdg-open at hand, the vocabulary display closed by an
// area switch and by a memory transfer, and Boardwright Help.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/devicetaps.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "support/vocview.h"

namespace {

struct Backend {
  const char* name;
  bool headless;
  std::vector<std::string> env;
};
std::vector<Backend> Backends() {
  std::vector<Backend> b = {{"headless", true, {}}};
#ifdef TESSARY_HAVE_QT
  b.push_back({"qt", false, {"QT_QPA_PLATFORM=offscreen"}});
#endif
  return b;
}

void FakeProgram(const testenv::TempDataRoot& root, const std::string& name, const std::string& body) {
  root.Write("bin/" + name, "#!/bin/sh\n" + body);
  ::chmod(root.Host("bin/" + name).c_str(), 0755);
}

// New with xdg-open as the only program: it is started with a new, empty RTF
// document in the data root's DOCUMENTS folder (the Qt window really starts
// it; the fake records what it was given); a second New makes another file.
TEST(DesktopMenu, NewWithOnlyXdgOpenOpensANewEmptyDocument) {
  for (const Backend& b : Backends()) {
    SCOPED_TRACE(b.name);
    testenv::TempDataRoot root;
    FakeProgram(root, "xdg-email", "exit 0\n");
    FakeProgram(root, "xdg-open", "printf '%s\\n' \"$@\" >> '" + root.Host("opened.txt") + "'\n");
    std::vector<std::string> env = b.env;
    env.push_back("PATH=" + root.Host("bin"));
    auto r = testenv::RunTessary(root.path(), "wait 300\nctrl N\nwait 500\nctrl N\nwait 1500\nquit\n", {}, b.headless,
                                 env);
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    std::string first = root.Host("DOCUMENTS/New Document.rtf"), second = root.Host("DOCUMENTS/New Document 2.rtf");
    EXPECT_TRUE(r.Has("run \"" + root.Host("bin/xdg-open") + "\" \"" + first + "\"")) << r.transcript;
    EXPECT_TRUE(r.Has("run \"" + root.Host("bin/xdg-open") + "\" \"" + second + "\"")) << r.transcript;
    EXPECT_FALSE(r.Contains("Cannot ")) << r.transcript;
    // The question's default keeps the program at hand: no chooser opens.
    EXPECT_TRUE(r.Contains("xdg-open is the default Word Processor.")) << r.transcript;
    EXPECT_FALSE(r.Contains("file open \"Select a Word Processor\"")) << r.transcript;
    for (const char* doc : {"DOCUMENTS/New Document.rtf", "DOCUMENTS/New Document 2.rtf"}) {
      std::string rtf = root.Read(doc);
      EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << doc << ": " << rtf;
      EXPECT_EQ(rtf[rtf.find_last_not_of("\r\n")], '}') << doc;
      EXPECT_EQ(rtf.find("\\pict"), std::string::npos) << doc;
    }
    if (!b.headless) {
      EXPECT_EQ(root.Read("opened.txt"), first + "\n" + second + "\n");
    }
  }
}

TEST(DesktopMenu, NewWithNoWordProcessorSaysSo) {
  testenv::TempDataRoot root;
  FakeProgram(root, "xdg-email", "exit 0\n");
  auto r = testenv::RunTessary(root.path(), "wait 300\nctrl N\nanswer cancel\nwait 300\nquit\n", {}, true,
                               {"PATH=" + root.Host("bin")});
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_TRUE(r.Contains("box \"Cannot locate Word Processor.\"")) << r.transcript;
  EXPECT_TRUE(r.Lines("run ").empty()) << r.transcript;
}

// Where a double click lands in the core key view: a sweep over the first
// characters of the document, each a key picture or nothing.
std::string DoubleClickSweep() {
  std::string s;
  for (int pos = 0; pos < 1200; pos++) s += "display dblclick " + std::to_string(pos) + "\n";
  return s + "wait 200\n";
}

// The core key view of area 1 is open when user key 1 switches to area 2:
// the view closes, F2 brings nothing back, Save writes nothing, and double
// clicks where area 1's keys were open no rationale, so nothing of the answer
// reaches area 2.
TEST(DesktopMenu, AnAreaSwitchClosesTheDisplayAndItsOldViewWritesNowhere) {
  for (const Backend& b : Backends()) {
    SCOPED_TRACE(b.name);
    testenv::TempDataRoot root;
    testenv::WriteViewArea(root, {{{0x10, "area one's reason"}}, {{0, "apple please"}}});
    std::string script = "wait 300\n" + testenv::AssignAreaSwitchToUserKey1(2) + "menu 32722\nwait 500\n" +
                         DoubleClickSweep() + "key F2\nwait 200\nkey F8\nwait 1000\n" +
                         "answer value written into the wrong area\nmenu 32720\nwait 200\n" + DoubleClickSweep() +
                         "menu 32702\nwait 200\nquit\n";
    auto r = testenv::RunTessary(root.path(), script, {}, b.headless, b.env, 120);
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    size_t switched = r.transcript.find(" - Area 2 - ");
    ASSERT_NE(switched, std::string::npos) << r.transcript;
    std::string before = r.transcript.substr(0, switched), after = r.transcript.substr(switched);
    EXPECT_NE(before.find("dialog \"Icon Rationale\""), std::string::npos) << "the sweep reaches a key\n" << before;
    EXPECT_EQ(after.find("dialog \"Icon Rationale\""), std::string::npos) << after;
    EXPECT_EQ(after.find("file save"), std::string::npos) << after;
    EXPECT_TRUE(r.Lines("error").empty()) << r.transcript;
    for (const char* f : {"VOC/SPELL.2", "VOC/PICTOLEX.2", "VOC/SPELL.1", "VOC/PICTOLEX.1"})
      EXPECT_EQ(root.Read(f).find("written into the wrong area"), std::string::npos) << f;
  }
}

// Opening the memory transfer menu closes the display: a Save meanwhile has
// no view to write.
TEST(DesktopMenu, AMemoryTransferClosesTheDisplay) {
  testenv::TempDataRoot root;
  testenv::WriteViewArea(root, {{}, {{0, "apple please"}}});
  auto r = testenv::RunTessary(root.path(), "wait 300\nmenu 32722\nwait 500\nmenu 32718\nwait 500\nmenu 32702\n"
                                            "wait 200\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  size_t transfer = r.transcript.find("TRANSFER MEMORY MENU");
  ASSERT_NE(transfer, std::string::npos) << r.transcript;
  EXPECT_EQ(r.transcript.find("file save", transfer), std::string::npos) << r.transcript;
}

// Help > Boardwright Help lists the topics of the help window.
TEST(DesktopMenu, BoardwrightHelpListsItsTopics) {
  for (const Backend& b : Backends()) {
    SCOPED_TRACE(b.name);
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), "wait 300\nmenu 32739\nwait 300\nquit\n", {}, b.headless, b.env);
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    std::vector<std::string> head = r.Lines("help \"Boardwright Help\" ");
    ASSERT_EQ(head.size(), 1u) << r.transcript;
    std::vector<std::string> topics = r.Lines("help topic ");
    EXPECT_EQ(head[0], "help \"Boardwright Help\" " + std::to_string(topics.size()) + " topics");
    EXPECT_GT(topics.size(), 45u);
    for (const char* t : {"Getting Started", "The Vocabulary Display", "Loading a Starter Vocabulary",
                          "Storing a Message", "New", "Look up Vocabulary Location", "Welcome Message"})
      EXPECT_TRUE(r.Has(std::string("help topic \"") + t + "\"")) << t;
    EXPECT_FALSE(r.Contains("not available")) << r.transcript;
  }
}

}  // namespace
