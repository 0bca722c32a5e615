#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

namespace {

std::string g_root;

// The test hooks below (the variables TESSARY_TEST_*) are compiled into the
// builds the tests run, never into the installed program, which reads none of
// them.
#ifdef TESSARY_TEST_HOOKS
const char* TestHook(const char* name) { return std::getenv(name); }
#else
#define TestHook(name) static_cast<const char*>(nullptr)
#endif

// Test hook: TESSARY_TEST_FILE_FAIL=N[,N...] fails the Nth file call that changes
// the data root (an open to write, a write, a flush, a close of a written
// file, a rename, a deletion, a new folder) or reads a file of it or one the
// user chose (an open to read, a read; counted from the start of the
// process) with TESSARY_TEST_FILE_FAIL_ERRNO (a number; EIO when unset), as a
// full or failing disk would; with TESSARY_TEST_FILE_FAIL_STAYS set, every
// later call of the same kind fails too (the disk still refuses), and with it
// "all" every later change, or every later read when a read failed.
// TESSARY_TEST_FILE_CALLS=FILE appends a line "N KIND PATH" to FILE for each.
// Every such call of the file layer passes here.
std::atomic<long> file_calls{0};
std::atomic<const char*> failing_kind{nullptr};
bool IsRead(const char* kind) { return std::strcmp(kind, "read") == 0 || std::strcmp(kind, "open-read") == 0; }
bool StillRefused(const char* failing, const char* kind) {
  if (std::strcmp(failing, "*change") == 0) return !IsRead(kind);
  if (std::strcmp(failing, "*read") == 0) return IsRead(kind);
  return std::strcmp(failing, kind) == 0;
}
bool CallRefused(const char* kind, const char* path) {
  const char* at = TestHook("TESSARY_TEST_FILE_FAIL");
  const char* log = TestHook("TESSARY_TEST_FILE_CALLS");
  if (!(at && *at) && !(log && *log)) return false;
  const long n = ++file_calls;
  const int saved = errno;
  if (log && *log) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%ld %s %s\n", n, kind, path ? path : "");
      std::fclose(f);
    }
  }
  errno = saved;
  if (!(at && *at)) return false;
  const char* stays = TestHook("TESSARY_TEST_FILE_FAIL_STAYS");
  bool refused = false;
  for (const char* p = at; *p && !refused; p = std::strchr(p, ',') ? std::strchr(p, ',') + 1 : "")
    refused = std::atol(p) == n;
  if (refused && stays && *stays)
    failing_kind = std::strcmp(stays, "all") != 0 ? kind : IsRead(kind) ? "*read" : "*change";
  if (!refused && failing_kind.load() && StillRefused(failing_kind.load(), kind)) refused = true;
  if (!refused) return false;
  const char* e = TestHook("TESSARY_TEST_FILE_FAIL_ERRNO");
  errno = e && std::atoi(e) > 0 ? std::atoi(e) : EIO;
  return true;
}

// Defined with the journal: a kept journal that names the host file is
// completed before the file is changed (0), else the reason it cannot be.
int SettleKeptJournal(const std::string& host);
std::string ReadKeptChange(const std::string& host);
bool KeptTemporary(const std::string& rel);

// Closes fd keeping errno; passes ok through.
bool CloseKeepingErrno(int fd, bool ok) {
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

bool Writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0; }
int OpenFileAt(int dir, const char* name, int flags, mode_t mode = 0) {
  return CallRefused(Writes(flags) ? "open" : "open-read", name) ? -1 : ::openat(dir, name, flags, mode);
}
// The path of an open file or folder for the calls log ("" when none is kept).
std::string LoggedPath(int fd) {
  std::string path;
  if (const char* log = TestHook("TESSARY_TEST_FILE_CALLS"); log && *log) {
    char link[32], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target);
    if (n > 0) path.assign(target, static_cast<size_t>(n));
  }
  return path;
}
ssize_t ReadFd(int fd, void* buf, size_t size) {
  return CallRefused("read", LoggedPath(fd).c_str()) ? -1 : ::read(fd, buf, size);
}
ssize_t WriteFd(int fd, const void* data, size_t size) { return CallRefused("write", "") ? -1 : ::write(fd, data, size); }
int FlushFd(int fd) { return CallRefused("fsync", LoggedPath(fd).c_str()) ? -1 : ::fsync(fd); }
int FlushFileSystem(int fd) { return CallRefused("fsync", "") ? -1 : ::syncfs(fd); }
// Closes a file that was written: a refused close still releases it.
int CloseWritten(int fd) {
  if (!CallRefused("close", "")) return ::close(fd);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}
int RenameFile(const char* from, const char* to) { return CallRefused("rename", to) ? -1 : ::rename(from, to); }
int RenameFileAt(int dir, const char* from, const char* to) {
  return CallRefused("rename", to) ? -1 : ::renameat(dir, from, dir, to);
}
int UnlinkFile(const char* path) { return CallRefused("unlink", path) ? -1 : ::unlink(path); }
int UnlinkFileAt(int dir, const char* name) { return CallRefused("unlink", name) ? -1 : ::unlinkat(dir, name, 0); }
int MakeFolder(const char* path, mode_t mode) { return CallRefused("mkdir", path) ? -1 : ::mkdir(path, mode); }
int MakeFolderAt(int dir, const char* name, mode_t mode) {
  return CallRefused("mkdir", name) ? -1 : ::mkdirat(dir, name, mode);
}


bool IsDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// The modes of what the program makes below the data root (files.h).
constexpr mode_t kPrivateFolder = 0700, kPrivateFile = 0600;

// Gives a file or folder just made its mode, whatever the umask was when it
// was made. A file system without modes (FAT) keeps its own: no failure.
void SetMadeMode(int fd, mode_t mode) {
  const int saved = errno;
  if (::fchmod(fd, mode) != 0) errno = saved;
}

// Opens the file name in the folder dir (AT_FDCWD: name is a path) to write,
// made if missing, owner read and write only.
int OpenPrivateAt(int dir, const char* name, int flags) {
  int fd = OpenFileAt(dir, name, flags | O_CREAT | O_CLOEXEC, kPrivateFile);
  if (fd >= 0) SetMadeMode(fd, kPrivateFile);
  return fd;
}

// Makes the file name in dir (AT_FDCWD: name is a path) anew to write, with
// mode: whatever stands at the name (a leftover of an earlier write, or a
// link, a pipe or a file someone else put there) is removed first, the link
// itself and never what it names, and the new file is made exclusively, so
// that nothing at the name is ever opened or followed. -1 with errno set when
// the name cannot be cleared (a folder there: EISDIR; another account's entry
// in a shared folder: EPERM) or something keeps taking it (EEXIST).
int OpenFreshAt(int dir, const char* name, mode_t mode) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  for (int tries = 0; tries < 3; tries++) {
    struct stat st;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && UnlinkFileAt(dir, name) != 0 && errno != ENOENT)
      return -1;
    const int fd = OpenFileAt(dir, name, kFlags, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// OpenFreshAt, the file made private whatever the umask.
int OpenFreshPrivateAt(int dir, const char* name) {
  const int fd = OpenFreshAt(dir, name, kPrivateFile);
  if (fd >= 0) SetMadeMode(fd, kPrivateFile);
  return fd;
}

// Makes the folder name in dir, owner only; false (errno set, EEXIST when
// something is there) when it is not made.
bool MakePrivateFolderAt(int dir, const char* name) {
  if (MakeFolderAt(dir, name, kPrivateFolder) != 0) return false;
  int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    SetMadeMode(fd, kPrivateFolder);
    ::close(fd);
  }
  return true;
}

int FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Splits a device path into its components; false when it may not be used.
bool SplitDevicePath(const std::string& path, std::vector<std::string>& parts) {
  if (path.empty()) return false;
  if (path[0] == '\\' || path[0] == '/') return false;  // absolute
  if (path.size() >= 2 && path[1] == ':') return false;  // drive letter
  std::string cur;
  auto flush = [&]() -> bool {
    if (cur.empty() || cur == ".") {
      cur.clear();
      return true;
    }
    if (cur == "..") return false;
    parts.push_back(DeviceToHostName(cur));
    cur.clear();
    return true;
  };
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!flush()) return false;
    } else if (c == '\0') {
      return false;
    } else {
      cur += c;
    }
  }
  if (!flush()) return false;
  return !parts.empty();
}

// Finds name inside dir, case-insensitively; the exact name wins.
std::string FindComponent(const std::string& dir, const std::string& name) {
  if (Exists(dir + "/" + name)) return name;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return name;
  std::string found = name;
  while (dirent* e = ::readdir(d)) {
    if (EqualNoCase(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::optional<std::string> Resolve(const std::string& device_path, bool create_dirs) {
  std::vector<std::string> parts;
  if (!SplitDevicePath(device_path, parts)) return std::nullopt;
  std::string p = DataRoot();
  for (size_t i = 0; i < parts.size(); i++) {
    std::string comp = FindComponent(p, parts[i]);
    p += "/" + comp;
    if (create_dirs && i + 1 < parts.size() && !IsDir(p)) {
      if (!MakePrivateFolderAt(AT_FDCWD, p.c_str()) && errno != EEXIST) return std::nullopt;
    }
  }
  return p;
}

constexpr const char* kTempSuffix = ".tmp~";
// The program's own files at the data root, under names no user gives a
// file: the list of the temporary files it makes, and the journal of a batch
// whose renames are under way.
constexpr const char* kTempList = ".tessary-temporary-files~";
constexpr const char* kJournal = ".tessary-batch-journal~";

bool completed_interrupted_change = false;

void Die() { ::kill(::getpid(), SIGKILL); }

// Test hooks: TESSARY_TEST_BATCH_KILL=N kills the program at the Nth file
// operation of the batches (counted from the start of the process): a
// temporary file's write or the journal's (halfway through), a flush, a
// rename, a delete, the journal's removal. TESSARY_TEST_BATCH_OPS=FILE
// appends a line "N KIND PATH" to FILE for each. True: die at this one.
std::atomic<long> batch_ops{0};
bool BatchOp(const char* kind, const std::string& what) {
  const long n = ++batch_ops;
  const int saved = errno;
  if (const char* log = TestHook("TESSARY_TEST_BATCH_OPS"); log && *log) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%ld %s %s\n", n, kind, what.c_str());
      std::fclose(f);
    }
  }
  const char* kill_at = TestHook("TESSARY_TEST_BATCH_KILL");
  errno = saved;
  return kill_at && std::atol(kill_at) == n;
}

// The path of a host file below the data root, "" for one elsewhere.
std::string UnderRoot(const std::string& host) {
  const std::string& root = DataRoot();
  if (host.size() <= root.size() + 1 || host.compare(0, root.size(), root) != 0 || host[root.size()] != '/') return "";
  return host.substr(root.size() + 1);
}

// A path read back from one of the program's own files: below the root, no
// empty, "." or ".." component.
bool SafeRelative(const std::string& rel) {
  if (rel.empty() || rel[0] == '/') return false;
  size_t from = 0;
  while (true) {
    size_t slash = rel.find('/', from);
    std::string part = rel.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) return false;
    if (slash == std::string::npos) return true;
    from = slash + 1;
  }
}

// One path in the program's lists: its length, ':', its bytes, a line break
// (a name may hold any byte but '/' and NUL).
std::string PathRecord(const std::string& rel) { return std::to_string(rel.size()) + ":" + rel + "\n"; }

// Reads the path record at bytes[at]; false when there is none whole.
bool ReadPathRecord(const std::string& bytes, size_t& at, std::string& rel) {
  size_t colon = bytes.find(':', at);
  if (colon == std::string::npos || colon == at || colon - at > 9) return false;
  size_t len = 0;
  for (size_t i = at; i < colon; i++) {
    if (bytes[i] < '0' || bytes[i] > '9') return false;
    len = len * 10 + static_cast<size_t>(bytes[i] - '0');
  }
  if (colon + 1 + len >= bytes.size() || bytes[colon + 1 + len] != '\n') return false;
  rel = bytes.substr(colon + 1, len);
  at = colon + 2 + len;
  return true;
}

// The most a journal or the list of temporary files can hold: far more than
// the changes of any batch name, far less than a memory limit allows.
constexpr long long kOwnFileLimit = 16ll << 20;

enum class OwnFile { kNone, kRead, kTooLarge, kUnreadable };

// Reads one of the program's own files at the root, never more than
// kOwnFileLimit bytes of it: kNone when there is no regular file there (a
// link, a pipe or a folder in its place is never opened to read), kTooLarge
// when it holds more than a whole one could.
OwnFile ReadOwnFile(const std::string& path, std::string& out) {
  out.clear();
  int fd = OpenFileAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ELOOP || errno == ENXIO ? OwnFile::kNone : OwnFile::kUnreadable;
  struct stat st;
  OwnFile result = OwnFile::kRead;
  if (::fstat(fd, &st) != 0) {
    result = OwnFile::kUnreadable;
  } else if (!S_ISREG(st.st_mode)) {
    result = OwnFile::kNone;
  } else if (st.st_size > kOwnFileLimit) {
    result = OwnFile::kTooLarge;
  } else {
    out.resize(static_cast<size_t>(st.st_size) + 1);
    size_t have = 0;
    while (result == OwnFile::kRead) {
      if (have == out.size()) {
        if (have > static_cast<size_t>(kOwnFileLimit)) {
          result = OwnFile::kTooLarge;  // grew meanwhile
          break;
        }
        out.resize(std::min(have * 2, static_cast<size_t>(kOwnFileLimit) + 1));
      }
      ssize_t n = ReadFd(fd, out.data() + have, out.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) result = OwnFile::kUnreadable;
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    out.resize(result == OwnFile::kRead ? have : 0);
  }
  ::close(fd);
  return result;
}

// The real path of an open folder, "" when the system does not tell.
std::string OpenFolderPath(int fd) {
  char link[32], buf[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, buf, sizeof buf);
  return n > 0 && n < static_cast<ssize_t>(sizeof buf) && buf[0] == '/' ? std::string(buf, static_cast<size_t>(n)) : "";
}

// The data root held open while the start's own files are acted on: every
// path they name is walked from here, never out of it.
class RootWalk {
 public:
  RootWalk() {
    fd_ = ::open(DataRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) real_ = OpenFolderPath(fd_);
  }
  ~RootWalk() {
    if (fd_ >= 0) ::close(fd_);
  }
  RootWalk(const RootWalk&) = delete;
  RootWalk& operator=(const RootWalk&) = delete;

  // Opens the folder of rel (a path below the root, its components as the
  // resolver found them) and gives its last component; -1 when the folder
  // is not there or is reached only through a link that leads out of the
  // root. The folder part is found as the resolver finds it (the exact name,
  // else one that differs in case).
  int OpenFolderOf(const std::string& rel, std::string& name) const {
    if (fd_ < 0) return -1;
    int dir = ::dup(fd_);
    size_t from = 0;
    for (size_t slash; dir >= 0 && (slash = rel.find('/', from)) != std::string::npos; from = slash + 1) {
      const int next = OpenSubfolder(dir, rel.substr(from, slash - from));
      ::close(dir);
      dir = next;
    }
    name = rel.substr(from);
    return dir;
  }

 private:
  bool Inside(const std::string& real) const {
    if (real_.empty() || real.empty()) return false;  // unknown: not followed
    if (real_ == "/") return true;
    return real.compare(0, real_.size(), real_) == 0 && (real.size() == real_.size() || real[real_.size()] == '/');
  }

  int OpenSubfolder(int dir, const std::string& wanted) const {
    std::string entry = wanted;
    struct stat st;
    if (::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return -1;
      int list = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      DIR* d = list >= 0 ? ::fdopendir(list) : nullptr;
      if (!d) {
        if (list >= 0) ::close(list);
        return -1;
      }
      entry.clear();
      while (dirent* e = ::readdir(d))
        if (EqualNoCase(e->d_name, wanted)) {
          entry = e->d_name;
          break;
        }
      ::closedir(d);
      if (entry.empty() || ::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    }
    if (S_ISDIR(st.st_mode)) return ::openat(dir, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!S_ISLNK(st.st_mode)) return -1;
    // A link is followed only to a folder inside the root.
    int sub = ::openat(dir, entry.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sub >= 0 && !Inside(OpenFolderPath(sub))) {
      ::close(sub);
      return -1;
    }
    return sub;
  }

  int fd_ = -1;
  std::string real_;
};

// Flushes a folder's entries.
void SyncFolder(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  FlushFd(fd);
  ::close(fd);
}

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

std::string MoveAsideHost(const std::string& path);

// A change that the disk refuses, or a read of the program's own files at
// the root that it fails, is tried again this often before it is left to the
// next start.
constexpr int kTries = 3;

// The program's own files at the root that the start found too large to be
// what they should be, and moved aside unread.
std::vector<SetAsideFile> set_aside;

void SetAside(const char* name) {
  std::string kept = MoveAsideHost(DataRoot() + "/" + name);
  set_aside.push_back({name, kept, kept.empty() ? errno : 0, std::strcmp(name, kJournal) == 0});
}

// The list of the program's temporary files at the data root. Each is named
// there before it is made, so that the next start removes the ones a write
// cut short left behind, and never a file of the user's that only looks like
// one. Not flushed: a temporary file whose line a power cut loses is only
// left behind. Removed whenever no temporary file is in use.
class TempList {
 public:
  void Add(const std::string& tmp) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int saved = errno;
    if (fd_ >= 0 && DataRoot() != root_) Close();
    if (fd_ < 0) {
      root_ = DataRoot();
      if (!busy_ && root_ == unread_root_) ReadAgain();
      // Never through a link, and never waiting on a pipe put in its place.
      fd_ = OpenPrivateAt(AT_FDCWD, (root_ + "/" + kTempList).c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK);
      struct stat st;
      if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd_);
        fd_ = -1;
      }
    }
    const std::string rel = UnderRoot(tmp);
    if (fd_ >= 0 && !rel.empty()) {
      const std::string line = PathRecord(rel);
      if (WriteFd(fd_, line.data(), line.size()) < 0) {
        // Not named: the file is only left behind after a crash.
      }
    }
    busy_++;
    errno = saved;
  }

  void Done(int n) {
    if (n <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = busy_ > n ? busy_ - n : 0;
    if (!busy_) Close();
  }

  // Removes the regular files NAME.tmp~ the list names inside the data root,
  // then the list. A list too large to be one is moved aside unread; true
  // when it was.
  bool Sweep() {
    std::lock_guard<std::mutex> lock(mutex_);
    const int saved = errno;
    const std::string list = DataRoot() + "/" + kTempList;
    const OwnFile read = Settle(list, kTries);
    if (read == OwnFile::kTooLarge) SetAside(kTempList);
    // One that could not be read still names the leftovers: it stays, new
    // names appended, for the session's next save (ReadAgain) or the next
    // start to read.
    struct stat there;
    unread_root_ = read == OwnFile::kUnreadable && ::lstat(list.c_str(), &there) == 0 ? DataRoot() : "";
    errno = saved;
    return read == OwnFile::kTooLarge;
  }

 private:
  // Reads the list at path, tried again up to tries times while it cannot be
  // read. One that reads has the regular files NAME.tmp~ it names inside the
  // data root removed, then goes itself; so does a link or a pipe in its
  // place. One too large or unreadable stays.
  static OwnFile Settle(const std::string& list, int tries) {
    std::string bytes;
    OwnFile read = ReadOwnFile(list, bytes);
    for (int i = 1; i < tries && read == OwnFile::kUnreadable; i++) read = ReadOwnFile(list, bytes);
    if (read == OwnFile::kRead) RemoveNamed(bytes);
    if (read == OwnFile::kRead || read == OwnFile::kNone) UnlinkFile(list.c_str());
    return read;
  }

  static void RemoveNamed(const std::string& bytes) {
    RootWalk root;
    std::string rel, name;
    for (size_t at = 0; ReadPathRecord(bytes, at, rel);) {
      // One a kept journal still needs stays for it.
      if (!SafeRelative(rel) || !EndsWith(rel, kTempSuffix) || KeptTemporary(rel)) continue;
      const int dir = root.OpenFolderOf(rel, name);
      if (dir < 0) continue;
      struct stat st;
      if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        UnlinkFileAt(dir, name.c_str());
      ::close(dir);
    }
  }

  // The list the start could not read, read again while no temporary file
  // is in use: when it reads, what it names is removed and the list goes, as
  // the start would have done; when not, it stays for the next try.
  void ReadAgain() {
    const OwnFile read = Settle(root_ + "/" + kTempList, 1);
    if (read == OwnFile::kRead || read == OwnFile::kNone) unread_root_.clear();
  }

  void Close() {
    if (fd_ < 0) return;
    CloseWritten(fd_);
    if (root_ != unread_root_) UnlinkFile((root_ + "/" + kTempList).c_str());
    fd_ = -1;
  }

  std::mutex mutex_;
  std::string root_;
  std::string unread_root_;  // the root whose list the start could not read
  int fd_ = -1;
  int busy_ = 0;
};

TempList temp_list;

// Writes all the bytes to fd; false (errno set) on a failure. With
// die_halfway the process is killed after half the bytes (the seeding's test
// hook).
bool WriteAll(int fd, const void* data, size_t size, bool die_halfway) {
  const char* b = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    size_t part = die_halfway ? (size + 1) / 2 : left;
    ssize_t w = WriteFd(fd, b, part < left ? part : left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    b += w;
    left -= static_cast<size_t>(w);
    if (die_halfway) ::kill(::getpid(), SIGKILL);
  }
  return true;
}

// Writes all the bytes to the open file fd, runs then(fd) once they are
// written (false fails the write) and closes fd: false on any failure, errno
// saying why.
template <typename Then>
bool WriteAndClose(int fd, const void* data, size_t size, Then&& then, bool die_halfway = false) {
  bool ok = WriteAll(fd, data, size, die_halfway) && then(fd);
  int saved = errno;
  if (CloseWritten(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  errno = saved;
  return ok;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Writes bytes to a temporary file beside path, flushes it and renames it over
// path, then flushes its folder; on failure the temporary file is removed and
// errno says why.
bool WriteHostAtomic(const std::string& path, const void* data, size_t size) {
  if (const int kept = SettleKeptJournal(path)) {
    errno = kept;
    return false;
  }
  std::string tmp = path + kTempSuffix;
  temp_list.Add(tmp);
  int fd = OpenFreshPrivateAt(AT_FDCWD, tmp.c_str());
  bool ok = fd >= 0 && WriteAndClose(fd, data, size, [](int f) { return FlushFd(f) == 0; }) &&
            RenameFile(tmp.c_str(), path.c_str()) == 0;
  if (!ok && fd >= 0) {
    int saved = errno;
    UnlinkFile(tmp.c_str());
    errno = saved;
  }
  // The rename flushed with its folder: written is on disk when told.
  if (ok) SyncFolder(FolderOf(path));
  temp_list.Done(1);
  return ok;
}

std::string LastComponent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Renames path to the first free name of path.bad, path.bad2, ...; the new
// name's last component, or "" (errno set).
std::string MoveAsideHost(const std::string& path) {
  for (int i = 1; i < 100; i++) {
    std::string to = path + ".bad" + (i > 1 ? std::to_string(i) : "");
    int r = CallRefused("rename", to.c_str()) ? -1 : ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: look first.
      struct stat st;
      if (::lstat(to.c_str(), &st) == 0) continue;
      r = RenameFile(path.c_str(), to.c_str());
    }
    if (r == 0) return LastComponent(to);
    if (errno != EEXIST) return "";
  }
  errno = EEXIST;
  return "";
}

long long HostFileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && EqualNoCase(s.substr(s.size() - n), tail);
}

// Whether a transfer file ends with its end line ("end", then line breaks);
// *unread when it could not be read.
bool HasXfrEnd(const std::string& path, bool* unread = nullptr) {
  int fd = OpenHostFileToRead(path);
  if (unread) *unread = fd < 0;
  if (fd < 0) return false;
  char buf[64];
  struct stat st;
  off_t size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  off_t from = size > static_cast<off_t>(sizeof buf) ? size - static_cast<off_t>(sizeof buf) : 0;
  size_t n = 0;
  const bool read = ::lseek(fd, from, SEEK_SET) == from && ReadUpTo(fd, reinterpret_cast<uint8_t*>(buf), sizeof buf, &n);
  if (unread) *unread = !read;
  ::close(fd);
  std::string tail(buf, n);
  while (!tail.empty() && (tail.back() == '\r' || tail.back() == '\n' || tail.back() == ' ')) tail.pop_back();
  if (!EndsWithNoCase(tail, "end")) return false;
  return tail.size() == 3 || tail[tail.size() - 4] == '\n' || tail[tail.size() - 4] == '\r';
}

// Whether the data root's copy of a shipped file is fit for use: not empty, a
// font of the shipped font's size, a transfer file with its end line.
bool SoundCopy(const std::string& shipped, const std::string& copy, long long size) {
  if (size <= 0) return false;
  if (EndsWithNoCase(copy, ".TRG")) return size == HostFileSize(shipped);
  // A copy that could not be read says nothing of its bytes: it stays.
  bool unread = false;
  if (EndsWithNoCase(copy, ".xfr")) return HasXfrEnd(copy, &unread) || unread || !HasXfrEnd(shipped);
  return true;
}

// One folder's entries, as readdir gives them.
struct DirEntry {
  std::string name;
  unsigned char type;  // DT_DIR, DT_REG, DT_LNK, DT_UNKNOWN, ...
};

// Reads the entries of the folder fd (without "." and ".."), in readdir's
// order, straight from the kernel: fd stays open, its position at the end.
bool ListFolder(int fd, std::vector<DirEntry>& out) {
  out.clear();
  alignas(struct dirent64) char buf[32768];
  while (true) {
    ssize_t n = ::getdents64(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    for (ssize_t at = 0; at < n;) {
      const struct dirent64* e = reinterpret_cast<const struct dirent64*>(buf + at);
      at += e->d_reclen;
      if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
      out.push_back({e->d_name, e->d_type});
    }
  }
}

// What an entry is, following a link as the resolver does.
bool EntryStat(int dir, const DirEntry& e, struct stat& st, bool follow) {
  return ::fstatat(dir, e.name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}
bool EntryIsDir(int dir, const DirEntry& e) {
  if (e.type == DT_DIR) return true;
  if (e.type != DT_LNK && e.type != DT_UNKNOWN) return false;
  struct stat st;
  return EntryStat(dir, e, st, true) && S_ISDIR(st.st_mode);
}

// An open descriptor on each file system written to, so that a set of
// unflushed temporary files is flushed with one syncfs per file system before
// any is renamed into place.
class FileSystemFlush {
 public:
  FileSystemFlush() = default;
  FileSystemFlush(const FileSystemFlush&) = delete;
  FileSystemFlush& operator=(const FileSystemFlush&) = delete;
  ~FileSystemFlush() {
    for (auto& [dev, fd] : fds_) ::close(fd);
  }

  // Notes the file system of the file open as written; keep (the file's
  // folder, or the file) is held open for the flush. Keeps errno.
  void Note(int written, int keep) {
    int saved = errno;
    struct stat st;
    if (::fstat(written, &st) == 0 && !fds_.count(st.st_dev)) {
      int fd = ::dup(keep);
      if (fd >= 0) fds_[st.st_dev] = fd;
    }
    errno = saved;
  }

  // Flushes every file system noted; false (errno set) at the first that fails.
  // Test hook: TESSARY_TEST_FLUSH_FAIL=N makes the flush fail with errno N.
  bool FlushAll() const {
    const char* fail = TestHook("TESSARY_TEST_FLUSH_FAIL");
    for (auto& [dev, fd] : fds_) {
      if (fail && std::atoi(fail) > 0) {
        errno = std::atoi(fail);
        return false;
      }
      if (FlushFileSystem(fd) != 0) return false;
    }
    return true;
  }

 private:
  std::map<dev_t, int> fds_;
};

// The shipped tree and the data root walked side by side, once: each data
// root folder is listed a single time and its copies of the shipped files
// checked against that listing. Missing or damaged copies are written to
// temporary files; Finish flushes them all at once and only then renames them
// into place, so each copy is whole or absent.
class Seeder {
 public:
  explicit Seeder(int kill_at) : kill_at_(kill_at) {}
  ~Seeder() {
    for (const Copy& c : copies_) UnlinkFile((c.target + kTempSuffix).c_str());
    temp_list.Done(written_);
  }

  // Walks the data root folder dir (host path `path`) against the shipped
  // folder ship (host path ship_path; -1: nothing shipped). Closes dir.
  bool Walk(int dir, int ship, const std::string& path, const std::string& ship_path = "") {
    std::vector<DirEntry> have, shipped;
    bool ok = ship < 0 || (ListFolder(dir, have) && ListFolder(ship, shipped));
    struct stat st;
    if (ship >= 0 && ::fstat(ship, &st) == 0) {
      if (walking_.empty()) ship_real_ = OpenFolderPath(ship);
      walking_.push_back({st.st_dev, st.st_ino});
    }
    std::vector<bool> seen(have.size(), false);
    for (size_t i = 0; ok && i < shipped.size(); i++) ok = Place(dir, ship, path, ship_path, have, seen, shipped[i]);
    int saved = errno;
    if (ship >= 0 && !walking_.empty()) walking_.pop_back();
    ::close(dir);
    errno = saved;
    return ok;
  }

  // Flushes every temporary copy, then renames each over its target.
  bool Finish() {
    if (!flush_.FlushAll()) return false;
    while (!copies_.empty()) {
      const Copy& c = copies_.back();
      if (c.move_aside && MoveAsideHost(c.target).empty()) return false;
      if (RenameFile((c.target + kTempSuffix).c_str(), c.target.c_str()) != 0) return false;
      copies_.pop_back();
    }
    return true;
  }

 private:
  struct Copy {
    std::string target;
    bool move_aside;  // a damaged copy with bytes in it stands there
  };

  // The data root's VOC folder (found in any case), where each user area's
  // files are NAME.N.
  static bool IsUserVocabularyFolder(const std::string& path) {
    const std::string& root = DataRoot();
    return path.size() == root.size() + 4 && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/' &&
           EqualNoCase(path.substr(root.size() + 1), "VOC");
  }

  // The user area a file NAME.N belongs to (1..6), else 0.
  static int AreaOfFile(const std::string& name) {
    size_t n = name.size();
    if (n < 3 || name[n - 2] != '.' || name[n - 1] < '1' || name[n - 1] > '6') return 0;
    return name[n - 1] - '0';
  }

  static bool AreaHasFiles(const std::vector<DirEntry>& have, const std::string& shipped_name) {
    int area = AreaOfFile(shipped_name);
    if (!area) return false;
    for (const DirEntry& e : have)
      if (e.type != DT_DIR && AreaOfFile(e.name) == area) return true;
    return false;
  }

  // The entry of the listing a shipped name is found as: the exact name
  // first, else one that differs only in case; -1 none.
  static int Find(const std::vector<DirEntry>& have, const std::string& name) {
    int fold = -1;
    for (size_t i = 0; i < have.size(); i++) {
      if (have[i].name == name) return static_cast<int>(i);
      if (fold < 0 && EqualNoCase(have[i].name, name)) fold = static_cast<int>(i);
    }
    return fold;
  }

  bool Place(int dir, int ship, const std::string& path, const std::string& ship_path,
             const std::vector<DirEntry>& have, std::vector<bool>& seen, const DirEntry& from) {
    const bool is_dir = EntryIsDir(ship, from);
    if (!is_dir && from.type != DT_REG) {
      struct stat st;
      if (!EntryStat(ship, from, st, true) || !S_ISREG(st.st_mode)) return true;  // neither file nor folder
    }
    const int at = Find(have, from.name);
    const std::string name = at >= 0 ? have[at].name : from.name;
    const std::string target = path + "/" + name, source = ship_path + "/" + from.name;
    if (is_dir) {
      // A shipped folder reached through a link is copied only when the link
      // stays inside the shipped tree and leads to no folder being walked: a
      // loop would copy without end.
      int sub_ship = ::openat(ship, from.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub_ship < 0) return false;
      if (!Followed(sub_ship, from)) {
        ::close(sub_ship);
        return true;
      }
      if (at >= 0) seen[at] = true;
      if (at < 0 && !MakePrivateFolderAt(dir, name.c_str()) && errno != EEXIST) {
        const int saved = errno;
        ::close(sub_ship);
        errno = saved;
        return false;
      }
      int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub < 0) {
        const int saved = errno;
        ::close(sub_ship);
        errno = saved;
        return false;
      }
      bool ok = Walk(sub, sub_ship, target, source);
      int saved = errno;
      ::close(sub_ship);
      errno = saved;
      return ok;
    }
    // The vocabulary folder's own files are the user's: one that is there
    // stays whatever it holds (an empty area file is an empty area), and a
    // user area's files come only into an area that has none of its own, so
    // a starter's files never mix with what the user stored.
    if (IsUserVocabularyFolder(path) && (at >= 0 || AreaHasFiles(have, from.name))) return true;
    bool move_aside = false;
    if (at >= 0) {
      if (EntryIsDir(dir, have[at])) return true;
      struct stat st;
      long long size = EntryStat(dir, have[at], st, true) ? static_cast<long long>(st.st_size) : -1;
      if (SoundCopy(source, target, size)) return true;
      move_aside = size > 0;
    }
    return Write(dir, ship, from, name, target, move_aside);
  }

  // Whether the shipped folder open as sub (the entry from) is walked: a
  // real folder, or a link to one inside the shipped tree; never one that is
  // being walked already.
  bool Followed(int sub, const DirEntry& from) const {
    struct stat st;
    if (::fstat(sub, &st) != 0) return false;
    for (const auto& [dev, ino] : walking_)
      if (dev == st.st_dev && ino == st.st_ino) return false;
    if (from.type == DT_DIR) return true;
    const std::string real = OpenFolderPath(sub);
    return !ship_real_.empty() && !real.empty() && real.size() > ship_real_.size() &&
           real.compare(0, ship_real_.size(), ship_real_) == 0 &&
           (ship_real_ == "/" || real[ship_real_.size()] == '/');
  }

  // Copies the shipped file into NAME.tmp~ beside its target, unflushed, in
  // parts: a large file needs no memory of its size.
  bool Write(int dir, int ship, const DirEntry& from, const std::string& name, const std::string& target,
             bool move_aside) {
    int in = ::openat(ship, from.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(in);
      return true;  // swapped for something that is not a file: not copied
    }
    const std::string tmp = name + kTempSuffix;
    temp_list.Add(target + kTempSuffix);
    written_++;
    int out = OpenFreshPrivateAt(dir, tmp.c_str());
    if (out < 0) return CloseKeepingErrno(in, false);
    copies_.push_back({target, move_aside});  // from here on removed when not finished
    const bool die = written_ == kill_at_;
    const size_t half = static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) / 2;
    std::vector<uint8_t> buf(65536);
    size_t copied = 0;
    bool ok = WriteAndClose(out, "", 0, [&](int f) {
      for (;;) {
        size_t n;
        // The test hook's copy dies once half of the file is written.
        const size_t room = die && copied < half ? std::min(buf.size(), half - copied) : buf.size();
        if (!ReadUpTo(in, buf.data(), room, &n)) return false;
        if (n == 0) break;
        if (!WriteAll(f, buf.data(), n, false)) return false;
        copied += n;
        if (die && copied >= half) Die();
      }
      if (die) Die();
      flush_.Note(f, dir);
      return true;
    });
    return CloseKeepingErrno(in, ok);
  }

  int kill_at_, written_ = 0;
  std::vector<Copy> copies_;
  FileSystemFlush flush_;
  std::vector<std::pair<dev_t, ino_t>> walking_;  // the shipped folders being walked, outermost first
  std::string ship_real_;                          // the shipped tree's real path
};

}  // namespace

// The changes of the open batch: each target's temporary file, unflushed, or
// its deletion.
struct AtomicWriteBatchState {
  struct Pending {
    std::string host, device;  // host "" once the change is dropped
    bool deleted = false;      // else written to host + kTempSuffix
  };
  std::vector<Pending> changes;          // in the order of first change
  std::map<std::string, size_t> index;   // host path -> its entry in changes
  FileSystemFlush flush;
  bool own_writes = false;  // reads see the batch's changes
  bool abandoned = false;
  bool reads_tried_again = false;  // TryBatchReadsAgain
  int listed = 0;  // temporary files named in the list
  struct Failed {
    std::string device;
    int error;
    bool read = false;  // a source of the batch that could not be read
  };
  std::vector<Failed> failed;  // writes that failed: nothing of the batch goes in

  bool Fail(const std::string& device, int error) {
    failed.push_back({device, error});
    errno = error;
    return false;
  }

  // The entry of a target already changed in the batch, else -1. A target
  // that is not on disk is matched in any case, as a written one would be
  // found by the resolver.
  long Find(std::string& host) {
    if (auto it = index.find(host); it != index.end()) return static_cast<long>(it->second);
    if (Exists(host)) return -1;
    for (size_t i = 0; i < changes.size(); i++)
      if (!changes[i].host.empty() && EqualNoCase(changes[i].host, host)) {
        host = changes[i].host;
        return static_cast<long>(i);
      }
    return -1;
  }

  void Drop(long at) {
    if (at < 0) return;
    Pending& w = changes[static_cast<size_t>(at)];
    if (!w.deleted) UnlinkFile((w.host + kTempSuffix).c_str());
    index.erase(w.host);
    w.host.clear();
  }

  // As WriteHostAtomic, without the flush and the rename. A write that fails
  // drops the target from the batch (reads see its old file) and fails the
  // whole batch. A folder in the target's place fails here, where the rename
  // would have.
  bool Write(std::string host, const std::string& device, const void* data, size_t size) {
    long at = Find(host);
    if (const int kept = SettleKeptJournal(host)) return Fail(device, kept);
    struct stat st;
    if (::lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      Drop(at);
      return Fail(device, EISDIR);
    }
    const std::string tmp = host + kTempSuffix;
    if (at < 0 || changes[static_cast<size_t>(at)].deleted) {
      temp_list.Add(tmp);
      listed++;
    }
    const bool die = BatchOp("write", device);
    // A target written again in the batch reuses the temporary file its
    // first write made afresh; nothing else is ever opened in its place.
    const bool again = at >= 0 && !changes[static_cast<size_t>(at)].deleted;
    int fd = again ? OpenPrivateAt(AT_FDCWD, tmp.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK)
                   : OpenFreshPrivateAt(AT_FDCWD, tmp.c_str());
    if (fd >= 0 && again && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd);
      fd = -1;
      errno = ENODEV;
    }
    if (fd < 0) return Fail(device, errno);  // an earlier write's temporary file is untouched
    if (!WriteAndClose(
            fd, data, size,
            [&](int f) {
              flush.Note(f, f);
              return true;
            },
            die)) {
      int saved = errno;
      UnlinkFile(tmp.c_str());
      Drop(at);
      return Fail(device, saved);
    }
    if (at < 0) {
      index[host] = changes.size();
      changes.push_back({host, device});
    } else {
      changes[static_cast<size_t>(at)].deleted = false;
    }
    return true;
  }

  // Notes the target's deletion: whether there was a file, or a write of the
  // batch, to delete.
  bool Delete(std::string host, const std::string& device) {
    long at = Find(host);
    if (const int kept = SettleKeptJournal(host)) return Fail(device, kept);
    struct stat st;
    const bool on_disk = ::lstat(host.c_str(), &st) == 0;
    if (at >= 0) {
      Pending& w = changes[static_cast<size_t>(at)];
      const bool written = !w.deleted;
      if (written) UnlinkFile((w.host + kTempSuffix).c_str());
      if (on_disk) {
        w.deleted = true;
        return true;
      }
      Drop(at);
      return written;
    }
    if (!on_disk) return false;
    index[host] = changes.size();
    changes.push_back({host, device, true});
    return true;
  }

  // Removes every temporary file: nothing of the batch goes in.
  void Discard() {
    for (size_t i = 0; i < changes.size(); i++) Drop(static_cast<long>(i));
  }
};

namespace {

thread_local AtomicWriteBatchState* t_batch = nullptr;  // the open batch of this thread
std::mutex commit_mutex;                                // one journal at a time

// The journal of a batch: one line per change in order ('R' the target's
// temporary file renamed over it, 'D' the target deleted, then the path
// below the root), then "E<count>:<FNV-1a of the lines>". One without its
// whole end line was not finished: the batch was not committed.
uint64_t Fnv1a(const std::string& bytes, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; i++) h = (h ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
  return h;
}

std::string JournalEnd(const std::string& lines, size_t count) {
  char end[64];
  std::snprintf(end, sizeof end, "E%zu:%016llx\n", count, static_cast<unsigned long long>(Fnv1a(lines, lines.size())));
  return end;
}

struct JournalEntry {
  bool deleted;
  std::string rel;
};

bool ParseJournal(const std::string& bytes, std::vector<JournalEntry>& out) {
  out.clear();
  size_t at = 0;
  while (at < bytes.size() && (bytes[at] == 'R' || bytes[at] == 'D')) {
    JournalEntry e{bytes[at] == 'D', ""};
    at++;
    if (!ReadPathRecord(bytes, at, e.rel) || !SafeRelative(e.rel)) return false;
    out.push_back(std::move(e));
  }
  return bytes.compare(at, std::string::npos, JournalEnd(bytes.substr(0, at), out.size())) == 0;
}

// What became of a batch's journal: not there (nothing changes), written and
// flushed (the commit point), or written whole though its flush or close
// failed and then not removable: the next start may find it and complete the
// change, so the change counts as made.
enum class Journal { kNone, kWritten, kLeft };

// Writes and flushes the journal of the changes: the batch's commit point.
Journal WriteJournal(const std::vector<AtomicWriteBatchState::Pending>& changes) {
  std::string lines;
  size_t count = 0;
  for (const AtomicWriteBatchState::Pending& c : changes) {
    if (c.host.empty()) continue;
    std::string rel = UnderRoot(c.host);
    if (rel.empty()) {
      errno = EINVAL;
      return Journal::kNone;
    }
    lines += (c.deleted ? "D" : "R") + PathRecord(rel);
    count++;
  }
  const std::string text = lines + JournalEnd(lines, count);
  const std::string path = DataRoot() + "/" + kJournal;
  const bool die = BatchOp("journal", kJournal);
  int fd = OpenFreshPrivateAt(AT_FDCWD, path.c_str());
  if (fd < 0) return Journal::kNone;
  bool whole = false;  // every byte written: a start could read it
  const bool ok = WriteAndClose(
      fd, text.data(), text.size(),
      [&](int f) {
        whole = true;
        if (BatchOp("flush", kJournal)) Die();
        return FlushFd(f) == 0;
      },
      die);
  if (ok) {
    SyncFolder(DataRoot());
    return Journal::kWritten;
  }
  const int saved = errno;
  bool gone = false;
  for (int i = 0; i < kTries && !gone; i++) gone = UnlinkFile(path.c_str()) == 0 || errno == ENOENT;
  errno = saved;
  return gone || !whole ? Journal::kNone : Journal::kLeft;
}

// Does one change of a journal inside the data root, trying again when the
// disk refuses: a temporary file NAME.tmp~ renamed over NAME in its own
// folder, or a file deleted. A folder reached through a link that leads out
// of the root is left alone. 0 when done or when there is nothing to do (the
// temporary file, or the file to delete, is not there), else the system's
// reason; *done says whether anything was done.
int RedoChange(const RootWalk& root, const JournalEntry& e, bool* done) {
  *done = false;
  // The program's own files at the root (the lock, the list) are no batch's.
  if (e.rel.rfind(".tessary", 0) == 0 && e.rel.find('/') == std::string::npos) return 0;
  std::string name;
  const int dir = root.OpenFolderOf(e.rel, name);
  if (dir < 0) return 0;
  const std::string from = e.deleted ? name : name + kTempSuffix;
  struct stat st;
  int error = 0;
  if (::fstatat(dir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      (e.deleted ? !S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) {
    if (BatchOp(e.deleted ? "delete" : "rename", e.rel)) Die();
    for (int i = 0; i < kTries; i++) {
      const int r = e.deleted ? UnlinkFileAt(dir, name.c_str()) : RenameFileAt(dir, from.c_str(), name.c_str());
      if (r == 0 || errno == ENOENT) {
        *done = r == 0;
        error = 0;
        break;
      }
      error = errno;
    }
  }
  ::close(dir);
  return error;
}

// The whole data root flushed (after the changes of a journal).
void FlushRoot() {
  int fd = ::open(DataRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  FlushFileSystem(fd);
  ::close(fd);
}

// Removes the journal, trying again when the disk refuses: 0 or the reason.
int RemoveJournal() {
  const std::string path = DataRoot() + "/" + kJournal;
  int error = 0;
  for (int i = 0; i < kTries; i++) {
    if (UnlinkFile(path.c_str()) == 0 || errno == ENOENT) {
      SyncFolder(DataRoot());
      return 0;
    }
    error = errno;
  }
  return error;
}

// A journal kept at the root because the disk refused one of its changes
// (or the journal's own removal) even when tried again: the next start
// completes it. Until then the program reads the refused changes as made,
// writes none of the journal's targets and writes no other journal before
// it has completed this one (SettleKeptJournal).
// A journal the start could not read is kept unread: nothing of the root is
// written until it is read and completed (it may name any file).
struct KeptJournal {
  std::mutex mutex;
  std::atomic<bool> kept{false};
  bool unread = false;
  int error = 0;                      // the disk's reason
  std::string root;                   // the data root it is kept in
  std::vector<JournalEntry> refused;  // not yet done
  std::vector<std::string> named;     // host paths of every change it names
};
KeptJournal kept_journal;

void KeepJournal(const std::vector<JournalEntry>& all, std::vector<JournalEntry> refused, int error) {
  std::lock_guard<std::mutex> lock(kept_journal.mutex);
  kept_journal.refused = std::move(refused);
  kept_journal.unread = false;
  kept_journal.error = error ? error : EIO;
  kept_journal.root = DataRoot();
  kept_journal.named.clear();
  for (const JournalEntry& e : all) kept_journal.named.push_back(DataRoot() + "/" + e.rel);
  kept_journal.kept = true;
}

int ReadJournal(std::vector<JournalEntry>& entries);

// Completes the kept journal (its mutex held): 0 when done and the journal
// is gone, else the reason the disk still gives.
int CompleteKeptJournal() {
  if (kept_journal.unread) {
    std::vector<JournalEntry> entries;
    if (const int error = ReadJournal(entries)) return kept_journal.error = error;
    kept_journal.unread = false;
    kept_journal.refused = entries;
    for (const JournalEntry& e : entries) kept_journal.named.push_back(DataRoot() + "/" + e.rel);
  }
  RootWalk root;
  std::vector<JournalEntry> left;
  int error = 0;
  bool done = false;
  for (const JournalEntry& e : kept_journal.refused)
    if (int e_error = RedoChange(root, e, &done)) {
      left.push_back(e);
      if (!error) error = e_error;
    }
  kept_journal.refused = std::move(left);
  if (error) return kept_journal.error = error;
  FlushRoot();
  if ((error = RemoveJournal()) != 0) return kept_journal.error = error;
  kept_journal.kept = false;
  kept_journal.named.clear();
  return 0;
}

// Before the host file is written or deleted (host "": before another journal
// is written): a kept journal that names it is completed first. 0 when the
// change may go ahead, else the reason the kept journal still cannot be
// completed.
int SettleKeptJournal(const std::string& host) {
  if (!kept_journal.kept) return 0;
  std::lock_guard<std::mutex> lock(kept_journal.mutex);
  // One kept in another data root is completed by a start there.
  if (!kept_journal.kept || kept_journal.root != DataRoot()) return 0;
  if (!host.empty() && !kept_journal.unread &&
      std::find(kept_journal.named.begin(), kept_journal.named.end(), host) == kept_journal.named.end())
    return 0;
  return CompleteKeptJournal();
}

// Where a refused change of the kept journal is read from: its temporary
// file (for a deletion, a name that is not there); host itself otherwise.
std::string ReadKeptChange(const std::string& host) {
  if (!kept_journal.kept) return host;
  std::lock_guard<std::mutex> lock(kept_journal.mutex);
  for (const JournalEntry& e : kept_journal.refused)
    if (DataRoot() + "/" + e.rel == host) return host + kTempSuffix;
  return host;
}

// A reason a change can never be made, however often it is tried: a folder
// in the place of the file.
bool NeverGoes(int error) { return error == EISDIR || error == ENOTDIR || error == ENOTEMPTY; }

// Whether rel (below the root) is the temporary file of a rename the kept
// journal still has to do.
bool KeptTemporary(const std::string& rel) {
  if (!kept_journal.kept) return false;
  std::lock_guard<std::mutex> lock(kept_journal.mutex);
  if (kept_journal.unread) return true;  // any may be one of its renames
  for (const JournalEntry& e : kept_journal.refused)
    if (!e.deleted && e.rel + kTempSuffix == rel) return true;
  return false;
}

// Completes a batch whose journal was written but not removed: its renames
// and deletions redone where they were not yet done (RedoChange). The number
// redone. A change the disk still refuses keeps the journal for the next
// start (KeepJournal); one that can never be made (NeverGoes) is given up,
// its temporary file removed. A journal too large to be one is moved aside
// unread.
int RecoverJournal() {
  {
    std::lock_guard<std::mutex> lock(kept_journal.mutex);
    kept_journal.kept = false;
    kept_journal.unread = false;
    kept_journal.refused.clear();
    kept_journal.named.clear();
  }
  const std::string path = DataRoot() + "/" + kJournal;
  std::string bytes;
  OwnFile read = ReadOwnFile(path, bytes);
  for (int i = 1; i < kTries && read == OwnFile::kUnreadable; i++) read = ReadOwnFile(path, bytes);
  if (read == OwnFile::kUnreadable) {
    // Kept unread: completed once the disk gives it, here or at the next start.
    const int error = errno;
    std::lock_guard<std::mutex> lock(kept_journal.mutex);
    kept_journal.unread = true;
    kept_journal.error = error ? error : EIO;
    kept_journal.root = DataRoot();
    kept_journal.kept = true;
    return 0;
  }
  if (read == OwnFile::kTooLarge) {
    SetAside(kJournal);
    return 0;
  }
  std::vector<JournalEntry> entries, refused;
  int redone = 0, error = 0, first_error = 0;
  if (read == OwnFile::kRead && ParseJournal(bytes, entries)) {
    RootWalk root;
    bool done = false;
    for (const JournalEntry& e : entries) {
      const int error = RedoChange(root, e, &done);
      if (error && NeverGoes(error) && !e.deleted) {
        std::string name;
        const int dir = root.OpenFolderOf(e.rel, name);
        if (dir >= 0) {
          UnlinkFileAt(dir, (name + kTempSuffix).c_str());
          ::close(dir);
        }
      } else if (error) {
        refused.push_back(e);
        if (!first_error) first_error = error;
      }
      redone += done;
    }
    if (redone) {
      if (BatchOp("flush", "")) Die();
      FlushRoot();
    }
  }
  if (read == OwnFile::kRead && BatchOp("remove", kJournal)) Die();
  if (!refused.empty() || (error = RemoveJournal()) != 0) KeepJournal(entries, std::move(refused), first_error ? first_error : error);
  return redone;
}

// Reads and checks the journal at the root: 0 with its changes (none for a
// torn one or none at all), else the reason it cannot be read.
int ReadJournal(std::vector<JournalEntry>& entries) {
  entries.clear();
  std::string bytes;
  const OwnFile read = ReadOwnFile(DataRoot() + "/" + kJournal, bytes);
  if (read == OwnFile::kUnreadable) return errno ? errno : EIO;
  if (read == OwnFile::kRead && !ParseJournal(bytes, entries)) entries.clear();
  return 0;
}

}  // namespace

// Test hook: with TESSARY_TEST_UNBATCHED set a batch is off: each write is
// flushed and renamed at once.
AtomicWriteBatch::AtomicWriteBatch(Sees sees) {
  if (t_batch) {
    joined_ = true;
    if (sees == Sees::kOwnChanges) t_batch->own_writes = true;
    return;
  }
  if (TestHook("TESSARY_TEST_UNBATCHED")) return;
  state_ = std::make_unique<AtomicWriteBatchState>();
  state_->own_writes = sees == Sees::kOwnChanges;
  t_batch = state_.get();
}

AtomicWriteBatch::~AtomicWriteBatch() {
  if (state_) Commit();
}

void AtomicWriteBatch::Abandon() {
  if (state_)
    state_->abandoned = true;
  else if (joined_ && t_batch)
    t_batch->abandoned = true;
}

bool AtomicWriteBatch::Commit() {
  if (!state_) return true;
  std::unique_ptr<AtomicWriteBatchState> batch = std::move(state_);
  if (t_batch == batch.get()) t_batch = nullptr;
  failures_.clear();
  unfinished_ = false;
  std::lock_guard<std::mutex> lock(commit_mutex);
  struct Listed {
    int n;
    ~Listed() { temp_list.Done(n); }
  } listed{batch->listed};
  std::vector<AtomicWriteBatchState::Pending> changes = batch->changes;
  size_t live = 0;
  for (const AtomicWriteBatchState::Pending& c : changes) live += !c.host.empty();
  if (batch->abandoned) {
    batch->Discard();
    errno = ECANCELED;
    return false;
  }
  // A write that failed: nothing is renamed or deleted.
  if (!batch->failed.empty()) {
    for (const AtomicWriteBatchState::Failed& f : batch->failed) failures_.push_back({f.device, f.error, false, f.read});
    batch->Discard();
    errno = failures_.front().error;
    return false;
  }
  // A flush, or a journal, that fails changes nothing: every target stays as
  // it was. After the journal a crash is completed at the next start. A
  // journal kept from before is completed first.
  if (live && BatchOp("flush", "")) Die();
  bool ready = !live || batch->flush.FlushAll();
  Journal journal = Journal::kNone;
  if (ready && live > 1) {
    const int kept = SettleKeptJournal("");
    if (kept) errno = kept;
    if (!kept) journal = WriteJournal(changes);
    ready = journal == Journal::kWritten;
  }
  if (journal == Journal::kLeft) {
    // A whole journal the disk would neither flush nor remove: the next
    // start completes the change from it, and until then reads see it made.
    // Nothing is renamed now, so a crash leaves all old or, from the
    // journal, all new.
    const int error = errno;
    std::vector<JournalEntry> all;
    for (const AtomicWriteBatchState::Pending& c : changes)
      if (!c.host.empty()) {
        all.push_back({c.deleted, UnderRoot(c.host)});
        failures_.push_back({c.device, error, c.deleted});
      }
    KeepJournal(all, all, error);
    unfinished_ = true;
    errno = error;
    return false;
  }
  if (!ready) {
    const int error = errno;
    for (const AtomicWriteBatchState::Pending& c : changes)
      if (!c.host.empty()) failures_.push_back({c.device, error});
    batch->Discard();
    errno = error;
    return false;
  }
  // After the journal every change goes in: one the disk refuses is tried
  // again, and one it still refuses is left, with its temporary file and the
  // journal, for the next start to complete.
  std::vector<JournalEntry> all, refused;
  for (const AtomicWriteBatchState::Pending& c : changes) {
    if (c.host.empty()) continue;
    if (BatchOp(c.deleted ? "delete" : "rename", c.device)) Die();
    const std::string tmp = c.host + kTempSuffix;
    int error = 0;
    for (int i = 0; i < kTries; i++) {
      const int r = c.deleted ? UnlinkFile(c.host.c_str()) : RenameFile(tmp.c_str(), c.host.c_str());
      error = r == 0 || (c.deleted && errno == ENOENT) ? 0 : errno;
      if (!error || error == ENOENT) break;
    }
    if (live > 1) all.push_back({c.deleted, UnderRoot(c.host)});
    if (!error) continue;
    failures_.push_back({c.device, error, c.deleted});
    if (live > 1)
      refused.push_back(all.back());
    else if (!c.deleted)
      UnlinkFile(tmp.c_str());  // one change alone: the target stays as it was
  }
  // One change alone: its rename flushed with its folder before it is told.
  if (live == 1 && failures_.empty())
    for (const AtomicWriteBatchState::Pending& c : changes)
      if (!c.host.empty()) SyncFolder(FolderOf(c.host));
  if (live > 1) {
    // The renames flushed before the journal goes.
    if (BatchOp("flush", "")) Die();
    batch->flush.FlushAll();
    SyncFolder(DataRoot());
    if (BatchOp("remove", kJournal)) Die();
    int error = 0;
    if (!refused.empty() || (error = RemoveJournal()) != 0)
      KeepJournal(all, refused, refused.empty() ? error : failures_.front().error);
    unfinished_ = !refused.empty();
  }
  if (!failures_.empty()) errno = failures_.front().error;
  return failures_.empty();
}

bool CompletedInterruptedChange() { return completed_interrupted_change; }

int ChangeLeftToComplete() {
  std::lock_guard<std::mutex> lock(kept_journal.mutex);
  // A journal whose changes are all made, left only because the disk would
  // not remove it, leaves nothing to complete: the next start removes it.
  const bool left = kept_journal.unread || !kept_journal.refused.empty();
  return kept_journal.kept && left && kept_journal.root == DataRoot() ? kept_journal.error : 0;
}

bool ChangeLeftUnread() {
  std::lock_guard<std::mutex> lock(kept_journal.mutex);
  return kept_journal.kept && kept_journal.unread && kept_journal.root == DataRoot();
}

const std::vector<SetAsideFile>& StartFilesSetAside() { return set_aside; }

bool InBatch() { return t_batch != nullptr; }

bool BatchFailed() { return t_batch && !t_batch->failed.empty(); }

void TryBatchReadsAgain() {
  if (t_batch) t_batch->reads_tried_again = true;
}

bool BatchTriesReadsAgain() { return t_batch && t_batch->reads_tried_again; }

void FailBatchWrite(const std::string& device_path, int error) {
  if (t_batch) t_batch->Fail(device_path, error ? error : EIO);
}

void FailBatchRead(const std::string& device_path, int error) {
  if (!t_batch) return;
  for (const AtomicWriteBatchState::Failed& f : t_batch->failed)
    if (f.read && EqualNoCase(f.device, device_path)) return;
  t_batch->Fail(device_path, error ? error : EIO);
  t_batch->failed.back().read = true;
  errno = error;
}

std::vector<PendingFile> PendingFilesIn(const std::string& host_folder) {
  std::vector<PendingFile> out;
  if (!t_batch || !t_batch->own_writes) return out;
  for (const AtomicWriteBatchState::Pending& c : t_batch->changes) {
    if (c.host.size() <= host_folder.size() + 1 || c.host.compare(0, host_folder.size(), host_folder) != 0 ||
        c.host[host_folder.size()] != '/' || c.host.find('/', host_folder.size() + 1) != std::string::npos)
      continue;
    struct stat st;
    uint64_t size = !c.deleted && ::stat((c.host + kTempSuffix).c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    out.push_back({c.host.substr(host_folder.size() + 1), c.deleted, size});
  }
  return out;
}

std::string HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return h;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(static_cast<size_t>(size > 0 ? size : 16384));
  for (;;) {
    struct passwd pw, *found = nullptr;
    const int r = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
    if (r == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    return r == 0 && found && found->pw_dir && found->pw_dir[0] == '/' ? found->pw_dir : "";
  }
}

std::string XdgBaseFolder(const char* variable, const char* home_relative) {
  if (const char* x = std::getenv(variable); x && x[0] == '/') return x;
  const std::string home = HomeFolder();
  return (home.empty() ? std::string(".") : home) + "/" + home_relative;
}

std::string DefaultDataRoot() {
  if (const char* d = std::getenv("TESSARY_DATA"); d && *d) return d;
  return XdgBaseFolder("XDG_DATA_HOME", ".local/share") + "/tessary";
}

void SetDataRoot(const std::string& dir) {
  g_root = dir;
  if (!g_root.empty() && g_root[0] != '/') {
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size()) && errno == ERANGE) cwd.resize(cwd.size() * 2);
    if (cwd[0] == '/') g_root = std::string(cwd.data()) + "/" + g_root;
  }
  while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
}

const std::string& DataRoot() {
  if (g_root.empty()) g_root = DefaultDataRoot();
  return g_root;
}

namespace {

// Makes the folder path and its missing parents, folder by folder: a second
// program creating the same folders at the same moment is no failure. With
// all_private every folder made is private, else those below the data root.
bool MakeFolders(const std::string& path, bool all_private) {
  for (size_t i = 1; i <= path.size(); i++) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string p = path.substr(0, i);
    if (IsDir(p)) continue;
    const bool made = all_private || p == DataRoot() || !UnderRoot(p).empty()
                          ? MakePrivateFolderAt(AT_FDCWD, p.c_str())
                          : MakeFolder(p.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) return false;
  }
  if (!IsDir(path)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

}  // namespace

bool CreateDataRoot() { return MakeFolders(DataRoot(), true); }

bool MakePrivateFolders(const std::string& host_path) { return MakeFolders(host_path, true); }

int OpenPrivateFile(const std::string& host_path, int flags) {
  return OpenPrivateAt(AT_FDCWD, host_path.c_str(), flags);
}

namespace {
// Whether the folder of host_path has a default access list: a folder shared
// on purpose, whose list gives new files their modes.
bool bFolderSharesNewFiles(const std::string& host_path) {
  size_t slash = host_path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host_path.substr(0, slash);
  return ::getxattr(folder.c_str(), "system.posix_acl_default", nullptr, 0) > 0;
}
}  // namespace

int OpenHostFileToWrite(const std::string& host_path, int flags) {
  if (!UnderRoot(host_path).empty()) return OpenPrivateFile(host_path, flags);
  if (bFolderSharesNewFiles(host_path)) return ::open(host_path.c_str(), flags | O_CREAT | O_CLOEXEC, 0666);
  int fd = ::open(host_path.c_str(), flags | O_CREAT | O_CLOEXEC, 0600);
  // Set on the file itself, so that neither the umask nor an older file's mode
  // leaves it readable by others.
  if (fd >= 0) ::fchmod(fd, 0600);
  return fd;
}

int OpenFreshHostFile(const std::string& host_path, bool always_private) {
  if (always_private || !UnderRoot(host_path).empty()) return OpenFreshPrivateAt(AT_FDCWD, host_path.c_str());
  if (bFolderSharesNewFiles(host_path)) return OpenFreshAt(AT_FDCWD, host_path.c_str(), 0666);
  const int fd = OpenFreshAt(AT_FDCWD, host_path.c_str(), 0600);
  if (fd >= 0) ::fchmod(fd, 0600);
  return fd;
}

std::FILE* OpenFreshHostStream(const std::string& host_path) {
  const int fd = OpenFreshHostFile(host_path);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (fd >= 0 && !f) CloseKeepingErrno(fd, false);
  return f;
}

std::FILE* OpenHostStream(const std::string& host_path, bool append) {
  int fd = OpenHostFileToWrite(host_path, O_WRONLY | (append ? O_APPEND : O_TRUNC));
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, append ? "ab" : "wb");
  if (!f) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return f;
}

bool MakeHostFolders(const std::string& host_path) { return MakeFolders(host_path, false); }

bool SeedDataRoot(const std::string& shipped) {
  if (!CreateDataRoot()) return false;
  int ship = ::open(shipped.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // -1: nothing shipped
  int root = ::open(DataRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    int saved = errno;
    if (ship >= 0) ::close(ship);
    errno = saved;
    return false;
  }
  // A batch cut short after its commit point is completed before anything
  // reads the root; the temporary files of the program's writes that were
  // cut short go.
  set_aside.clear();
  completed_interrupted_change = RecoverJournal() > 0;
  temp_list.Sweep();
  // Test hook: the Nth copy dies halfway through, as a first start killed
  // during the copy would.
  const char* kill_env = TestHook("TESSARY_TEST_SEED_KILL");
  Seeder seeder(kill_env ? std::atoi(kill_env) : 0);
  // Nothing shipped: a bare root is fine.
  bool ok = seeder.Walk(root, ship, DataRoot(), shipped) && seeder.Finish();
  int saved = errno;
  if (ship >= 0) ::close(ship);
  errno = saved;
  return ok;
}

std::optional<std::string> ResolvePath(const std::string& device_path) {
  auto p = Resolve(device_path, false);
  if (p) p = ReadKeptChange(*p);
  // Inside a batch that sees its changes, a target of it is read from its
  // temporary file (none for a deleted one).
  if (p && t_batch && t_batch->own_writes) {
    std::string host = *p;
    if (t_batch->Find(host) >= 0) return host + kTempSuffix;
  }
  return p;
}

std::optional<std::string> ResolveForWrite(const std::string& device_path) {
  return Resolve(device_path, true);
}

bool IsSafeName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '\\' || c == '/' || c == ':' || c == '\0') return false;
  return true;
}

std::string DeviceToHostName(const std::string& device) {
  std::string out;
  for (unsigned char c : device) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string HostToDeviceName(const std::string& host) {
  std::string out;
  for (size_t i = 0; i < host.size(); i++) {
    unsigned char c = static_cast<unsigned char>(host[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c & 0xE0) == 0xC0 && i + 1 < host.size() && c <= 0xC3) {
      out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(host[i + 1]) & 0x3F));
      i++;
    } else {
      out += '_';  // outside the device character set
      while (i + 1 < host.size() && (static_cast<unsigned char>(host[i + 1]) & 0xC0) == 0x80) i++;
    }
  }
  return out;
}

bool FileExists(const std::string& device_path) {
  auto p = ResolvePath(device_path);
  return p && Exists(*p) && !IsDir(*p);
}

bool AnythingAt(const std::string& device_path) {
  auto p = ResolvePath(device_path);
  return p && Exists(*p);
}

bool ReadUpTo(int fd, uint8_t* buf, size_t room, size_t* have) {
  *have = 0;
  while (*have < room) {
    ssize_t n = ReadFd(fd, buf + *have, room - *have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    *have += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// The reason a thing that is not a regular file is not read.
int NotAFile(mode_t mode) { return S_ISDIR(mode) ? EISDIR : ENODEV; }

int OpenToRead(const std::string& device_path) {
  auto p = ResolvePath(device_path);
  if (!p) {
    errno = EINVAL;
    return -1;
  }
  return OpenHostFileToRead(*p);
}

}  // namespace

namespace {

// A file that a change reads from and cannot read (a missing one apart)
// fails the change: nothing of it goes in. Keeps errno.
bool ReadFailed(const std::string& device_path) {
  if (errno != ENOENT) FailBatchRead(device_path, errno);
  return false;
}

// One try of a read (false with errno), tried again while it fails with a
// read error (not a missing file, not one too large) and the open batch
// tries its reads again.
template <typename Read>
bool TriedAgain(Read read) {
  bool ok = read();
  for (int i = 1; !ok && i < kTries && BatchTriesReadsAgain() && errno != ENOENT && errno != EFBIG; i++) ok = read();
  return ok;
}

// Reads the open regular file fd whole into out, at most limit bytes.
bool ReadWholeOpenFile(int fd, std::vector<uint8_t>& out, size_t limit) {
  out.clear();
  // Read straight into a buffer one byte longer than the file: the read that
  // finds the end needs no room of its own, and a file that grows meanwhile
  // fills the spare byte and is read on to its end, up to one byte past the
  // limit, which tells a file too large.
  struct stat st;
  if (::fstat(fd, &st) != 0) return CloseKeepingErrno(fd, false);
  if (st.st_size > 0 && static_cast<unsigned long long>(st.st_size) > limit) {
    errno = EFBIG;
    return CloseKeepingErrno(fd, false);
  }
  size_t have = 0;
  out.resize((st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0) + 1);
  bool ok = true;
  while (ok) {
    if (have == out.size()) {
      if (have > limit) break;
      out.resize(std::min(have + (have < 65536 ? 65536 : have), limit + 1));
    }
    size_t got;
    ok = ReadUpTo(fd, out.data() + have, out.size() - have, &got);
    have += got;
    if (have < out.size()) break;  // the end, or a failure
  }
  if (ok && have > limit) {
    ok = false;
    errno = EFBIG;
  }
  out.resize(ok ? have : 0);
  if (!ok) out.shrink_to_fit();
  return CloseKeepingErrno(fd, ok);
}

}  // namespace

int OpenHostFileToRead(const std::string& host_path, int flags) {
  // What is there is looked at before it is opened: a device is never
  // opened (an open may act on it), and the open does not wait for a pipe's
  // writer; the open file is looked at again, in case it was swapped.
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = NotAFile(st.st_mode);
    return -1;
  }
  int fd = OpenFileAt(AT_FDCWD, host_path.c_str(), (flags & ~O_ACCMODE) | O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  const bool looked = ::fstat(fd, &st) == 0;
  if (!looked || !S_ISREG(st.st_mode)) {
    const int error = looked ? NotAFile(st.st_mode) : errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  const int now = ::fcntl(fd, F_GETFL);
  if (now >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  return fd;
}

bool ReadHostFile(const std::string& host_path, std::vector<uint8_t>& out, size_t limit) {
  out.clear();
  int fd = OpenHostFileToRead(host_path);
  return fd >= 0 && ReadWholeOpenFile(fd, out, limit);
}

bool ReadWholeFile(const std::string& device_path, std::vector<uint8_t>& out, size_t limit) {
  const bool ok = TriedAgain([&] {
    out.clear();
    const int fd = OpenToRead(device_path);
    return fd >= 0 && ReadWholeOpenFile(fd, out, limit);
  });
  return ok || ReadFailed(device_path);
}

bool ReadFileEnd(const std::string& device_path, std::vector<uint8_t>& out, size_t limit, uint64_t* size) {
  out.clear();
  *size = 0;
  int fd = OpenToRead(device_path);
  if (fd < 0) return ReadFailed(device_path);
  struct stat st;
  if (::fstat(fd, &st) != 0) return CloseKeepingErrno(fd, false);
  *size = static_cast<uint64_t>(st.st_size > 0 ? st.st_size : 0);
  const uint64_t from = *size > limit ? *size - limit : 0;
  if (from && ::lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0) return CloseKeepingErrno(fd, false);
  out.resize(static_cast<size_t>(std::min<uint64_t>(*size, limit)));
  size_t got = 0;
  const bool ok = ReadUpTo(fd, out.data(), out.size(), &got);
  out.resize(ok ? got : 0);
  return CloseKeepingErrno(fd, ok);
}

namespace {

bool ReadFileIntoOnce(const std::string& device_path, uint8_t* buf, size_t room, size_t* size) {
  *size = 0;
  int fd = OpenToRead(device_path);
  if (fd < 0) return false;
  // The pages the file fills are made present in one step first: cheaper than
  // a fault for each page as the read reaches it (where the kernel cannot,
  // the read faults them in as before).
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size >= 65536) {
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    uintptr_t from = (reinterpret_cast<uintptr_t>(buf) + page - 1) & ~(page - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(buf) + std::min(static_cast<size_t>(st.st_size), room)) & ~(page - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  }
  bool ok = ReadUpTo(fd, buf, room, size);
  if (ok && *size == room) {
    // Full: one byte more tells a file of exactly room bytes from a longer one.
    uint8_t more;
    size_t extra;
    ok = ReadUpTo(fd, &more, 1, &extra);
    *size += extra;
  }
  return CloseKeepingErrno(fd, ok);
}

}  // namespace

bool ReadFileInto(const std::string& device_path, uint8_t* buf, size_t room, size_t* size) {
  return TriedAgain([&] { return ReadFileIntoOnce(device_path, buf, room, size); }) || ReadFailed(device_path);
}

ssize_t ReadOpenFile(int fd, void* buf, size_t size) { return ReadFd(fd, buf, size); }

std::FILE* OpenHostStreamToRead(const std::string& host_path) {
  const int fd = OpenHostFileToRead(host_path, 0);
  if (fd < 0) return nullptr;
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buf, size_t size) -> ssize_t {
    ssize_t n;
    do n = ReadFd(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), buf, size);
    while (n < 0 && errno == EINTR);
    return n;
  };
  io.seek = [](void* cookie, off64_t* pos, int whence) -> int {
    const off_t at = ::lseek(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), *pos, whence);
    if (at < 0) return -1;
    *pos = at;
    return 0;
  };
  io.close = [](void* cookie) { return ::close(static_cast<int>(reinterpret_cast<intptr_t>(cookie))); };
  std::FILE* f = ::fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "rb", io);
  if (!f) CloseKeepingErrno(fd, false);
  return f;
}

bool HostFileHolds(const std::string& host_path, const void* data, size_t size, unsigned mode) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == mode &&
              static_cast<unsigned long long>(st.st_size) == size;
  // Read in parts, one byte past the end to see that the file has not grown.
  const uint8_t* want = static_cast<const uint8_t*>(data);
  uint8_t part[16384];
  for (size_t at = 0; same;) {
    size_t room = std::min(sizeof part, size - at + 1), got;
    same = ReadUpTo(fd, part, room, &got) && got == std::min(room, size - at) && std::memcmp(part, want + at, got) == 0;
    at += got;
    if (at == size && got < room) break;
  }
  ::close(fd);
  return same;
}

bool WriteFileAtomic(const std::string& device_path, const void* data, size_t size) {
  errno = 0;
  auto p = ResolveForWrite(device_path);
  if (!p) {
    if (!errno) errno = EINVAL;
    return t_batch ? t_batch->Fail(device_path, errno) : false;
  }
  if (t_batch) return t_batch->Write(*p, device_path, data, size);
  return WriteHostAtomic(*p, data, size);
}

std::string MoveAside(const std::string& device_path) {
  auto p = Resolve(device_path, false);
  if (!p) {
    errno = EINVAL;
    return "";
  }
  return MoveAsideHost(*p);
}

bool DeleteDeviceFile(const std::string& device_path) {
  auto p = Resolve(device_path, false);
  if (!p) return false;
  if (t_batch) return t_batch->Delete(*p, device_path);
  if (const int kept = SettleKeptJournal(*p)) {
    errno = kept;
    return false;
  }
  return UnlinkFile(p->c_str()) == 0;
}

bool CreateEmptyFile(const std::string& device_path) {
  return WriteFileAtomic(device_path, "", 0);
}

}  // namespace plat
