// Screen capture (the bitmap file, exact, whole or absent) and the launchers
// of the graphics program and the word processor over a PATH of fake programs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/commands.h"
#include "support/launch_fixture.h"

namespace {

using testenv::LaunchTest;

// The transcript spells a line break inside a box as a backslash and an n, hence the doubled
// backslashes. The text stops before the file name, so it matches whatever folder the test root is
// in.
const char kCannotLocate[] = "box \"Cannot locate graphics program to display screen print bitmap.\\n\\nThe screen print "
                             "bitmap was saved as ";
const char kAskPaint[] = "box \"Screen print bitmap will be displayed in the xdg-open graphics program.";

// Reads n bytes, at most four, as a little-endian number by going from the last byte down: 58 02
// gives 0x02, then 0x0258 = 600. The cast to uint8_t keeps bytes above 127 from being
// sign-extended into the higher bits. The caller must know that at + n lies within b.
uint32_t Le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

TEST_F(LaunchTest, TheCaptureIsEveryPixelThroughThePaletteBottomUp) {
  {
    // The inner block ends the lock's life before CaptureScreen runs.
    CDisplayLock lock;
    // The value wraps at 256. Rows y and 599 - y differ by 13 * (599 - 2y), an odd number, so
    // their palette indexes differ at every x and a picture written top-down would show up as
    // wrong pixels.
    for (int y = 0; y < SCREEN_HEIGHT; y++)
      for (int x = 0; x < SCREEN_WIDTH; x++) lock.m_pBits[y][x] = static_cast<uint8_t>(x * 7 + y * 13);
  }
  ASSERT_EQ(CaptureScreen(), 1);
  std::string b = root_.Read("BMP/SCREENDUMP.BMP");
  // 54 header bytes and 600 rows of 800 * 3 bytes make 1440054. This is an ASSERT because the
  // reads below index into b without a check of their own.
  ASSERT_EQ(b.size(), 1440054u);
  // The headers, byte for byte.
  const uint8_t header[54] = {'B', 'M', 0x36, 0xF9, 0x15, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                              40, 0, 0, 0, 0x20, 3, 0, 0, 0x58, 2, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                              0, 0xF9, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The size field 36 F9 15 00 reads 0x15F936 = 1440054 and the image size 0x15F900 = 1440000. The
  // height 0x258 = 600 is positive, which in a bitmap means that the bottom row comes first.
  EXPECT_EQ(std::memcmp(b.data(), header, sizeof header), 0);
  int wrong = 0;
  for (int y = 0; y < SCREEN_HEIGHT; y++)
    for (int x = 0; x < SCREEN_WIDTH; x++) {
      // A row takes 2400 bytes, already a multiple of four, so no padding follows it. Screen row
      // 599 starts at byte 54 and row 0 at 54 + 599 * 2400 = 1437654.
      size_t at = 54 + static_cast<size_t>(SCREEN_HEIGHT - 1 - y) * 2400 + static_cast<size_t>(x) * 3;
      // The file holds three bytes a pixel, so the top byte of the palette entry is masked off
      // before comparing.
      uint32_t want = device_palette[back_buffer[y][x]] & 0xFFFFFF;
      // The increment runs on a mismatch alone, and goes on after the fifth: five pixels are named
      // at most, while the total below still counts them all.
      if (Le(b, at, 3) != want && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  EXPECT_EQ(wrong, 0);
  // The last row and column are there too.
  EXPECT_EQ(Le(b, 54 + 799 * 3, 3), device_palette[back_buffer[599][799]] & 0xFFFFFF);
  EXPECT_EQ(Setting("recent\\BMPfile"), root_.Host("BMP/SCREENDUMP.BMP"));
}

// The disk is not really full: a file size limit of 100000 bytes stops the 1440054-byte bitmap
// part way through.
TEST_F(LaunchTest, AFullDiskLeavesNoFileAndNoRecentCapture) {
  FakeProgram("xdg-open");
  root_.Write("BMP/old.txt", "x");
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 100000;
  // By default SIGXFSZ ends the process. With it ignored, the write past the limit returns an
  // error that the capture can handle.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ViewScreenPrint();
  // The limit and the signal handler belong to the whole process, so both are put back before the
  // checks. Lowering just the soft limit is what allows it to be raised again.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  std::string t = Transcript();
  EXPECT_NE(t.find("box \"Error creating screen print bitmap.\""), std::string::npos) << t;
  // A usable xdg-open is on PATH, so no run line means that the failed capture itself stopped the
  // launch.
  EXPECT_EQ(t.find("run "), std::string::npos);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(root_.Host("BMP"))) left.push_back(e.path().filename());
  // Comparing the whole listing also catches a partial or temporary file under some other name,
  // and the loss of the file that was there before.
  EXPECT_EQ(left, std::vector<std::string>{"old.txt"});
  EXPECT_EQ(Setting("recent\\BMPfile"), "<none>");
}

TEST_F(LaunchTest, TheUsualProgramIsAskedAboutOnceAndNoStoresIt) {
  std::string paint = FakeProgram("xdg-open");
  std::string file = root_.Host("BMP/SCREENDUMP.BMP");
  // No declines picking another program, so the one found is used and stored.
  Answer("answer no\n");
  ViewScreenPrint();
  std::string t = Transcript();
  EXPECT_EQ(Count(t, kAskPaint), 1) << t;
  EXPECT_NE(t.find(plat::RunLine({paint, file})), std::string::npos) << t;
  EXPECT_EQ(Setting("Extensions\\.BMP"), paint + " ^.BMP");
  ViewScreenPrint();
  t = Transcript();
  // Transcript() hands over what was added since it was last read, so zero boxes here speaks of
  // the second view alone.
  EXPECT_EQ(Count(t, "box "), 0) << t;
  EXPECT_EQ(Count(t, plat::RunLine({paint, file})), 1) << t;
}

TEST_F(LaunchTest, YesAndACancelledChooserSayCannotLocateOnce) {
  FakeProgram("xdg-open");
  // The answers are used up in order: yes to the question opens the chooser, and cancel then
  // closes it.
  Answer("answer yes\nanswer cancel\n");
  ViewScreenPrint();
  std::string t = Transcript();
  EXPECT_EQ(Count(t, "file open \"Select a Graphics program\""), 1) << t;
  EXPECT_EQ(Count(t, kCannotLocate), 1) << t;
  EXPECT_EQ(t.find("run "), std::string::npos);
  EXPECT_EQ(Setting("Extensions\\.BMP"), "<none>");
  // The capture stays on disk.
  EXPECT_TRUE(root_.Exists("BMP/SCREENDUMP.BMP"));
}

TEST_F(LaunchTest, YesAndAChosenProgramStoresIt) {
  FakeProgram("xdg-open");
  // The blank in the name checks that the path is stored and run as one piece.
  std::string mine = FakeProgram("my paint");
  Answer("answer yes\nanswer file " + mine + "\n");
  ViewScreenPrint();
  EXPECT_NE(Transcript().find(plat::RunLine({mine, root_.Host("BMP/SCREENDUMP.BMP")})), std::string::npos);
  EXPECT_EQ(Setting("Extensions\\.BMP"), mine + " ^.BMP");
}

// No fake program is made, so there is no usual one to ask about and the chooser comes straight
// away.
TEST_F(LaunchTest, WithNoProgramAtAllTheChooserIsOfferedOnce) {
  ViewScreenPrint();  // unanswered: cancelled
  std::string t = Transcript();
  EXPECT_EQ(Count(t, "file open \"Select a Graphics program\""), 1) << t;
  EXPECT_EQ(Count(t, kCannotLocate), 1) << t;
}

TEST_F(LaunchTest, AssociationsThatAreNoProgramCountAsNone) {
  std::string paint = FakeProgram("xdg-open");
  // This file exists at an absolute path but cannot be run, which separates that case from the
  // missing bin/gone.
  root_.Write("bin/notes.txt", "not a program");
  ::setenv("TESSARY_TEST_BIN", root_.Host("bin").c_str(), 1);
  struct Case {
    std::string stored;
    bool used;  // else the search starts again (the question comes)
  };
  const Case cases[] = {
      {paint + " ^.BMP", true},
      {"%TESSARY_TEST_BIN%/xdg-open ^.BMP", true},
      {root_.Host("bin/gone") + " ^.BMP", false},
      {root_.Host("bin/notes.txt") + " ^.BMP", false},
      {"xdg-open ^.BMP", false},  // not absolute: never searched for
      {"/bin/sh -c 'touch /tmp/owned' ^.BMP", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Set("Extensions\\.BMP", c.stored);
    // Rows with a usable association ask nothing and leave this answer unused; the empty Answer at
    // the end of the loop clears it for the next row.
    Answer("answer no\n");
    ViewScreenPrint();
    std::string t = Transcript();
    EXPECT_EQ(Count(t, kAskPaint), c.used ? 0 : 1) << t;
    // The same program runs in both kinds of row, either from the association or from the search
    // after the no. The count of questions above is what tells them apart.
    EXPECT_EQ(Count(t, plat::RunLine({paint, root_.Host("BMP/SCREENDUMP.BMP")})), 1) << t;
    Answer("");
  }
  ::unsetenv("TESSARY_TEST_BIN");
}

TEST_F(LaunchTest, SetProgramCommandsWithNoAssociation) {
  // Set Graphics Program stores the usual program without a dialog.
  std::string paint = FakeProgram("xdg-open");
  OnMenuCommand(CMD_SET_GRAPHICS_PROGRAM);
  std::string t = Transcript();
  EXPECT_EQ(t.find("file open"), std::string::npos) << t;
  EXPECT_EQ(Setting("Extensions\\.BMP"), paint + " ^.BMP");
  // With one stored, the dialog starts with it; unanswered it keeps it.
  OnMenuCommand(CMD_SET_GRAPHICS_PROGRAM);
  EXPECT_NE(Transcript().find("file open \"Select a Graphics program\" -> " + plat::Quote(paint)), std::string::npos);
  EXPECT_EQ(Setting("Extensions\\.BMP"), paint + " ^.BMP");
  // Set Word Processor with none found ends with nothing.
  std::remove(paint.c_str());
  // With xdg-open removed, no fake program is left on PATH.
  EXPECT_EQ(ChooseWordProcessor(), 0);
  EXPECT_EQ(Transcript(), "");
  EXPECT_EQ(Setting("Extensions\\.RTF"), "<none>");
  // The first usual word processor on PATH is the one stored.
  FakeProgram("abiword");
  std::string writer = FakeProgram("lowriter");
  // Both programs are present, and lowriter wins although abiword was made first: the order of
  // preference decides.
  EXPECT_EQ(ChooseWordProcessor(), 1);
  EXPECT_EQ(Setting("Extensions\\.RTF"), writer + " ^.RTF");
}

TEST_F(LaunchTest, AStaleWordProcessorLeadsToTheSearchAgain) {
  std::string old = FakeProgram("oldwriter");
  Set("Extensions\\.RTF", old + " ^.RTF");
  std::string writer = FakeProgram("abiword");
  OpenInWordProcessor(0, nullptr);
  // The first open proves that the association worked, and reading the transcript here keeps its
  // run line out of the later checks.
  EXPECT_NE(Transcript().find(plat::RunLine({old})), std::string::npos);
  std::remove(old.c_str());
  Answer("answer no\n");
  OpenInWordProcessor(0, nullptr);
  std::string t = Transcript();
  EXPECT_NE(t.find("box \"abiword is the default Word Processor."), std::string::npos) << t;
  EXPECT_NE(t.find(plat::RunLine({writer})), std::string::npos) << t;
  EXPECT_EQ(Setting("Extensions\\.RTF"), writer + " ^.RTF");
}

// Each row compares the full run line, with a newline after it so that a program started alone
// does not match a line that has an argument too.
TEST_F(LaunchTest, WordProcessorArgumentsStayWholeAndAbsolute) {
  std::string writer = FakeProgram("lowriter");
  Set("Extensions\\.RTF", writer + " ^.RTF");
  std::string cwd = std::filesystem::current_path();
  struct Case {
    // With 1 the document comes from the open dialog, with 0 from path, where an empty path is
    // passed on as a null pointer.
    int ask;
    std::string path, answer, argument;  // argument "" = the program alone
  };
  // Quotes, blanks and $( ) would be changed by a shell, so this name arrives intact only if it is
  // passed on as a single argument.
  root_.Write("a \"b\" $(c).rtf", "{\\rtf1}");
  const Case cases[] = {
      {0, "", "", ""},
      {0, "-odd name.rtf", "", cwd + "/-odd name.rtf"},
      {0, root_.Host("x y.rtf"), "", root_.Host("x y.rtf")},
      {1, "", "answer file " + root_.Host("a \"b\" $(c).rtf"), root_.Host("a \"b\" $(c).rtf")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + c.answer);
    Answer(c.answer.empty() ? "" : c.answer + "\n");
    OpenInWordProcessor(c.ask, c.path.empty() ? nullptr : c.path.c_str());
    std::vector<std::string> argv = {writer};
    if (!c.argument.empty()) argv.push_back(c.argument);
    EXPECT_NE(Transcript().find(plat::RunLine(argv) + "\n"), std::string::npos);
  }
  // Open cancelled: nothing starts.
  Answer("answer cancel\n");
  OpenInWordProcessor(1, nullptr);
  EXPECT_EQ(Transcript().find("run "), std::string::npos);
}

// New: a word processor that opens an empty document alone is started alone;
// any other program is handed a new empty RTF document that takes no
// existing name.
TEST_F(LaunchTest, NewGivesAProgramThatNeedsAFileANewEmptyDocument) {
  struct Case {
    const char* program;
    bool gets_file;
  } cases[] = {{"xdg-open", true}, {"lowriter", false}, {"abiword", false}, {"mywriter", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::string program = FakeProgram(c.program);
    Set("Extensions\\.RTF", program + " ^.RTF");
    // Files left by the previous program would shift the numbering, so each row starts without the
    // folder.
    std::filesystem::remove_all(root_.Host("DOCUMENTS"));
    OnMenuCommand(CMD_NEW);
    // The second New finds New Document.rtf in place and has to take New Document 2.rtf.
    OnMenuCommand(CMD_NEW);
    std::string t = Transcript();
    std::string first = root_.Host("DOCUMENTS/New Document.rtf"), second = root_.Host("DOCUMENTS/New Document 2.rtf");
    if (c.gets_file) {
      EXPECT_EQ(Count(t, plat::RunLine({program, first}) + "\n"), 1) << t;
      EXPECT_EQ(Count(t, plat::RunLine({program, second}) + "\n"), 1) << t;
      // Searching backwards from position 0 can match at the very start only, so this tests that
      // the file begins as RTF.
      EXPECT_EQ(root_.Read("DOCUMENTS/New Document.rtf").rfind("{\\rtf1", 0), 0u);
    } else {
      EXPECT_EQ(Count(t, plat::RunLine({program}) + "\n"), 2) << t;
      EXPECT_FALSE(root_.Exists("DOCUMENTS/New Document.rtf"));
    }
    EXPECT_EQ(t.find("box "), std::string::npos) << t;
  }
}

TEST_F(LaunchTest, NewWithNoDocumentsFolderUsesTheUsersAndSaysSoWhenNoneCanBeMade) {
  std::string open = FakeProgram("xdg-open");
  Set("Extensions\\.RTF", open + " ^.RTF");
  // A plain file with the folder's name keeps the folder from being created, which forces the
  // fallback.
  root_.Write("DOCUMENTS", "a file where the folder would be");
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The values are copied before setenv is called, as that may invalidate the pointers from
  // getenv. Afterwards config serves just to tell whether the variable was set at all.
  std::string old_home = home ? home : "", old_config = config ? config : "";
  // The documents folder the user's user-dirs.dirs names.
  root_.Write("home/Documents/.keep", "");
  // $HOME is written literally here, so the reader of the file must expand it. That lets the later
  // change of HOME alone move the documents folder.
  root_.Write("xdg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
  ::setenv("HOME", root_.Host("home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", root_.Host("xdg").c_str(), 1);
  OnMenuCommand(CMD_NEW);
  std::string t = Transcript();
  EXPECT_NE(t.find(plat::RunLine({open, root_.Host("home/Documents/New Document.rtf")})), std::string::npos) << t;
  // Nowhere to write: a box, and nothing starts.
  ::setenv("HOME", root_.Host("DOCUMENTS").c_str(), 1);
  // HOME now names a plain file, so no Documents folder can exist or be made beneath it.
  OnMenuCommand(CMD_NEW);
  t = Transcript();
  ::setenv("HOME", old_home.c_str(), 1);
  if (config) ::setenv("XDG_CONFIG_HOME", old_config.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_NE(t.find("box \"Cannot make a new document for the Word Processor.\""), std::string::npos) << t;
  EXPECT_EQ(t.find("run "), std::string::npos) << t;
}

// Unanswered, the question about the usual program keeps it.
TEST_F(LaunchTest, TheQuestionsDefaultUsesTheProgramAtHand) {
  std::string open = FakeProgram("xdg-open");
  ViewScreenPrint();
  std::string t = Transcript();
  EXPECT_NE(t.find(std::string(kAskPaint)), std::string::npos) << t;
  // The transcript marks an answer that nobody gave as the default, which shows that the no was
  // not left over from a script.
  EXPECT_NE(t.find("[Yes/No] -> no (default)"), std::string::npos) << t;
  EXPECT_EQ(t.find("file open"), std::string::npos) << t;
  EXPECT_NE(t.find(plat::RunLine({open, root_.Host("BMP/SCREENDUMP.BMP")})), std::string::npos) << t;
  EXPECT_EQ(t.find("Cannot locate"), std::string::npos) << t;
}

TEST_F(LaunchTest, NoWordProcessorAnywhereSaysCannotLocate) {
  // There is neither an association nor a program on PATH, and the unanswered chooser counts as
  // cancelled, so the command ends in the box.
  OnMenuCommand(CMD_NEW);
  std::string t = Transcript();
  EXPECT_EQ(Count(t, "box \"Cannot locate Word Processor.\""), 1) << t;
  EXPECT_EQ(Count(t, "file open \"Select a Word Processor\""), 1) << t;
  // Save and Open: the box says where the saved document is.
  OpenInWordProcessor(0, "/home/u/view.rtf");
  t = Transcript();
  // The closing quote in the pattern makes the saved path the last thing the box says.
  EXPECT_EQ(Count(t, "box \"Cannot locate Word Processor.\\n\\nThe document was saved as /home/u/view.rtf.\""), 1)
      << t;
}

}  // namespace
