// The whole program under the user's own language and names: the calculator
// in the Qt window under a comma locale, and the device's boxes naming files
// whose names hold letters of other languages.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/runprog.h"
#include "support/testenv.h"

namespace {

// A tap on the middle of the 5 x 9 key or menu cell at row, col.
std::string Tap(int row, int col) {
  return "tap " + std::to_string(col * 88 + 45) + " " + std::to_string(row * 91 + 187) + "\nwait 150\n";
}

bool bLocaleInstalled(const char* name) {
  locale_t l = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (!l) return false;
  ::freelocale(l);
  return true;
}

// 2.5 + 1 = on the calculator from the toolbox: the result is 3.5, shown and
// spoken, whatever language the desktop is set to.
TEST(Locale, TheCalculatorInTheWindowReadsAPointUnderEveryLanguage) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  const std::string script = "wait 300\nkey F9\nwait 400\n" + Tap(0, 6) + "wait 300\n" + Tap(2, 2) + Tap(3, 3) +
                             Tap(1, 2) + Tap(3, 4) + Tap(2, 1) + Tap(3, 5) + "wait 10000\nquit\n";
  for (const char* lang : {"de_DE.UTF-8", "fr_FR.UTF-8", "C"}) {
    SCOPED_TRACE(lang);
    ASSERT_TRUE(bLocaleInstalled(lang)) << lang << " is not installed (./dev deps installs locales-all)";
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), script, {}, /*headless=*/false,
                                 {"QT_QPA_PLATFORM=offscreen", std::string("LANG=") + lang,
                                  std::string("LC_ALL=") + lang, "LANGUAGE"});
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_TRUE(r.Has("lcd 1 \"                      2.5\"")) << r.transcript;
    EXPECT_TRUE(r.Has("lcd 1 \"                      3.5\"")) << r.transcript;
    std::vector<std::string> spoken = r.Lines("speak ");
    ASSERT_FALSE(spoken.empty()) << r.transcript;
    EXPECT_EQ(spoken.back(), "speak \"3.5\"") << r.transcript;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  }
}

// A box of the device that names a file the user chose shows its name in the
// device's characters: a letter the code page has as itself (ü is the
// device's 130), one it lacks as "?". The transcript gives the device's bytes.
TEST(Locale, TheDevicesBoxesNameHostFilesInTheDevicesCharacters) {
  const std::string kTransferMenu = "wait 300\nkey F9\nwait 500\ntap 221 369\nwait 400\n";  // TOOLS, TRANSFER MEMORY
  const std::string kLoadDevice = "tap 134 190\nwait 400\n", kOk = "tap 750 554\nwait 400\n";
  struct Case {
    const char* name;
    std::string file;   // the host's name, UTF-8
    std::string shown;  // as the device's box shows it
  } cases[] = {
      {"German", "Sicherung f\u00FCr Lea.xfr", "Sicherung f\x82r Lea.xfr"},
      {"Polish", "\u0141ucja kopia.xfr", "?ucja kopia.xfr"},
      {"Cyrillic", "\u041B\u0435\u044F \u0434\u0430\u043D\u043D\u044B\u0435.xfr", "??? ??????.xfr"},
      {"French, with a degree sign", "\u00C9t\u00E9 20\u00B0.xfr", "\xC9t\xE9 20\x83.xfr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    root.Write(c.file, "Dear Sam, this is a letter, not a transfer file.\r\n");
    // A folder of the same name, chosen by mistake, cannot be opened.
    root.Write("folder/" + c.file + "/keep", "");
    const std::string folder = root.Host("folder/" + c.file);
    auto r = testenv::RunTessary(root.path(), kTransferMenu + "answer file " + root.Host(c.file) + "\n" +
                                                  kLoadDevice + "wait 1000\nanswer file " + folder + "\n" +
                                                  kLoadDevice + "wait 1000\n" + kOk + "quit\n");
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_TRUE(r.Has("box " + plat::Quote(c.shown + " is not a transfer file. Nothing was loaded.") +
                      " [OK] -> ok (default)"))
        << r.transcript;
    // The path of what cannot be opened, shortened to fit the box.
    std::vector<std::string> open_error = r.Lines("box \"Error opening file ");
    ASSERT_EQ(open_error.size(), 1u) << r.transcript;
    const std::string quoted = plat::Quote(c.shown);
    EXPECT_NE(open_error[0].find(quoted.substr(1, quoted.size() - 2)), std::string::npos) << open_error[0];
    for (const std::string& box : r.Lines("box "))
      for (const char* utf8_lead : {"\\xC3", "\\xC5", "\\xD0", "\\xD1"})
        EXPECT_EQ(box.find(utf8_lead), std::string::npos) << "UTF-8 drawn as the code page's: " << box;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  }
}

}  // namespace
