// Every way a run ends closes its transcript with `exit N`, N the exit code:
// a script reading the transcript alone knows how the run ended, a start the
// program refused included.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/mounts.h"
#include "support/runprog.h"
#include "support/testenv.h"

namespace {

// Holds a data root's instance lock as a running program holds it, so that a
// start there is a second one.
class HeldLock {
 public:
  explicit HeldLock(const std::string& root) {
    std::filesystem::create_directories(root);
    fd_ = ::open((root + "/.tessary.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

TEST(ExitLine, EveryEndOfARunClosesItsTranscriptWithTheExitCode) {
  testenv::TempDataRoot scratch;
  scratch.Write("a-file", "not a folder");
  std::filesystem::create_directories(scratch.Host("no-program-data"));
  testenv::TempDataRoot read_only;
  testenv::Mounts mounts;
  const bool can_read_only =
      ::geteuid() == 0 ? mounts.ReadOnly(read_only.path()) : ::chmod(read_only.path().c_str(), 0555) == 0;
  const std::string no_program_data = "TESSARY_SHIPPED_DATA=" + scratch.Host("no-program-data");
  HeldLock other(scratch.Host("in-use"));
  ASSERT_TRUE(other.held());

  struct Case {
    const char* name;
    std::string data;  // the data root
    std::vector<std::string> args, env;
    int code;
    std::string before_exit;  // the line before `exit N` ("" any)
  } cases[] = {
      {"the end of the script", scratch.Host("fresh"), {}, {}, 0, "power off"},
      {"a second start, refused", scratch.Host("in-use"), {}, {}, 0, "raise other"},
      {"a file in the data folder's place", scratch.Host("a-file"), {}, {}, 1, ""},
      {"a data folder that cannot be locked", read_only.path(), {}, {}, 1, ""},
      {"a broken install", scratch.Host("broken"), {}, {no_program_data}, 1, ""},
      {"a screen smaller than the device", scratch.Host("small"), {"--screen", "799x600"}, {}, 1, ""},
  };
#ifdef TESSARY_HAVE_QT
  const std::vector<bool> hosts = {true, false};  // and the Qt window, offscreen
#else
  const std::vector<bool> hosts = {true};
#endif
  for (const Case& c : cases) {
    if (c.data == read_only.path() && !can_read_only) continue;  // no folder can be made read-only here
    for (bool headless : hosts) {
      if (!headless && !c.args.empty()) continue;  // the pretended desktop's size is headless only
      SCOPED_TRACE(std::string(c.name) + (headless ? ", headless" : ", Qt window"));
      std::vector<std::string> env = c.env;
      env.push_back("QT_QPA_PLATFORM=offscreen");
      auto r = testenv::RunTessary(c.data, "quit\n", c.args, headless, env);
      EXPECT_EQ(r.exit_code, c.code) << r.transcript << r.stderr_text;
      ASSERT_FALSE(r.transcript.empty()) << r.stderr_text;
      const std::vector<std::string> lines = r.Lines("");
      EXPECT_EQ(lines.back(), "exit " + std::to_string(c.code)) << r.transcript;
      EXPECT_EQ(r.Lines("exit ").size(), 1u) << r.transcript;
      if (!c.before_exit.empty() && lines.size() >= 2) {
        EXPECT_EQ(lines[lines.size() - 2], c.before_exit) << r.transcript;
      }
    }
  }
  ::chmod(read_only.path().c_str(), 0755);
}

}  // namespace
