// The settings store: a key the user's file does not hold comes from the
// shipped defaults in the data root; a key the user set, even to nothing, wins.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/settings.h"
#include "support/child.h"
#include "support/testenv.h"

namespace {

TEST(Settings, UnsetKeysFallBackToTheShippedDefaults) {
  testenv::TempDataRoot root;
  root.Write("SYSTEM/DEFAULTS.INI", "# a comment line\nDebug\\\\Password=zenk\nA\\\\B=shipped\n");
  plat::SetSettingsFile(root.Host("user/settings.ini"));
  struct Case {
    const char* user;  // the user's file
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"", "Debug\\Password", true, "zenk"},
      {"Debug\\\\Password=open sesame\n", "Debug\\Password", true, "open sesame"},
      {"Debug\\\\Password=\n", "Debug\\Password", true, ""},
      {"Debug\\\\Password=x\n", "A\\B", true, "shipped"},
      {"", "Not\\There", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + c.key);
    root.Write("user/settings.ini", c.user);
    std::string value;
    EXPECT_EQ(plat::GetSetting(c.key, value), c.found);
    EXPECT_EQ(value, c.value);
  }
  // Setting a key writes the user's file only.
  ASSERT_TRUE(plat::SetSetting("A\\B", "mine"));
  std::string value;
  EXPECT_TRUE(plat::GetSetting("A\\B", value));
  EXPECT_EQ(value, "mine");
  EXPECT_NE(root.Read("SYSTEM/DEFAULTS.INI").find("A\\\\B=shipped"), std::string::npos);
  plat::SetSettingsFile("");
}

// A read of the files that fails after they were read whole, once or from
// then on: each lookup gives what the files held, not the defaults, and a
// change is refused while the user's file cannot be read, which keeps it.
TEST(Settings, AReadThatFailsAfterAWholeOneGivesWhatTheFilesHeld) {
  for (const char* stays : {"", "all"}) {
    SCOPED_TRACE(*stays ? "every later read fails" : "one read fails");
    testenv::TempDataRoot root;
    root.Write("SYSTEM/DEFAULTS.INI", "A\\\\B=shipped\nC=shipped\n");
    root.Write("user/settings.ini", "A\\\\B=mine\n");
    const std::string calls = root.path() + "-calls";
    EXPECT_EQ(testenv::InChild(root,
                               [&] {
                                 std::string wrong;
                                 auto expect = [&](bool ok, const std::string& what) {
                                   if (!ok) wrong += what + "; ";
                                 };
                                 auto get = [](const char* key) {
                                   std::string value;
                                   return plat::GetSetting(key, value) ? value : "(none)";
                                 };
                                 plat::SetSettingsFile(root.Host("user/settings.ini"));
                                 ::setenv("TESSARY_TEST_FILE_CALLS", calls.c_str(), 1);
                                 expect(get("A\\B") == "mine" && get("C") == "shipped", "the first reads");
                                 std::ifstream log(calls);
                                 long n = 0;
                                 for (std::string line; std::getline(log, line);) n++;
                                 // The next call opens the user's file to read it.
                                 ::setenv("TESSARY_TEST_FILE_FAIL", std::to_string(n + 1).c_str(), 1);
                                 ::setenv("TESSARY_TEST_FILE_FAIL_STAYS", stays, 1);
                                 const std::string a = get("A\\B"), c = get("C");
                                 expect(a == "mine", "A\\B after the failed read: " + a);
                                 expect(c == "shipped", "C after the failed read: " + c);
                                 errno = 0;
                                 const bool set = plat::SetSetting("A\\B", "new");
                                 if (*stays) {
                                   expect(!set && errno == EIO, "a change refused with EIO");
                                   expect(plat::SettingsReadError() == EIO, "the read error told");
                                 } else {
                                   expect(set && get("A\\B") == "new", "a change once the file reads again");
                                 }
                                 return wrong;
                               }),
              "");
    EXPECT_EQ(root.Read("user/settings.ini"), *stays ? "A\\\\B=mine\n" : "A\\\\B=new\n");
  }
}

}  // namespace
