// A batch of atomic writes: the targets take their new bytes only at the
// commit, all at once after one flush; failures leave each target whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/mounts.h"
#include "support/testenv.h"

namespace {

namespace fs = std::filesystem;

bool Put(const std::string& device_path, const std::string& bytes) {
  return plat::WriteFileAtomic(device_path, bytes.data(), bytes.size());
}

// The temporary files (regular files NAME.tmp~) under the root.
std::vector<std::string> Temporaries(const testenv::TempDataRoot& root) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root.path()))
    if (e.is_regular_file() && e.path().string().ends_with(".tmp~")) out.push_back(e.path().string());
  return out;
}

// An environment entry for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

// Targets in two folders (the second on a file system of its own where one
// can be mounted): until the commit each reads as it was, after it as last
// written; a target written twice, and a new one written in another case, is
// one file.
TEST(AtomicWriteBatch, TargetsChangeAtTheCommitToTheirLastBytes) {
  testenv::TempDataRoot root;
  testenv::Mounts mounts;
  fs::create_directories(root.Host("MNT"));
  mounts.Tmpfs(root.Host("MNT"), "1m");  // else the same file system: the same outcome
  root.Write("VOC/OLD.BIN", "old");
  root.Write("MNT/X/keep.bin", "keep");
  {
    plat::AtomicWriteBatch batch;
    ASSERT_TRUE(Put("VOC\\OLD.BIN", "new"));
    ASSERT_TRUE(Put("VOC\\NEW.BIN", "fresh"));
    ASSERT_TRUE(Put("MNT\\X\\keep.bin", "kept anew"));
    ASSERT_TRUE(Put("voc\\old.bin", "newer"));
    ASSERT_TRUE(Put("voc\\new.bin", "fresher"));
    EXPECT_EQ(root.Read("VOC/OLD.BIN"), "old");
    EXPECT_FALSE(plat::FileExists("VOC\\NEW.BIN"));
    EXPECT_EQ(root.Read("MNT/X/keep.bin"), "keep");
    ASSERT_TRUE(batch.Commit());
    EXPECT_TRUE(batch.failures().empty());
    EXPECT_EQ(root.Read("VOC/OLD.BIN"), "newer");
    EXPECT_EQ(root.Read("VOC/NEW.BIN"), "fresher");
    EXPECT_FALSE(root.Exists("VOC/new.bin")) << "one file for both spellings";
    EXPECT_EQ(root.Read("MNT/X/keep.bin"), "kept anew");
    // After the commit a write goes in at once.
    ASSERT_TRUE(Put("VOC\\AFTER.BIN", "at once"));
    EXPECT_EQ(root.Read("VOC/AFTER.BIN"), "at once");
  }
  {
    plat::AtomicWriteBatch batch;
    ASSERT_TRUE(Put("VOC\\OLD.BIN", "by the end of the scope"));
    EXPECT_EQ(root.Read("VOC/OLD.BIN"), "newer");
  }
  EXPECT_EQ(root.Read("VOC/OLD.BIN"), "by the end of the scope");
  EXPECT_TRUE(Temporaries(root).empty());
}

// The number of the last file call that the calls log holds (0: none).
long LastCall(const std::string& log) {
  long last = 0;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) last = std::atol(line.c_str());
  return last;
}

// A read of a batch's source that fails once (EIO): it fails the batch as a
// read, unless the batch tries its reads again, when it gives the file's
// bytes and the batch goes in; a batch inside it asks for the outer one.
TEST(AtomicWriteBatch, AReadThatFailsOnceIsTriedAgainWhenTheBatchAsks) {
  const std::vector<uint8_t> source = {'s', 'o', 'u', 'r', 'c', 'e'};
  using Reader = bool (*)(std::vector<uint8_t>&);
  const struct {
    const char* name;
    Reader read;
  } readers[] = {
      {"ReadWholeFile", [](std::vector<uint8_t>& out) { return plat::ReadWholeFile("VOC\\SOURCE", out); }},
      {"ReadFileInto",
       [](std::vector<uint8_t>& out) {
         out.assign(64, 0);
         size_t size = 0;
         const bool ok = plat::ReadFileInto("VOC\\SOURCE", out.data(), out.size(), &size);
         out.resize(ok ? size : 0);
         return ok;
       }},
  };
  for (const auto& reader : readers)
    for (const char* asks : {"", "the batch", "a batch inside it"}) {
      SCOPED_TRACE(std::string(reader.name) + ", tried again as " + (*asks ? asks : "nobody") + " asks");
      testenv::TempDataRoot root;
      root.Write("VOC/SOURCE", std::string(source.begin(), source.end()));
      const std::string log = root.path() + "-calls";
      ScopedEnv calls("TESSARY_TEST_FILE_CALLS", log.c_str());
      bool ok;
      std::vector<uint8_t> got;
      {
        plat::AtomicWriteBatch batch;
        if (std::string(asks) == "the batch") plat::TryBatchReadsAgain();
        if (std::string(asks) == "a batch inside it") {
          plat::AtomicWriteBatch inner;
          plat::TryBatchReadsAgain();
        }
        // The calls of one read, to find the first read of the next.
        const long before = LastCall(log);
        ASSERT_TRUE(reader.read(got));
        long first = 0, first_read = 0;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line) && !first_read;) {
          const long n = std::atol(line.c_str());
          if (n <= before) continue;
          if (!first) first = n;
          if (line.find(" read ") != std::string::npos) first_read = n;
        }
        ASSERT_GT(first_read, 0);
        const std::string fail = std::to_string(LastCall(log) + 1 + first_read - first);
        ScopedEnv fails("TESSARY_TEST_FILE_FAIL", fail.c_str());
        ok = reader.read(got);
        ASSERT_TRUE(Put("VOC\\TARGET", "written"));
        const bool committed = batch.Commit();
        EXPECT_EQ(committed, ok);
        if (!committed) {
          ASSERT_EQ(batch.failures().size(), 1u);
          EXPECT_TRUE(batch.failures()[0].read);
          EXPECT_EQ(batch.failures()[0].error, EIO);
        }
      }
      EXPECT_EQ(ok, *asks != 0);
      if (ok) {
        EXPECT_EQ(got, source);
      }
      EXPECT_EQ(root.Exists("VOC/TARGET"), ok);
      EXPECT_FALSE(plat::BatchTriesReadsAgain()) << "over with the batch";
      fs::remove(log);
    }
}

TEST(AtomicWriteBatch, ABatchInsideAnotherJoinsIt) {
  testenv::TempDataRoot root;
  plat::AtomicWriteBatch outer;
  {
    plat::AtomicWriteBatch inner;
    ASSERT_TRUE(Put("VOC\\A.BIN", "a"));
    EXPECT_TRUE(inner.Commit());
  }
  ASSERT_TRUE(Put("VOC\\B.BIN", "b"));
  EXPECT_FALSE(root.Exists("VOC/A.BIN")) << "the outermost commits";
  ASSERT_TRUE(outer.Commit());
  EXPECT_EQ(root.Read("VOC/A.BIN"), "a");
  EXPECT_EQ(root.Read("VOC/B.BIN"), "b");
}

// A write that fails (a folder in the temporary file's place or the target's,
// a file in a folder's place, a failure noted by the writer) fails the whole
// batch: every target as it was, the failures named in order, no temporary
// file left.
TEST(AtomicWriteBatch, AFailedWriteLeavesEveryTargetAsItWas) {
  testenv::TempDataRoot root;
  root.Write("VOC/BLOCKED.BIN", "blocked, old");
  fs::create_directories(root.Host("VOC/BLOCKED.BIN.tmp~/in-the-way"));  // fails for root too
  root.Write("VOC/PLAIN", "a file, not a folder");
  fs::create_directories(root.Host("VOC/DIR/x"));
  root.Write("VOC/A.BIN", "a, old");
  root.Write("VOC/GONE.BIN", "to be deleted");
  plat::AtomicWriteBatch batch;
  ASSERT_TRUE(Put("VOC\\A.BIN", "a, new"));
  ASSERT_TRUE(plat::DeleteDeviceFile("VOC\\GONE.BIN"));
  EXPECT_FALSE(plat::BatchFailed());
  struct Case {
    const char* device;
    int error;
  } at_once[] = {{"VOC\\BLOCKED.BIN", EISDIR}, {"VOC\\PLAIN\\X.BIN", ENOTDIR}, {"VOC\\DIR", EISDIR}};
  for (const Case& c : at_once) {
    errno = 0;
    EXPECT_FALSE(Put(c.device, "x")) << c.device;
    EXPECT_EQ(errno, c.error) << c.device;
    EXPECT_TRUE(plat::BatchFailed());
  }
  plat::FailBatchWrite("VOC\\HELD.BIN", EACCES);
  ASSERT_TRUE(Put("VOC\\B.BIN", "b, new"));
  errno = 0;
  EXPECT_FALSE(batch.Commit());
  EXPECT_EQ(errno, EISDIR);
  ASSERT_EQ(batch.failures().size(), 4u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(batch.failures()[i].device_path, at_once[i].device);
    EXPECT_EQ(batch.failures()[i].error, at_once[i].error);
  }
  EXPECT_EQ(batch.failures()[3].device_path, "VOC\\HELD.BIN");
  EXPECT_EQ(batch.failures()[3].error, EACCES);
  EXPECT_FALSE(plat::BatchFailed()) << "the batch is over";
  EXPECT_EQ(root.Read("VOC/A.BIN"), "a, old");
  EXPECT_EQ(root.Read("VOC/GONE.BIN"), "to be deleted");
  EXPECT_FALSE(root.Exists("VOC/B.BIN"));
  EXPECT_EQ(root.Read("VOC/BLOCKED.BIN"), "blocked, old");
  EXPECT_TRUE(fs::is_directory(root.Host("VOC/DIR/x")));
  EXPECT_TRUE(Temporaries(root).empty());
}

// A rename that fails after the commit point (a folder put in the target's
// place after its write) leaves only its own target; the rest go in. The
// change is unfinished: its temporary file and the journal stay for the next
// start, which gives up on a target that can never be a file (the folder
// stays) and leaves nothing of its own.
TEST(AtomicWriteBatch, ARenameThatFailsLeavesItsTargetAndTheRestGoIn) {
  testenv::TempDataRoot root;
  root.Write("VOC/A.BIN", "a, old");
  plat::AtomicWriteBatch batch;
  ASSERT_TRUE(Put("VOC\\A.BIN", "a, new"));
  ASSERT_TRUE(Put("VOC\\LATE", "before the folder"));
  ASSERT_TRUE(Put("VOC\\B.BIN", "b, new"));
  fs::create_directories(root.Host("VOC/LATE/x"));
  errno = 0;
  EXPECT_FALSE(batch.Commit());
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(batch.unfinished());
  ASSERT_EQ(batch.failures().size(), 1u);
  EXPECT_EQ(batch.failures()[0].device_path, "VOC\\LATE");
  EXPECT_EQ(batch.failures()[0].error, EISDIR);
  EXPECT_EQ(root.Read("VOC/A.BIN"), "a, new");
  EXPECT_EQ(root.Read("VOC/B.BIN"), "b, new");
  EXPECT_TRUE(fs::is_directory(root.Host("VOC/LATE/x")));
  EXPECT_EQ(root.Read("VOC/LATE.tmp~"), "before the folder");
  ASSERT_TRUE(plat::SeedDataRoot(root.path() + "-nothing-shipped"));
  EXPECT_TRUE(fs::is_directory(root.Host("VOC/LATE/x")));
  EXPECT_FALSE(root.Exists(".tessary-batch-journal~"));
  EXPECT_TRUE(Temporaries(root).empty());
}

// A flush that fails puts nothing in: every target as it was.
TEST(AtomicWriteBatch, AFailedFlushLeavesEveryTargetAsItWas) {
  testenv::TempDataRoot root;
  root.Write("VOC/OLD.BIN", "old");
  plat::AtomicWriteBatch batch;
  ASSERT_TRUE(Put("VOC\\OLD.BIN", "new"));
  ASSERT_TRUE(Put("VOC\\NEW.BIN", "fresh"));
  ScopedEnv fail("TESSARY_TEST_FLUSH_FAIL", "5");
  errno = 0;
  EXPECT_FALSE(batch.Commit());
  EXPECT_EQ(errno, EIO);
  ASSERT_EQ(batch.failures().size(), 2u);
  EXPECT_EQ(batch.failures()[0].device_path, "VOC\\OLD.BIN") << "in the order written";
  EXPECT_EQ(batch.failures()[1].device_path, "VOC\\NEW.BIN");
  EXPECT_EQ(batch.failures()[1].error, EIO);
  EXPECT_EQ(root.Read("VOC/OLD.BIN"), "old");
  EXPECT_FALSE(root.Exists("VOC/NEW.BIN"));
  EXPECT_TRUE(Temporaries(root).empty());
}

// A target deleted after its write in the batch is not written; one written
// again after that is.
TEST(AtomicWriteBatch, ADeleteDropsTheBatchsWrite) {
  testenv::TempDataRoot root;
  root.Write("VOC/OLD.BIN", "old");
  plat::AtomicWriteBatch batch;
  ASSERT_TRUE(Put("VOC\\OLD.BIN", "new"));
  ASSERT_TRUE(Put("VOC\\NEW.BIN", "fresh"));
  ASSERT_TRUE(Put("VOC\\AGAIN.BIN", "first"));
  EXPECT_TRUE(plat::DeleteDeviceFile("VOC\\OLD.BIN"));
  EXPECT_TRUE(plat::DeleteDeviceFile("voc\\new.bin")) << "a file about to be written is there to delete";
  EXPECT_TRUE(plat::DeleteDeviceFile("VOC\\AGAIN.BIN"));
  EXPECT_FALSE(plat::DeleteDeviceFile("VOC\\NEVER.BIN"));
  ASSERT_TRUE(Put("VOC\\AGAIN.BIN", "second"));
  ASSERT_TRUE(batch.Commit());
  EXPECT_FALSE(root.Exists("VOC/OLD.BIN"));
  EXPECT_FALSE(root.Exists("VOC/NEW.BIN"));
  EXPECT_EQ(root.Read("VOC/AGAIN.BIN"), "second");
  EXPECT_TRUE(Temporaries(root).empty());
}

// The batch is the opening thread's: another thread's write, and every write
// with the batches switched off, goes in at once.
TEST(AtomicWriteBatch, OtherThreadsAndASwitchedOffBatchWriteAtOnce) {
  testenv::TempDataRoot root;
  {
    plat::AtomicWriteBatch batch;
    ASSERT_TRUE(Put("VOC\\MINE.BIN", "mine"));
    bool other = false;
    std::thread([&] { other = Put("VOC\\OTHER.BIN", "other"); }).join();
    EXPECT_TRUE(other);
    EXPECT_EQ(root.Read("VOC/OTHER.BIN"), "other");
    EXPECT_FALSE(root.Exists("VOC/MINE.BIN"));
  }
  EXPECT_EQ(root.Read("VOC/MINE.BIN"), "mine");
  ScopedEnv off("TESSARY_TEST_UNBATCHED", "1");
  plat::AtomicWriteBatch batch;
  ASSERT_TRUE(Put("VOC\\NOW.BIN", "now"));
  EXPECT_EQ(root.Read("VOC/NOW.BIN"), "now");
  EXPECT_TRUE(batch.Commit());
}

}  // namespace
