// The data root resolver and atomic writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/files.h"
#include "support/testenv.h"

namespace {

TEST(Resolver, MapsDevicePathsIntoTheRoot) {
  testenv::TempDataRoot root;
  root.Write("VOC/Default/Toolbox.xfr", "x");
  struct Case {
    const char* device;
    const char* host;  // relative to the root
  } cases[] = {
      {"Voc\\default\\TOOLBOX.XFR", "VOC/Default/Toolbox.xfr"},  // existing components, any case
      {"VOC\\\\Default\\Toolbox.xfr", "VOC/Default/Toolbox.xfr"},  // a doubled separator
      {".\\VOC\\Default\\Toolbox.xfr", "VOC/Default/Toolbox.xfr"},
      {"voc\\NEW\\File.txt", "VOC/NEW/File.txt"},                 // new components as written
      {"VOC/Default/Toolbox.xfr", "VOC/Default/Toolbox.xfr"},
  };
  for (const Case& c : cases) {
    auto p = plat::ResolvePath(c.device);
    ASSERT_TRUE(p) << c.device;
    EXPECT_EQ(*p, root.path() + "/" + c.host) << c.device;
  }
}

TEST(Resolver, RefusesPathsThatLeaveTheRoot) {
  testenv::TempDataRoot root;
  for (const char* bad : {"..\\x", "VOC\\..\\..\\etc\\passwd", "\\etc\\passwd", "/etc/passwd", "C:\\x",
                          "c:x", "", "\\", "VOC\\..", "."}) {
    EXPECT_FALSE(plat::ResolvePath(bad)) << bad;
    EXPECT_FALSE(plat::WriteFileAtomic(bad, "x", 1)) << bad;
  }
  EXPECT_FALSE(plat::IsSafeName("a\\b"));
  EXPECT_FALSE(plat::IsSafeName("a/b"));
  EXPECT_FALSE(plat::IsSafeName("c:"));
  EXPECT_FALSE(plat::IsSafeName(".."));
  EXPECT_TRUE(plat::IsSafeName("Notebook 1.txt"));
}

TEST(Resolver, DeviceCharactersBecomeUtf8Names) {
  testenv::TempDataRoot root;
  std::string device = "VOC\\Caf\xE9.txt";
  ASSERT_TRUE(plat::WriteFileAtomic(device, "ok", 2));
  EXPECT_TRUE(root.Exists("VOC/Caf\xC3\xA9.txt"));
  EXPECT_EQ(plat::HostToDeviceName("Caf\xC3\xA9"), "Caf\xE9");
  EXPECT_EQ(plat::DeviceToHostName("\xE9\xFF"), "\xC3\xA9\xC3\xBF");
  EXPECT_TRUE(plat::FileExists("voc\\CAF\xC9.TXT") == false);  // case folding is ASCII only
  EXPECT_TRUE(plat::FileExists("voc\\caf\xE9.txt") || plat::FileExists("VOC\\Caf\xE9.txt"));
}

TEST(AtomicWrite, ReplacesWholeOrLeavesTheOldFile) {
  testenv::TempDataRoot root;
  ASSERT_TRUE(plat::WriteFileAtomic("VOC\\A.BIN", "first", 5));
  EXPECT_EQ(root.Read("VOC/A.BIN"), "first");
  ASSERT_TRUE(plat::WriteFileAtomic("VOC\\A.BIN", "second", 6));
  EXPECT_EQ(root.Read("VOC/A.BIN"), "second");
  // A folder that cannot be written: the write fails and the old file stays.
  ::chmod(root.Host("VOC").c_str(), 0555);
  if (::geteuid() != 0) {  // root may write anywhere
    EXPECT_FALSE(plat::WriteFileAtomic("VOC\\A.BIN", "third", 5));
    EXPECT_EQ(root.Read("VOC/A.BIN"), "second");
  }
  ::chmod(root.Host("VOC").c_str(), 0755);
  // A target that is a folder cannot be replaced; no temporary file is left.
  std::filesystem::create_directories(root.Host("VOC/DIR"));
  EXPECT_FALSE(plat::WriteFileAtomic("VOC\\DIR", "x", 1));
  EXPECT_FALSE(root.Exists("VOC/DIR.tmp~"));
}

TEST(SeedDataRoot, CopiesOnlyWhatIsMissing) {
  testenv::TempDataRoot shipped;
  shipped.Write("SYSTEM/FONT_SM.TRG", "font");
  shipped.Write("VOC/Default/a.txt", "a");
  testenv::TempDataRoot root;  // now the data root
  root.Write("VOC/Default/a.txt", "mine");
  ASSERT_TRUE(plat::SeedDataRoot(shipped.path()));
  EXPECT_EQ(root.Read("SYSTEM/FONT_SM.TRG"), "font");
  EXPECT_EQ(root.Read("VOC/Default/a.txt"), "mine");
}

}  // namespace
