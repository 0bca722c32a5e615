// The whole program, headless, among files that another program or account
// put in its way: a link or a named pipe at the temporary name of each save
// (the status at power off, the preferences, a notebook loaded from disk, a
// backup in a folder others can write), a transfer file of one record
// repeated for 1.5 GB under a 1 GiB address-space limit, a chosen file at a
// path of 1,100 bytes, peers at the instance socket that never send. Every run ends by itself; no file a link names is
// written; a save is done or refused and told.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/devicetaps.h"
#include "support/limited.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "support/xfrrecords.h"

namespace {

namespace fs = std::filesystem;

const std::string kOk = "box \"Memory Transfer Complete.\" [OK] -> ok (default)";
// TOOLS, TRANSFER MEMORY MENU; its Load and Save Entire Device Contents; OK.
const std::string kTransferMenu = "wait 300\n" + testenv::ToolboxKey(2, 2);
const std::string kLoadDevice = testenv::MenuWideKey(0, 0), kSaveDevice = testenv::MenuWideKey(1, 0);
const std::string kMenuOk = testenv::MenuCell(4, 8);
// Icon 4 of the notebook area, as the device goes on, from the toolbox page
// (GOTO-PICTOLEX, then the key).
const std::string kSpeakIconFour = testenv::Tap(0, 0) + "tap 397 278\nwait 1000\n";
const std::string kDiarySpoken = "speak \"Dear diary.\"";

// Load Notebook From Disk of the host file at path, named "diary".
std::string LoadNotebookFrom(const std::string& path) {
  return "wait 300\nkey F7\nwait 300\nanswer file " + path + "\n" + testenv::TapKey(2, 3, 9) +
         "type diary\nkey Enter\nwait 500\n";
}

std::string SaveDeviceTo(const std::string& path) {
  return kTransferMenu + "answer file " + path + "\n" + kSaveDevice + "wait 1500\n" + kMenuOk;
}

std::string LoadDeviceFrom(const std::string& path) {
  return kTransferMenu + "answer file " + path + "\n" + kLoadDevice + "wait 2500\n" + kMenuOk;
}

enum class Plant { kLink, kPipe };

// A file of the user's elsewhere that a planted link names, as it was.
struct Victim {
  std::string path;
  const std::string bytes = "the user's own words\n";
  explicit Victim(const std::string& p) : path(p) {
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), 0644);
  }
  void ExpectUntouched() const {
    std::ifstream in(path, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(now, bytes) << "the file the link names is not written";
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "nor its mode changed";
  }
};

void PlantAt(const std::string& host, Plant what, const Victim& victim) {
  fs::create_directories(fs::path(host).parent_path());
  if (what == Plant::kLink)
    fs::create_symlink(victim.path, host);
  else
    ASSERT_EQ(::mkfifo(host.c_str(), 0666), 0);
}

bool IsRegularFile(const std::string& host) {
  struct stat st;
  return ::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each save's temporary file (NAME.tmp~ beside NAME) with a link to a file of
// the user's or a named pipe put there before the run, and a link put at the
// backup's own name: the run ends by itself, the linked file is as it was,
// the save is done (its file whole and regular, nothing left at the
// temporary name) and no box says otherwise.
TEST(PlantedFiles, ASaveNeverWritesThroughALinkNorWaitsOnAPipeAtItsTemporaryName) {
  struct Case {
    const char* name;
    const char* planted;  // below the run's data root
    const char* target;
    std::function<void(testenv::TempDataRoot&)> before;  // the device's files before the run
    std::function<std::string(testenv::TempDataRoot&)> script;
    std::function<void(testenv::TempDataRoot&, const testenv::RunResult&)> saved;
  };
  // A backup into a folder that any account can write, as /tmp.
  const auto kSharedFolder = [](testenv::TempDataRoot& root) {
    fs::create_directories(root.Host("shared"));
    ::chmod(root.Host("shared").c_str(), 01777);
  };
  const auto kSaveBackup = [](testenv::TempDataRoot& root) {
    return SaveDeviceTo(root.Host("shared/chosen.xfr")) + "quit\n";
  };
  const auto kBackupSaved = [](testenv::TempDataRoot& root, const testenv::RunResult& r) {
    EXPECT_TRUE(r.Has(kOk)) << r.transcript;
    EXPECT_EQ(root.Read("shared/chosen.xfr").substr(0, 16), "v333 6 TESSARY\r\n");
  };
  const Case cases[] = {
      {"the status at power off", "VOC/STATUS.1.tmp~", "VOC/STATUS.1", [](testenv::TempDataRoot&) {},
       [](testenv::TempDataRoot&) { return std::string("wait 300\nquit\n"); },
       [](testenv::TempDataRoot& root, const testenv::RunResult&) {
         EXPECT_GE(root.Read("VOC/STATUS.1").size(), 128u) << "a whole status record";
       }},
      {"the preferences", "config/tessary/settings.ini.tmp~", "config/tessary/settings.ini",
       [](testenv::TempDataRoot&) {},
       // The welcome dialog turned from the menu bar.
       [](testenv::TempDataRoot&) { return std::string("wait 300\nmenu 32737\nwait 300\nquit\n"); },
       [](testenv::TempDataRoot& root, const testenv::RunResult&) {
         EXPECT_FALSE(root.Read("config/tessary/settings.ini").empty());
       }},
      {"a notebook loaded from disk", "Notebooks/1/diary.txt.tmp~", "Notebooks/1/diary.txt",
       [](testenv::TempDataRoot& root) {
         testenv::WriteNotebookArea();
         root.Write("disk/diary.txt", "from the disk ");
       },
       [](testenv::TempDataRoot& root) { return LoadNotebookFrom(root.Host("disk/diary.txt")) + "quit\n"; },
       [](testenv::TempDataRoot& root, const testenv::RunResult& r) {
         EXPECT_TRUE(r.Has(kOk)) << r.transcript;
         EXPECT_EQ(root.Read("Notebooks/1/diary.txt"), "from the disk ");
       }},
      {"a backup in a folder others can write", "shared/chosen.xfr.tmp~", "shared/chosen.xfr", kSharedFolder,
       kSaveBackup, kBackupSaved},
      {"a backup whose own name is a link", "shared/chosen.xfr", "shared/chosen.xfr", kSharedFolder, kSaveBackup,
       kBackupSaved},
  };
  for (const Case& c : cases) {
    for (Plant what : {Plant::kLink, Plant::kPipe}) {
      const bool own_name = std::strcmp(c.planted, c.target) == 0;
      if (own_name && what == Plant::kPipe) continue;  // a pipe at the backup's name is refused before any write
      SCOPED_TRACE(std::string(c.name) + (what == Plant::kLink ? ", a link" : ", a named pipe"));
      testenv::TempDataRoot outside;
      const Victim victim(outside.Host("victim.txt"));
      testenv::TempDataRoot root;
      c.before(root);
      PlantAt(root.Host(c.planted), what, victim);
      const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + root.Host("config")};
      fs::create_directories(root.Host("config/tessary"));
      const testenv::RunResult r = testenv::RunTessary(root.path(), c.script(root), {}, true, env);
      EXPECT_EQ(r.exit_code, 0) << "ends by itself\n" << r.transcript << r.stderr_text;
      EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
      for (const std::string& box : r.Lines("box ")) EXPECT_EQ(box.find("Could not"), std::string::npos) << box;
      victim.ExpectUntouched();
      EXPECT_TRUE(IsRegularFile(root.Host(c.target))) << "the saved file is a file of its own";
      if (!own_name) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(root.Host(c.planted)))) << "nothing left at " << c.planted;
      }
      c.saved(root, r);
    }
  }
}

// A folder at a backup's temporary name cannot be cleared: the save is
// refused and told, the old backup stays whole, the folder is kept.
TEST(PlantedFiles, AFolderAtABackupsTemporaryNameRefusesTheSaveAndSaysSo) {
  testenv::TempDataRoot root;
  root.Write("shared/chosen.xfr", "the last backup\n");
  fs::create_directories(root.Host("shared/chosen.xfr.tmp~"));
  const testenv::RunResult r =
      testenv::RunTessary(root.path(), SaveDeviceTo(root.Host("shared/chosen.xfr")) + "quit\n");
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
  EXPECT_FALSE(r.Has(kOk)) << r.transcript;
  const std::vector<std::string> boxes = r.Lines("box ");
  ASSERT_EQ(boxes.size(), 1u) << r.transcript;
  EXPECT_EQ(boxes[0], "box \"Error opening file " + root.Host("shared/chosen.xfr") + ".\" [OK] -> ok (default)");
  EXPECT_EQ(root.Read("shared/chosen.xfr"), "the last backup\n");
  EXPECT_TRUE(fs::is_directory(root.Host("shared/chosen.xfr.tmp~")));
}

// Writes an entire-device transfer file of one good record repeated until it
// holds at least size bytes, then its end line, in large buffered writes.
void WriteRepeatedRecordFile(const std::string& path, const std::string& record, uint64_t size) {
  std::string block;
  while (block.size() + record.size() <= (4u << 20)) block += record;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::string head = xfrfile::kDeviceHeader;
  uint64_t written = head.size();
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  for (; ok && written < size; written += block.size())
    ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
  ok = ok && std::fwrite(xfrfile::kEnd.data(), 1, xfrfile::kEnd.size(), f) == xfrfile::kEnd.size();
  ASSERT_EQ(std::fclose(f), 0);
  ASSERT_TRUE(ok);
}

// A transfer file of one spelling record ("ABC spells hello") repeated for
// 1.5 GB, loaded as the entire device's contents under a 1 GiB address-space
// limit: the load stops once its records pass what the device can hold, says
// so by name, loads nothing; the device answers as before and its files are
// as they were.
TEST(PlantedFiles, ATransferFileOfOneRecordRepeatedIsRefusedWithinTheDevicesMemory) {
  testenv::TempDataRoot scratch;
  const std::string limited = testenv::LimitedProgram(scratch);
  const std::string big = scratch.Host("repeated.xfr");
  WriteRepeatedRecordFile(big,
                          xfrfile::Rec('P', xfrfile::Cat({3}, xfrfile::Cat(xfrfile::Text("ABC"),
                                                                           xfrfile::Cat({5}, xfrfile::Text("hello"))))),
                          uint64_t{1536} << 20);
  testenv::TempDataRoot root;
  testenv::WriteNotebookArea();
  ASSERT_EQ(testenv::RunTessary(root.path(), "quit\n").exit_code, 0);
  // The same steps with the dialog cancelled: the device's files as a load
  // that loaded nothing leaves them.
  testenv::TempDataRoot cancelled;
  testenv::CopyTree(root.path(), cancelled.path(), true);
  std::string cancel = LoadDeviceFrom(big);
  cancel.replace(cancel.find("answer file " + big), 12 + big.size(), "answer cancel");
  ASSERT_EQ(testenv::RunTessary(cancelled.path(), cancel + kSpeakIconFour + "quit\n").exit_code, 0);
  const testenv::FileTree before = testenv::ReadFileTree(cancelled.Host("VOC"));
  auto r =
      testenv::RunTessary(root.path(), LoadDeviceFrom(big) + kSpeakIconFour + "quit\n", {}, true, {}, 120, limited);
  fs::remove(big);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
  EXPECT_EQ(r.Lines("box "),
            std::vector<std::string>{
                "box \"repeated.xfr holds more than the device can take. Nothing was loaded.\" [OK] -> ok (default)"})
      << r.transcript;
  EXPECT_TRUE(r.Has(kDiarySpoken)) << "the vocabulary as before\n" << r.transcript;
  EXPECT_EQ(testenv::TreeDifferences(before, testenv::ReadFileTree(root.Host("VOC"))), "") << "nothing loaded";
}

// A host path of about length bytes below base, in folders of 200-byte names.
std::string LongPath(const std::string& base, size_t length, const std::string& file) {
  std::string path = base;
  while (path.size() + 1 + file.size() < length) {
    const size_t room = length - path.size() - 1 - file.size();
    path += "/" + std::string(std::min<size_t>(200, room > 2 ? room - 1 : 1), 'd');
  }
  return path + "/" + file;
}

// A file chosen at a path of 1,100 bytes is taken: a notebook loaded from it,
// a backup saved there and loaded back. One longer than the system takes
// (4,200 bytes) is not, and the box says why.
TEST(PlantedFiles, AChosenFileAtALongPathIsTakenOrRefusedWithWhy) {
  testenv::TempDataRoot root;
  testenv::WriteNotebookArea();
  const std::string notebook = LongPath(root.Host("disk"), 1100, "diary.txt");
  ASSERT_EQ(notebook.size(), 1100u);
  fs::create_directories(fs::path(notebook).parent_path());
  std::ofstream(notebook, std::ios::binary) << "from far down ";
  auto r = testenv::RunTessary(root.path(), LoadNotebookFrom(notebook) + "quit\n");
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Contains("-> \"" + notebook + "\"\n")) << r.transcript;
  EXPECT_TRUE(r.Has(kOk)) << r.transcript;
  EXPECT_EQ(root.Read("Notebooks/1/diary.txt"), "from far down ");

  const std::string backup = LongPath(root.Host("disk"), 1100, "device.xfr");
  ASSERT_EQ(backup.size(), 1100u);
  fs::create_directories(fs::path(backup).parent_path());
  r = testenv::RunTessary(root.path(), SaveDeviceTo(backup) + "quit\n");
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("file save \"Select an XFR File\" -> \"" + backup + "\"")) << r.transcript;
  EXPECT_TRUE(r.Has(kOk)) << r.transcript;
  EXPECT_EQ(Slurp(backup).substr(0, 16), "v333 6 TESSARY\r\n");
  testenv::TempDataRoot fresh;
  r = testenv::RunTessary(fresh.path(), LoadDeviceFrom(backup) + kSpeakIconFour + "quit\n");
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("file open \"Select an XFR File\" -> \"" + backup + "\"")) << r.transcript;
  EXPECT_TRUE(r.Has(kOk)) << r.transcript;

  const std::string too_long = LongPath(root.Host("disk"), 4200, "device.xfr");
  r = testenv::RunTessary(root.path(), LoadDeviceFrom(too_long) + "quit\n");
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(
      r.Has("box \"The chosen file cannot be used: its path is 4200 bytes long, longer than the 4095 bytes a "
            "path can have.\" [OK] -> ok (default)"))
      << r.transcript;
}

// Connects to the socket at path and stays silent while it lives.
class SilentPeer {
 public:
  explicit SilentPeer(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~SilentPeer() { ::close(fd_); }
  bool connected() const { return connected_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Waits until ready() holds or about a minute has passed: what it last saw.
bool WaitFor(const std::function<bool()>& ready) {
  for (int i = 0; i < 6000; i++) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ready();
}

// Peers connected to the running device's socket that never send: a second
// start still brings the running device forward.
TEST(PlantedFiles, SilentPeersAtTheInstanceSocketCannotStopTheRaise) {
  testenv::TempDataRoot root;
  testenv::RunningTessary first(root.path(), "wait 3600000\nquit\n");
  const std::string socket = root.Host(".tessary.socket");
  ASSERT_TRUE(WaitFor([&] {
    struct stat st;
    return ::lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  })) << first.Transcript();
  std::vector<std::unique_ptr<SilentPeer>> peers;
  for (int i = 0; i < 3; i++) {
    peers.push_back(std::make_unique<SilentPeer>(socket));
    ASSERT_TRUE(peers.back()->connected());
  }
  const testenv::RunResult second = testenv::RunTessary(root.path(), "quit\n");
  EXPECT_EQ(second.exit_code, 0) << second.transcript << second.stderr_text;
  EXPECT_TRUE(second.Has("raise other")) << second.transcript;
  EXPECT_TRUE(WaitFor([&] {
    const std::string t = first.Transcript();
    return t.find("\nraise\n") != std::string::npos || t.rfind("raise\n", 0) == 0;
  })) << first.Transcript();
  first.Kill();
}

}  // namespace
