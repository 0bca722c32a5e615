// The commit point of a batch of writes: a crash before its journal is whole
// leaves every old file, one after it is completed by the next start (once,
// whatever was done already); the temporary files of a batch that did not
// commit go, files of the user's named like them stay; reads inside a batch
// that sees its changes find them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "runtime/shims.h"
#include "support/ownfiles.h"
#include "support/testenv.h"

namespace {

namespace fs = std::filesystem;

bool Put(const std::string& device_path, const std::string& bytes) {
  return plat::WriteFileAtomic(device_path, bytes.data(), bytes.size());
}

// The file operations counted so far in this process (a probe batch of one
// write logs its last).
long OpsSoFar(const testenv::TempDataRoot& root) {
  const std::string log = root.path() + "-ops";
  ::setenv("TESSARY_TEST_BATCH_OPS", log.c_str(), 1);
  {
    plat::AtomicWriteBatch probe;
    Put("PROBE", "probe");
  }
  ::unsetenv("TESSARY_TEST_BATCH_OPS");
  fs::remove(root.Host("PROBE"));
  long last = 0;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) last = std::atol(line.c_str());
  fs::remove(log);
  return last;
}

// Runs change in a child process that is killed at the change's nth file
// operation (1: its first), as a crash there would end it.
void KilledAt(const testenv::TempDataRoot& root, int n, const std::function<void()>& change) {
  const long base = OpsSoFar(root);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("TESSARY_TEST_BATCH_KILL", std::to_string(base + n).c_str(), 1);
    change();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "killed at " << n;
}

// The old files, and a batch that writes A anew, B for the first time and
// deletes C: operations write, write, flush, journal, flush, rename A,
// rename B, delete C, flush, remove.
void OldFiles(const testenv::TempDataRoot& root) {
  root.Write("VOC/A", "old a");
  root.Write("VOC/C", "old c");
  root.Write("VOC/notes.tmp~", "the user's");
  root.Write("DOCUMENTS/essay.tmp~", "the user's too");
}
void Change() {
  plat::AtomicWriteBatch batch;
  Put("VOC\\A", "new a");
  Put("VOC\\B", "new b");
  plat::DeleteDeviceFile("VOC\\C");
}

std::set<std::string> Files(const testenv::TempDataRoot& root) {
  std::set<std::string> out;
  for (auto& [path, bytes] : testenv::ReadFileTree(root.path())) out.insert(path + "=" + bytes);
  return out;
}

const std::set<std::string> kUsers = {"VOC/notes.tmp~=the user's", "DOCUMENTS/essay.tmp~=the user's too"};
std::set<std::string> With(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}
const std::set<std::string> kOld = With(kUsers, {"VOC/A=old a", "VOC/C=old c"});
const std::set<std::string> kNew = With(kUsers, {"VOC/A=new a", "VOC/B=new b"});

// Killed at every step: before the journal is flushed whole the old files
// stay (a torn journal is no commit), after it the start completes the
// change and says so; a second start finds nothing more to do. Nothing of
// the program's own is left, and the user's files named like temporary
// files stay.
TEST(BatchJournal, AKillAtAnyStepLeavesTheOldFilesOrIsCompletedOnceByTheStart) {
  const struct {
    int n;
    bool completed;
  } cases[] = {{1, false}, {2, false}, {3, false}, {4, false}, {5, true},
               {6, true},  {7, true},  {8, true},  {9, true},  {10, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    testenv::TempDataRoot root;
    OldFiles(root);
    KilledAt(root, c.n, Change);
    ASSERT_TRUE(plat::SeedDataRoot(root.path() + "-nothing-shipped"));
    EXPECT_EQ(Files(root), c.completed ? kNew : kOld);
    // Killed at the journal's removal, or at the flush before it, every
    // change was already in: nothing to complete, nothing to say.
    EXPECT_EQ(plat::CompletedInterruptedChange(), c.completed && c.n < 9);
    ASSERT_TRUE(plat::SeedDataRoot(root.path() + "-nothing-shipped"));
    EXPECT_FALSE(plat::CompletedInterruptedChange()) << "the journal is gone";
    EXPECT_EQ(Files(root), c.completed ? kNew : kOld);
  }
}

// The renames of a journal are redone only where they were not done: a
// start killed while it completes one is completed by the next.
TEST(BatchJournal, TheCompletionIsIdempotent) {
  testenv::TempDataRoot root;
  OldFiles(root);
  KilledAt(root, 6, Change);  // the journal written, nothing renamed
  const std::string journal = root.Host(".tessary-batch-journal~");
  ASSERT_TRUE(fs::exists(journal));
  const std::string saved = root.path() + "-journal";
  fs::copy_file(journal, saved);
  // The completion done once, then its journal put back as a crash before
  // its removal would leave it.
  ASSERT_TRUE(plat::SeedDataRoot(root.path() + "-nothing-shipped"));
  EXPECT_TRUE(plat::CompletedInterruptedChange());
  fs::copy_file(saved, journal);
  fs::remove(saved);
  root.Write("VOC/C", "written after the change");
  ASSERT_TRUE(plat::SeedDataRoot(root.path() + "-nothing-shipped"));
  EXPECT_FALSE(root.Exists(".tessary-batch-journal~"));
  EXPECT_EQ(root.Read("VOC/A"), "new a");
  EXPECT_EQ(root.Read("VOC/B"), "new b");
  EXPECT_FALSE(root.Exists("VOC/C")) << "a deletion is redone as it stands";
}

// A journal cut anywhere, or with its check wrong, is no commit: the old
// files stay and the temporary files go.
TEST(BatchJournal, ATornOrAlteredJournalIsNoCommit) {
  testenv::TempDataRoot probe;
  OldFiles(probe);
  KilledAt(probe, 6, Change);
  std::ifstream in(probe.Host(".tessary-batch-journal~"), std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(whole.size(), 20u);
  std::string altered = whole;
  altered[2] ^= 1;
  for (const std::string& bytes : {whole.substr(0, whole.size() - 1), whole.substr(0, whole.size() / 2),
                                   std::string(), altered}) {
    testenv::TempDataRoot root;
    OldFiles(root);
    KilledAt(root, 6, Change);
    root.Write(".tessary-batch-journal~", bytes);
    ASSERT_TRUE(plat::SeedDataRoot(root.path() + "-nothing-shipped"));
    EXPECT_FALSE(plat::CompletedInterruptedChange());
    EXPECT_EQ(Files(root), kOld) << bytes.size();
  }
}

// Inside a batch that sees its changes, what it wrote reads back and lists,
// what it deleted is gone, while the files on disk are still the old ones.
// An abandoned batch changes nothing.
TEST(BatchJournal, ReadsInsideABatchSeeItsChangesAndAnAbandonedOneChangesNothing) {
  testenv::TempDataRoot root;
  OldFiles(root);
  for (bool abandon : {true, false}) {
    SCOPED_TRACE(abandon);
    plat::AtomicWriteBatch batch(plat::AtomicWriteBatch::Sees::kOwnChanges);
    ASSERT_TRUE(Put("VOC\\A", "new a"));
    ASSERT_TRUE(Put("VOC\\B", "new b"));
    ASSERT_TRUE(plat::DeleteDeviceFile("VOC\\C"));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::ReadWholeFile("voc\\a", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new a");
    EXPECT_TRUE(plat::FileExists("VOC\\b"));
    EXPECT_FALSE(plat::FileExists("VOC\\C"));
    EXPECT_FALSE(plat::ReadWholeFile("VOC\\C", bytes));
    std::set<std::string> listed;
    FileSearchSTRUCT found;
    for (int r = FindFirstMatch("VOC\\*.*", 0, &found); r == 0; r = FindNextMatch(&found)) listed.insert(found.name);
    EXPECT_EQ(listed, (std::set<std::string>{"A", "B", "notes.tmp~"}));
    EXPECT_EQ(root.Read("VOC/A"), "old a") << "on disk at the commit";
    if (abandon) {
      batch.Abandon();
      errno = 0;
      EXPECT_FALSE(batch.Commit());
      EXPECT_EQ(errno, ECANCELED);
      EXPECT_EQ(Files(root), kOld);
    } else {
      EXPECT_TRUE(batch.Commit());
      EXPECT_EQ(Files(root), kNew);
    }
  }
}

// A folder of the data root that is a link to a folder elsewhere: a journal
// and a list that name files through it (in any case of its name, and
// through a link further down) change nothing there. What they name inside
// the root, also through a link that stays inside it, is done.
TEST(BatchJournal, AHandMadeJournalOrListChangesNothingThroughALinkOutOfTheRoot) {
  testenv::TempDataRoot outside;
  for (const char* f : {"keep", "keep.tmp~", "gone", "sub/deep", "sub/deep.tmp~", "sub/x.tmp~"})
    outside.Write(f, std::string("outside: ") + f);
  const testenv::FileTree before = testenv::ReadFileTree(outside.path());
  testenv::TempDataRoot root;
  for (const auto& [path, bytes] : testenv::FileTree{{"VOC/A", "old a"},
                                                     {"VOC/A.tmp~", "new a"},
                                                     {"VOC/C", "old c"},
                                                     {"VOC/left.tmp~", "left"},
                                                     {".tessary.lock", ""}})
    root.Write(path, bytes);
  fs::create_directory_symlink(outside.path(), root.Host("LINKED"));
  fs::create_directory_symlink(outside.path() + "/sub", root.Host("VOC/deep"));
  fs::create_directory_symlink(root.Host("VOC"), root.Host("INNER"));
  root.Write(testenv::kJournalFile,
             testenv::HandMadeJournal({"R LINKED/keep", "D LINKED/gone", "D linked/keep.tmp~", "R VOC/deep/deep",
                                       "D VOC/deep/deep", "R INNER/A", "D INNER/C", "D .tessary.lock"}));
  root.Write(testenv::kTemporaryList,
             testenv::HandMadeList({"LINKED/keep.tmp~", "Linked/sub/x.tmp~", "VOC/deep/x.tmp~", "INNER/left.tmp~"}));
  ASSERT_TRUE(plat::SeedDataRoot(root.path() + "-nothing-shipped"));
  EXPECT_EQ(testenv::TreeDifferences(testenv::ReadFileTree(outside.path()), before), "");
  EXPECT_TRUE(plat::CompletedInterruptedChange());
  EXPECT_EQ(Files(root), (std::set<std::string>{"VOC/A=new a", ".tessary.lock="})) << "the lock is no batch's";
  EXPECT_TRUE(fs::is_symlink(root.Host("LINKED")));
  EXPECT_TRUE(fs::is_symlink(root.Host("VOC/deep")));
}

// A journal or list far larger than any the program writes (a damaged or
// foreign file of gigabytes, here sparse) is not read: under a memory limit
// the start goes on, keeps the file aside under NAME.bad and names it once;
// the files it would name stay.
TEST(BatchJournal, AJournalOrListTooLargeToBeOneIsKeptAsideUnread) {
  for (const char* name : {testenv::kJournalFile, testenv::kTemporaryList}) {
    SCOPED_TRACE(name);
    testenv::TempDataRoot root;
    OldFiles(root);
    root.Write("VOC/A.tmp~", "new a");
    const std::string head =
        name == testenv::kJournalFile ? testenv::HandMadeJournal({"R VOC/A"}) : testenv::HandMadeList({"VOC/A.tmp~"});
    root.Write(name, head);
    const off_t huge = off_t{6} << 30;
    ASSERT_EQ(::truncate(root.Host(name).c_str(), huge), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Room for what the process has and 256 MB more: far less than the file.
      long pages = 0;
      if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
      }
      const rlim_t limit =
          static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{256} << 20);
      struct rlimit rl = {limit, limit};
      if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
      try {
        const bool seeded = plat::SeedDataRoot(root.path() + "-nothing-shipped");
        const auto& aside = plat::StartFilesSetAside();
        ::_exit(seeded && aside.size() == 1 && aside[0].name == name && aside[0].kept == std::string(name) + ".bad"
                    ? 0
                    : 1);
      } catch (...) {
        ::_exit(2);  // out of memory: the file was read
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the start ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(root.Exists(name));
    EXPECT_EQ(fs::file_size(root.Host(std::string(name) + ".bad")), static_cast<uintmax_t>(huge)) << "kept whole";
    EXPECT_EQ(root.Read("VOC/A"), "old a");
    EXPECT_EQ(root.Read("VOC/A.tmp~"), "new a");
    // Told once: the next start finds nothing to set aside.
    ASSERT_TRUE(plat::SeedDataRoot(root.path() + "-nothing-shipped"));
    EXPECT_TRUE(plat::StartFilesSetAside().empty());
    fs::remove(root.Host(std::string(name) + ".bad"));
  }
}

// The number of the first file call of change, as a child process running it
// counts them, whose kind and path end as given ("rename", "/VOC/A").
long CallOf(const testenv::TempDataRoot& root, const std::function<void()>& change, const std::string& kind,
            const std::string& path_end) {
  const std::string log = root.path() + "-calls";
  fs::remove(log);
  pid_t child = ::fork();
  if (child == 0) {
    testenv::TempDataRoot probe;
    OldFiles(probe);
    ::setenv("TESSARY_TEST_FILE_CALLS", log.c_str(), 1);
    change();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find(' '), second = line.find(' ', first + 1);
    if (line.substr(first + 1, second - first - 1) == kind && line.ends_with(path_end)) return std::atol(line.c_str());
  }
  return -1;
}

// A rename or deletion after the journal that the disk refuses: tried again,
// and where it still refuses, the change is kept as made (reads see it), its
// journal and temporary file stay, nothing writes over the target until the
// journal is completed, and the next start completes it. Refused once, the
// second try does it.
TEST(BatchJournal, ARenameOrDeletionRefusedAfterTheJournalIsTriedAgainOrLeftToTheNextStart) {
  // Refused for good, every later call of the kind is refused too: the
  // renames after A's, and the write of another file (a rename) with them.
  const struct {
    const char *kind, *path;
    bool stays;
    int error;
    size_t refused;
  } cases[] = {{"rename", "/VOC/A", false, EIO, 0}, {"rename", "/VOC/A", true, EIO, 2},
               {"rename", "/VOC/B", true, ENOSPC, 1}, {"unlink", "/VOC/C", false, EIO, 0},
               {"unlink", "/VOC/C", true, EIO, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.path + (c.stays ? " refused for good" : " refused once"));
    testenv::TempDataRoot root;
    OldFiles(root);
    const long n = CallOf(root, Change, c.kind, c.path);
    ASSERT_GT(n, 0);
    const std::string report = root.path() + "-report";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string wrong;
      auto expect = [&](bool ok, const char* what) {
        if (!ok) wrong += std::string(what) + "; ";
      };
      ::setenv("TESSARY_TEST_FILE_CALLS", (root.path() + "-calls").c_str(), 1);
      ::setenv("TESSARY_TEST_FILE_FAIL", std::to_string(n).c_str(), 1);
      ::setenv("TESSARY_TEST_FILE_FAIL_ERRNO", std::to_string(c.error).c_str(), 1);
      if (c.stays) ::setenv("TESSARY_TEST_FILE_FAIL_STAYS", "1", 1);
      plat::AtomicWriteBatch batch;
      Put("VOC\\A", "new a");
      Put("VOC\\B", "new b");
      plat::DeleteDeviceFile("VOC\\C");
      const bool committed = batch.Commit();
      expect(committed == !c.stays, "the commit's result");
      expect(batch.unfinished() == c.stays, "unfinished");
      if (c.stays) {
        const std::string device = std::string("VOC\\") + (c.path + 5);
        expect(batch.failures().size() == c.refused && batch.failures()[0].device_path == device &&
                   batch.failures()[0].error == c.error && batch.failures()[0].deleted == (c.kind[0] == 'u'),
               "the failure named");
        expect(root.Exists(".tessary-batch-journal~"), "the journal kept");
        std::vector<uint8_t> bytes;
        const bool deleted = c.kind[0] == 'u';
        expect(deleted ? !plat::FileExists(device) : plat::ReadWholeFile(device, bytes) &&
                                                         std::string(bytes.begin(), bytes.end()) == "new " + std::string(1, c.path[5] + 32),
               "read as made");
        errno = 0;
        expect(!Put(device, "later") && errno == c.error, "a later write of the target refused with the reason");
        if (deleted) expect(Put("VOC\\OTHER", "other"), "a write of another file goes");
        {
          plat::AtomicWriteBatch other;
          Put("VOC\\D", "d");
          Put("VOC\\E", "e");
          expect(!other.Commit() && other.failures().size() == 2 && other.failures()[0].error == c.error,
                 "another journal waits for the kept one");
        }
      }
      std::ofstream(report) << wrong;
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::ifstream in(report);
    const std::string wrong((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(wrong, "");
    fs::remove(report);
    fs::remove(root.path() + "-calls");
    if (c.stays) {
      const std::set<std::string> made = c.kind[0] == 'u' ? With(kNew, {"VOC/OTHER=other"}) : kNew;
      EXPECT_NE(Files(root), made) << "not yet complete";
      ASSERT_TRUE(plat::SeedDataRoot(root.path() + "-nothing-shipped"));
      EXPECT_TRUE(plat::CompletedInterruptedChange());
      EXPECT_EQ(Files(root), made);
    } else {
      EXPECT_EQ(Files(root), kNew);
    }
  }
}

// In a child whose nth file call fails (and later ones, as stays says), the
// batch of Change, then after with it: the child's exit status (0 right).
int FailingChange(long n, const char* stays, const std::function<int(plat::AtomicWriteBatch&)>& after) {
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv("TESSARY_TEST_FILE_FAIL", std::to_string(n).c_str(), 1);
    ::setenv("TESSARY_TEST_FILE_FAIL_STAYS", stays, 1);
    plat::AtomicWriteBatch batch;
    Put("VOC\\A", "new a");
    Put("VOC\\B", "new b");
    plat::DeleteDeviceFile("VOC\\C");
    ::_exit(after(batch));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A journal written whole whose flush fails on a disk that then refuses every
// change: it cannot be removed, so a start could complete it. The change is
// made, not "nothing changed": reads see it, and the next start completes it.
TEST(BatchJournal, AWholeJournalThatCanBeNeitherFlushedNorRemovedIsAChangeMade) {
  testenv::TempDataRoot root;
  OldFiles(root);
  const long n = CallOf(root, Change, "fsync", "/.tessary-batch-journal~");
  ASSERT_GT(n, 0);
  EXPECT_EQ(FailingChange(n, "all",
                          [](plat::AtomicWriteBatch& batch) {
                            if (batch.Commit() || !batch.unfinished() || batch.failures().size() != 3) return 1;
                            std::vector<uint8_t> bytes;
                            if (!plat::ReadWholeFile("VOC\\A", bytes) || std::string(bytes.begin(), bytes.end()) != "new a")
                              return 2;
                            if (!plat::FileExists("VOC\\B") || plat::FileExists("VOC\\C")) return 3;
                            return plat::ChangeLeftToComplete() == EIO ? 0 : 4;
                          }),
            0);
  fs::remove(root.path() + "-calls");
  EXPECT_TRUE(root.Exists(".tessary-batch-journal~"));
  ASSERT_TRUE(plat::SeedDataRoot(root.path() + "-nothing-shipped"));
  EXPECT_TRUE(plat::CompletedInterruptedChange());
  EXPECT_EQ(Files(root), kNew);
}

// Refused for good while the program runs, then the disk takes it again: the
// next write of a target completes the kept journal first, and is written.
TEST(BatchJournal, AKeptJournalIsCompletedByTheNextWriteOfItsTarget) {
  testenv::TempDataRoot root;
  OldFiles(root);
  const long n = CallOf(root, Change, "rename", "/VOC/A");
  ASSERT_GT(n, 0);
  EXPECT_EQ(FailingChange(n, "1",
                          [](plat::AtomicWriteBatch& batch) {
                            if (batch.Commit() || !batch.unfinished()) return 1;
                            ::unsetenv("TESSARY_TEST_FILE_FAIL");
                            return Put("VOC\\B", "newer b") ? 0 : 2;
                          }),
            0);
  fs::remove(root.path() + "-calls");
  EXPECT_EQ(Files(root), With(kUsers, {"VOC/A=new a", "VOC/B=newer b"}));
  ASSERT_TRUE(plat::SeedDataRoot(root.path() + "-nothing-shipped"));
  EXPECT_FALSE(plat::CompletedInterruptedChange()) << "nothing was left to complete";
}

// A start whose completion of a journal the disk refuses: the journal stays
// for the start after it, and meanwhile the program reads the change as
// made.
TEST(BatchJournal, AStartThatCannotCompleteAJournalKeepsItAndReadsTheChangeAsMade) {
  testenv::TempDataRoot root;
  OldFiles(root);
  KilledAt(root, 6, Change);  // the journal written, nothing renamed
  // The start's first rename, that of VOC/A (after its reads of the journal).
  const long rename = CallOf(
      root,
      [&] {
        testenv::CopyTree(root.path(), plat::DataRoot());
        plat::SeedDataRoot(root.path() + "-nothing-shipped");
      },
      "rename", " A");  // renamed inside its folder
  ASSERT_GT(rename, 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("TESSARY_TEST_FILE_FAIL", std::to_string(rename).c_str(), 1);
    ::setenv("TESSARY_TEST_FILE_FAIL_STAYS", "1", 1);
    if (!plat::SeedDataRoot(root.path() + "-nothing-shipped")) ::_exit(1);
    if (!root.Exists(".tessary-batch-journal~")) ::_exit(2);
    std::vector<uint8_t> bytes;
    if (!plat::ReadWholeFile("VOC\\A", bytes) || std::string(bytes.begin(), bytes.end()) != "new a") ::_exit(3);
    if (!plat::FileExists("VOC\\B") || plat::FileExists("VOC\\C")) ::_exit(4);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(Files(root), kNew);
  ASSERT_TRUE(plat::SeedDataRoot(root.path() + "-nothing-shipped"));
  EXPECT_TRUE(plat::CompletedInterruptedChange());
  EXPECT_EQ(Files(root), kNew);
}

}  // namespace
