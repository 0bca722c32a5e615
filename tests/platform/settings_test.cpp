// The settings store: a key the user's file does not hold comes from the
// shipped defaults in the data root; a key the user set, even to nothing, wins.
#include <gtest/gtest.h>

#include <string>

#include "platform/settings.h"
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

}  // namespace
