// Other programs: found on PATH only as executable files, %VAR% expansion,
// a start that hands every argument over as it is (no shell between), and
// the word of a program that ends at once with an error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/programs.h"
#include "support/testenv.h"

namespace {

TEST(Programs, FindOnPathTakesOnlyExecutableFilesInAbsoluteFolders) {
  testenv::TempDataRoot root;
  root.Write("a/tool", "#!/bin/sh\n");
  root.Write("b/tool", "#!/bin/sh\n");
  ::chmod(root.Host("b/tool").c_str(), 0755);
  root.Write("c/tool/x", "");  // a folder of that name
  const char* old = std::getenv("PATH");
  std::string keep = old ? old : "";
  ::setenv("PATH", ("relative::" + root.Host("c") + ":" + root.Host("a") + ":" + root.Host("b")).c_str(), 1);
  EXPECT_EQ(plat::FindOnPath("tool"), root.Host("b/tool"));
  EXPECT_EQ(plat::FindOnPath("b/tool"), "");
  EXPECT_EQ(plat::FindOnPath("missing"), "");
  ::setenv("PATH", keep.c_str(), 1);
}

TEST(Programs, ExpandEnvironment) {
  ::setenv("TESSARY_X", "/opt/x", 1);
  ::unsetenv("TESSARY_UNSET");
  const std::pair<const char*, const char*> cases[] = {
      {"%TESSARY_X%/bin/p", "/opt/x/bin/p"}, {"%TESSARY_UNSET%/p", "/p"}, {"100%", "100%"},
      {"a %% b", "a %% b"},                  {"%TESSARY_X", "%TESSARY_X"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(plat::ExpandEnvironment(in), out) << in;
}

TEST(Programs, ArgumentsArriveWholeWithoutAShell) {
  testenv::TempDataRoot root;
  // The program writes each argument on a line of its own.
  root.Write("echoargs", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.out\"\n");
  std::string prog = root.Host("echoargs");
  ::chmod(prog.c_str(), 0755);
  const std::string args[] = {"two words", "$(touch " + root.Host("owned") + ")", "; rm -rf x", "\"q\" 'q'",
                              "-dash"};
  std::vector<std::string> argv = {prog};
  argv.insert(argv.end(), std::begin(args), std::end(args));
  ASSERT_GT(plat::SpawnProgram(argv), 0);
  // The program runs by itself: wait for what it wrote.
  std::string out;
  for (int i = 0; i < 500 && out.size() < 40; i++) {
    ::usleep(10000);
    std::ifstream in(prog + ".out");
    std::stringstream ss;
    ss << in.rdbuf();
    out = ss.str();
  }
  std::string want;
  for (const std::string& a : args) want += a + "\n";
  EXPECT_EQ(out, want);
  EXPECT_FALSE(root.Exists("owned"));
  EXPECT_EQ(plat::SpawnProgram({root.Host("nothing")}), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(plat::RunLine({"/p q", "a\"b"}), "run \"/p q\" \"a\\\"b\"");
}

// Told: an error end while the program is watched (an exit code other than 0,
// a signal), also one seconds after the start. Not told: a good end.
TEST(Programs, AnErrorEndWhileWatchedIsToldAndNothingElse) {
  const struct {
    const char* name;
    const char* body;  // ends by touching $0.done first
    const char* told;  // "" not told
  } cases[] = {
      {"exit 3", "touch \"$0.done\"; exit 3", "exit code 3"},
      {"killed", "touch \"$0.done\"; kill -9 $$", "signal 9 (Killed)"},
      {"exit 0", "touch \"$0.done\"; exit 0", ""},
      {"an error after a few seconds", "sleep 2.5; touch \"$0.done\"; exit 1", "exit code 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    root.Write("prog", std::string("#!/bin/sh\n") + c.body + "\n");
    std::string prog = root.Host("prog");
    ::chmod(prog.c_str(), 0755);
    // Shared with the watching thread, which may outlive a wrong wait here.
    struct Told {
      std::mutex m;
      std::condition_variable cv;
      std::string how;
    };
    auto told = std::make_shared<Told>();
    ASSERT_GT(plat::SpawnProgram({prog},
                                 [told](int status) {
                                   std::lock_guard<std::mutex> l(told->m);
                                   told->how = plat::EndInWords(status);
                                   told->cv.notify_all();
                                 }),
              0);
    for (int i = 0; i < 500 && !root.Exists("prog.done"); i++) ::usleep(10000);
    ASSERT_TRUE(root.Exists("prog.done"));
    std::unique_lock<std::mutex> l(told->m);
    told->cv.wait_for(l, std::chrono::milliseconds(*c.told ? 5000 : 300), [&] { return !told->how.empty(); });
    EXPECT_EQ(told->how, c.told);
  }
}

}  // namespace
