// The whole program, headless: what a family keeps in the device is the
// account's own. The data root a start makes is 0700 and everything the
// program makes in it is private (folders 0700, files 0600), whatever the
// process's umask does meanwhile. The data root and the preferences follow
// the account's home folder when HOME is unset, relative XDG folders are
// ignored, and a relative --data is made absolute, so the paths handed to
// other programs and kept as recent files are absolute.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/devicetaps.h"
#include "support/mounts.h"
#include "support/runprog.h"
#include "support/testenv.h"

namespace {

namespace fs = std::filesystem;

unsigned Mode(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The folder dir and every entry below it that is not private (a folder
// 0700, a file 0600), one "path mode" line each; "" when all are.
std::string NotPrivate(const std::string& dir) {
  std::string out;
  auto check = [&](const fs::path& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    const unsigned want = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if ((st.st_mode & 07777) == want) return;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
    out += (p == dir ? std::string(".") : fs::relative(p, dir).string()) + " " + mode + "\n";
  };
  check(dir);
  for (const auto& e : fs::recursive_directory_iterator(dir)) check(e.path());
  return out;
}

// Runs in a working folder of the test's, and goes back after.
class InFolder {
 public:
  explicit InFolder(const std::string& dir) : before_(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

// A capture (written into the data root, handed to the graphics program, kept
// as the recent capture), the entire device saved into the root, then the
// save at power-off.
std::string WritingScript(const std::string& xfr) {
  return "wait 300\nctrl G\nwait 200\n" + testenv::kToolbox + "wait 200\n" + testenv::MenuCell(2, 2) +
         "answer file " + xfr + "\n" + testenv::MenuWideKey(1, 0) + "wait 1500\n" + testenv::MenuCell(4, 8) + "quit\n";
}

TEST(PrivateFiles, TheDataRootAndEverythingInItAreTheAccountsOwnWhateverTheUmaskDoes) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
  } cases[] = {
      {"as started", {}},
      {"a thread flipping the umask all the while",
       {std::string("LD_PRELOAD=") + UMASK_FLIPPER,
        // A preloaded library comes before the sanitizer's runtime.
        std::string("ASAN_OPTIONS=verify_asan_link_order=0:") + (std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot base;
    const std::string root = base.Host("family/tessary");  // neither folder is there yet
    std::vector<std::string> env = c.env;
    env.push_back(testenv::kShippedData);
    // Two starts: the first start seeds the root and writes; the second reads
    // it back and writes again.
    for (int start = 0; start < 2; start++) {
      auto r = testenv::RunTessary(root, WritingScript(root + "/all.xfr"), {}, true, env);
      ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
      EXPECT_FALSE(r.Contains("error ")) << r.transcript;
      EXPECT_TRUE(r.Has("box \"Memory Transfer Complete.\" [OK] -> ok (default)")) << r.transcript;
    }
    ASSERT_TRUE(fs::exists(root + "/BMP/SCREENDUMP.BMP"));
    ASSERT_TRUE(fs::exists(root + "/all.xfr"));
    ASSERT_TRUE(fs::exists(root + "/VOC/STATUS.1"));
    EXPECT_EQ(NotPrivate(root), "");
  }
}

// The preferences of a run, kept in its configuration folder.
std::string Preferences(const std::string& config) {
  return testenv::ReadFileTree(config + "/tessary")["settings.ini"];
}

TEST(PrivateFiles, WithoutHomeOrWithRelativeFoldersTheAccountsHomeIsUsed) {
  testenv::TempDataRoot work;
  InFolder here(work.path());
  const std::string home = work.Host("home"), capture = "\nctrl G\nwait 300\nquit\n";
  fs::create_directories(home);
  // XDG_DATA_HOME relative: the data root below HOME, nothing made in the
  // working folder.
  {
    auto r = testenv::RunTessary("", "wait 300" + capture, {}, true,
                                 {"HOME=" + home, "XDG_DATA_HOME=data", "TESSARY_DATA"});
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_TRUE(fs::exists(home + "/.local/share/tessary/BMP/SCREENDUMP.BMP")) << r.transcript;
    EXPECT_FALSE(fs::exists(work.Host("data/tessary")));
    EXPECT_EQ(Mode(home + "/.local/share/tessary"), 0700u);
    EXPECT_EQ(Mode(home + "/.local"), 0700u) << "made for the root";
  }
  // XDG_CONFIG_HOME relative: the preferences below HOME, owner only.
  {
    auto r = testenv::RunTessary(work.Host("root"), "wait 300" + capture, {}, true,
                                 {"HOME=" + home, "XDG_CONFIG_HOME=config"});
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_NE(Preferences(home + "/.config").find("recent\\\\BMPfile=" + work.Host("root/BMP/SCREENDUMP.BMP")),
              std::string::npos)
        << r.transcript;
    EXPECT_FALSE(fs::exists(work.Host("config/tessary")));  // (the sound server's client makes its own)
    EXPECT_EQ(Mode(home + "/.config/tessary"), 0700u);
    EXPECT_EQ(Mode(home + "/.config/tessary/settings.ini"), 0600u);
  }
  // A relative --data: the root in the working folder, and every path the
  // program hands on or keeps is absolute.
  {
    const std::string config = work.Host("desk");
    auto r = testenv::RunTessary("rel/data", "wait 300" + capture, {}, true, {"XDG_CONFIG_HOME=" + config});
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    const std::string file = work.Host("rel/data/BMP/SCREENDUMP.BMP");
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(r.Lines("run ").size(), 1u) << r.transcript;
    EXPECT_NE(r.transcript.find(" \"" + file + "\"\n"), std::string::npos) << r.transcript;
    EXPECT_NE(Preferences(config).find("recent\\\\BMPfile=" + file + "\n"), std::string::npos)
        << Preferences(config);
  }
  // HOME unset: the home folder of the account's entry, mounted over for the
  // test so that nothing of the real one is touched.
  {
    struct passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const std::string account_home = pw->pw_dir;
    testenv::Mounts mounts;
    if (account_home.empty() || account_home == "/" || !fs::is_directory(account_home) ||
        !mounts.Tmpfs(account_home, "64m"))
      GTEST_SKIP() << "the account's home folder cannot be mounted over here";
    auto r = testenv::RunTessary("", "wait 300" + capture, {}, true, {"HOME", "XDG_DATA_HOME", "TESSARY_DATA"});
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_TRUE(fs::exists(account_home + "/.local/share/tessary/BMP/SCREENDUMP.BMP")) << r.transcript;
    EXPECT_FALSE(fs::exists(work.Host(".local")));
    EXPECT_EQ(Mode(account_home + "/.local/share/tessary"), 0700u);
  }
}

}  // namespace
