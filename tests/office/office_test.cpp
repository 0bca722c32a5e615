// Saved vocabulary views read back by another program: LibreOffice turns the
// RTF into text (the words, escapes undone) and into ODT (one picture for each
// key, in rows of nine, then one for each key's details). Skipped where
// soffice is not installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/runprog.h"
#include "support/testenv.h"
#include "support/vocview.h"

namespace {

bool HaveSoffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// Runs a program with its arguments (no shell) and waits for it.
int RunProgram(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp(a[0], a.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Convert(const testenv::TempDataRoot& root, const std::string& file, const std::string& to) {
  return RunProgram({"soffice", "--headless", "-env:UserInstallation=file://" + root.Host("lo-profile"), "--convert-to",
                     to, "--outdir", root.Host("out"), root.Host(file)}) == 0;
}

// The number of pictures in each paragraph of the ODT's content that has any.
std::vector<int> FramesPerParagraph(const std::string& xml) {
  std::vector<int> rows;
  for (size_t p = xml.find("<text:p"); p != std::string::npos;) {
    size_t next = xml.find("<text:p", p + 1);
    std::string para = xml.substr(p, next == std::string::npos ? std::string::npos : next - p);
    int n = 0;
    for (size_t f = 0; (f = para.find("<draw:frame", f)) != std::string::npos; f++) n++;
    if (n) rows.push_back(n);
    p = next;
  }
  return rows;
}

TEST(Office, TheSavedViewOpensWithItsWordsAndPictures) {
  if (!HaveSoffice() || std::system("command -v unzip >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "soffice (libreoffice-writer-nogui) or unzip is not installed";
  testenv::TempDataRoot root;
  testenv::WriteViewArea(root, {{{0x10, "Said {first} \\par at home; caf\xE9"}}, {{0, "apple"}}});
  auto r = testenv::RunTessary(root.path(),
                               "wait 300\nmenu 32722\nanswer file " + root.Host("view.rtf") + "\nmenu 32702\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  ASSERT_TRUE(Convert(root, "view.rtf", "txt:Text (encoded):UTF8"));
  std::string text = root.Read("out/view.txt");
  EXPECT_NE(text.find("Area 1 - Core Key Assignment Information"), std::string::npos) << text.substr(0, 300);
  EXPECT_NE(text.find("Rationale:Said {first} \\par at home; caf\xC3\xA9"), std::string::npos) << text.substr(0, 900);
  EXPECT_NE(text.find("Icon File:APPLE.DZC"), std::string::npos);
  EXPECT_NE(text.find("Location:(R5C9)"), std::string::npos);

  ASSERT_TRUE(Convert(root, "view.rtf", "odt"));
  ASSERT_EQ(RunProgram({"unzip", "-o", "-q", root.Host("out/view.odt"), "content.xml", "-d", root.Host("out")}), 0);
  std::string xml = root.Read("out/content.xml");
  std::vector<int> rows = FramesPerParagraph(xml);
  std::vector<int> want = {9, 9, 9, 9};
  want.insert(want.end(), 36, 1);
  EXPECT_EQ(rows, want);
  EXPECT_NE(xml.find("text:anchor-type=\"as-char\""), std::string::npos);
}

}  // namespace
