// One program a data root: the lock, and the socket through which a second
// start brings the first forward, reachable by the account only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/instance.h"
#include "support/testenv.h"

namespace {

namespace fs = std::filesystem;

std::atomic<int> raises{0};
void CountRaise() { raises++; }

// Asks at the socket as a second start does; the connect's errno (0 when it
// connected).
int AskAt(const std::string& socket_path) {
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, socket_path.c_str(), sizeof a.sun_path - 1);
  int error = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
  if (error == 0) {
    ssize_t w = ::send(s, "raise", 5, MSG_NOSIGNAL);
    (void)w;
  }
  ::close(s);
  return error;
}

// The raises counted reach want within a few seconds.
bool RaisesReach(int want) {
  for (int i = 0; i < 300 && raises.load() < want; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return raises.load() == want;
}

// Whether this process holds an abstract socket (a name outside the file
// system, which any account could reach).
bool HoldsAnAbstractSocket() {
  std::set<std::string> own;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (target.rfind("socket:[", 0) == 0) own.insert(target.substr(8, target.size() - 9));
  }
  std::ifstream in("/proc/net/unix");
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, path;
    fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path;
    if (!path.empty() && path[0] == '@' && own.count(inode)) return true;
  }
  return false;
}

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    raises = 0;
    plat::SetRaiseAskedHook(CountRaise);
  }
  void TearDown() override {
    plat::ReleaseInstance();
    plat::SetRaiseAskedHook(nullptr);
  }
};

// The first start listens at a socket file in the data root, owner only, and
// no abstract socket; a second start's request brings it forward; at the end
// the file is gone. A root whose path is too long for a socket address, and a
// socket file that a killed program left, work the same.
TEST_F(InstanceTest, TheSocketIsAPrivateFileOfTheDataRootRemovedAtTheEnd) {
  testenv::TempDataRoot scratch;
  struct Case {
    const char* name;
    std::string root;
    bool stale;
  } cases[] = {
      {"a plain root", scratch.Host("root"), false},
      {"a root with a long path", scratch.Host(std::string(120, 'r') + "/" + std::string(60, 'o')), false},
      {"a socket file left by a killed program", scratch.Host("killed"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    raises = 0;
    ASSERT_TRUE(plat::MakePrivateFolders(c.root));
    const std::string socket_path = c.root + "/.tessary.socket";
    if (c.stale) {
      int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strncpy(a.sun_path, socket_path.c_str(), sizeof a.sun_path - 1);
      ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ::close(s);  // no one listens there any more
    }
    ASSERT_EQ(plat::ClaimInstance(c.root), plat::InstanceResult::First);
    struct stat st;
    ASSERT_EQ(::lstat(socket_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_FALSE(HoldsAnAbstractSocket());
    if (socket_path.size() < sizeof(sockaddr_un{}.sun_path)) {
      EXPECT_EQ(AskAt(socket_path), 0);
    } else {
      // Reached as a second start reaches it, through the root's folder.
      const int folder = ::open(c.root.c_str(), O_PATH | O_DIRECTORY);
      EXPECT_EQ(AskAt("/proc/self/fd/" + std::to_string(folder) + "/.tessary.socket"), 0);
      ::close(folder);
    }
    EXPECT_TRUE(RaisesReach(1)) << raises.load();
    plat::ReleaseInstance();
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path))) << "left behind";
  }
}

// Another account reaches neither the socket of a private root nor, when the
// root is open to it, the socket file (owner only); and were the file opened
// to it, its request would not bring the window forward.
TEST_F(InstanceTest, AnotherAccountCannotBringTheWindowForward) {
  if (::geteuid() != 0) GTEST_SKIP() << "another account is reached only as root here";
  testenv::TempDataRoot scratch;
  const std::string root = scratch.Host("root"), socket_path = root + "/.tessary.socket";
  ASSERT_TRUE(plat::MakePrivateFolders(root));
  ASSERT_EQ(plat::ClaimInstance(root), plat::InstanceResult::First);
  // The account nobody asks; the child's exit code is its connect's errno.
  auto as_nobody = [&] {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(200);
      ::_exit(AskAt(socket_path));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(as_nobody(), EACCES) << "the private root";
  fs::permissions(scratch.path(), fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(as_nobody(), EACCES) << "the socket file, owner only";
  ASSERT_EQ(::chmod(socket_path.c_str(), 0666), 0);
  EXPECT_EQ(as_nobody(), 0) << "connected";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(raises.load(), 0) << "a request of another account";
  EXPECT_EQ(AskAt(socket_path), 0);
  EXPECT_TRUE(RaisesReach(1)) << "this account's";
}

}  // namespace
