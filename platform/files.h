// Files under the data root. Device paths ("Voc\TY.INI", "VOC\STATUS.1") are
// relative to the data root; the resolver maps them to host paths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace plat {

// The account's home folder: $HOME when it names an absolute path, else the
// home folder of the account's entry in the user database; "" when neither
// gives one.
std::string HomeFolder();
// An XDG base folder: the variable's value when it is an absolute path (a
// relative one is ignored, as the XDG base directory rules say), else
// home_relative below HomeFolder() (".local/share", ".config").
std::string XdgBaseFolder(const char* variable, const char* home_relative);

// The data root: --data DIR, else $TESSARY_DATA, else $XDG_DATA_HOME/tessary
// (default ~/.local/share/tessary). A relative folder is taken from the
// working folder at the time it is set, and kept absolute: the paths handed
// to other programs and remembered as recent files do not depend on where
// they run.
std::string DefaultDataRoot();
void SetDataRoot(const std::string& dir);
const std::string& DataRoot();
// Creates the data root folder and its parents. False (errno says why) when it
// cannot be made.
bool CreateDataRoot();
// Makes the folder host_path and its missing parents, each folder made
// private (0700), as CreateDataRoot does; true when it is a folder.
bool MakePrivateFolders(const std::string& host_path);
// Opens host_path to write (open(2) flags; O_CREAT and O_CLOEXEC are added),
// a new file made private (0600): the descriptor, or -1 with errno set.
int OpenPrivateFile(const std::string& host_path, int flags);

// The data root is private to its account, as browsers and mail programs
// keep their profiles: every folder the program makes there (the root too,
// and the parents it makes for it) is 0700, every file 0600. The mode is set
// on the new file or folder itself, so no umask alters it (the process has
// one umask, which a library may change for a moment on another thread).
// Elsewhere (a backup, a notebook copy, a saved view, a capture in the
// folder the user chose) a file the program writes holds the same words and
// recordings, so it is the account's own too (0600), unless the folder says
// otherwise with a default access list, which then gives the file its modes.
// Opens host_path to write (open(2) flags; O_CREAT and O_CLOEXEC are added):
// the descriptor, or -1 with errno set.
int OpenHostFileToWrite(const std::string& host_path, int flags);
// The same as a stream: fopen's "wb", or "ab" with append.
std::FILE* OpenHostStream(const std::string& host_path, bool append);
// Makes the temporary file of an atomic save (NAME.tmp~ beside NAME) anew at
// host_path, to write, with the modes OpenHostFileToWrite gives (with
// always_private those of OpenPrivateFile): whatever
// stands there (a leftover, a link, a pipe) is removed first, the link itself
// and never what it names, and the file is created exclusively, so nothing
// planted there is ever opened or followed. -1 with errno set when the name
// cannot be cleared (EISDIR: a folder there; EPERM or EACCES: another
// account's entry in a shared folder) or something keeps taking it (EEXIST).
int OpenFreshHostFile(const std::string& host_path, bool always_private = false);
// The same as a stream (fopen's "wb").
std::FILE* OpenFreshHostStream(const std::string& host_path);
// Makes the folder host_path with its missing parents; true when it is a
// folder. errno says why not.
bool MakeHostFolders(const std::string& host_path);
// Copies every file of shipped into the data root that is missing there, or
// whose copy is damaged: empty, a font (.TRG) of another size than the shipped
// one, or a transfer file (.xfr) without its end line. A damaged copy with
// bytes in it is kept aside (MoveAside). Every copy is written to a temporary
// file, all are flushed at once and then renamed into place, so a copy is
// whole or absent. First a batch that was cut short after its commit point is
// completed (CompletedInterruptedChange; a change of it that the disk still
// refuses keeps the journal for the next start, one that can never be made,
// a folder in a file's place, is given up), and the temporary files (NAME.tmp~)
// that the program's writes cut short left are removed: only those, named in
// the program's own list at the root as each is made. Both act only inside
// the data root, never through a link that leads out of it; a journal or a
// list too large to be one is moved aside unread (StartFilesSetAside). Run at
// every start, holding the instance lock.
bool SeedDataRoot(const std::string& shipped);
// Whether the last SeedDataRoot completed a batch that a crash had cut short.
bool CompletedInterruptedChange();
// A change of several files left for the next start to complete: the disk
// refused part of it (or its journal's removal) even when tried again, or its
// journal could not be read (ChangeLeftUnread: then nothing is written until
// it is read and completed). 0 when none is left, else the disk's reason.
int ChangeLeftToComplete();
bool ChangeLeftUnread();
// The program's own files at the root (the journal of a batch, the list of
// temporary files) that the last SeedDataRoot found too large to be one and
// moved aside unread: the file's name, the name its bytes are kept under
// ("" when it could not be moved; error says why).
struct SetAsideFile {
  std::string name, kept;
  int error;
  bool journal;  // else the list
};
const std::vector<SetAsideFile>& StartFilesSetAside();

// Maps a device path to a host path under the data root: backslashes to slashes,
// doubled separators collapsed, "." components dropped, each existing component
// found case-insensitively, missing ones taken as written, device characters
// (Latin-1) as UTF-8. Refuses ".." components, absolute paths and drive letters.
std::optional<std::string> ResolvePath(const std::string& device_path);
// As ResolvePath, also creating the missing folders of the path.
std::optional<std::string> ResolveForWrite(const std::string& device_path);
// A single name taken from outside input (vocabulary, transfer files): true when
// it can be used as one path component.
bool IsSafeName(const std::string& name);

// Latin-1 (device characters) <-> UTF-8 host names.
std::string DeviceToHostName(const std::string& device);
std::string HostToDeviceName(const std::string& host);

// Reading a file of the data root, or one the user chose, goes through the
// file layer, whose test hook counts and can fail each open and read. Only a
// regular file is read (a link is followed to what it names): a folder fails
// with EISDIR, anything else (a pipe, a device such as /dev/zero, a socket)
// with ENODEV, and it is opened without blocking, so nothing in a file's
// place can hold the program. A whole read never takes more than its limit.
//
// Opens the regular file host_path to read (blocking reads, close-on-exec;
// open(2) flags beside the access mode are added): the descriptor, or -1
// with errno set (ENOENT when nothing is there).
int OpenHostFileToRead(const std::string& host_path, int flags = 0);
// read(2) of a file opened so.
ssize_t ReadOpenFile(int fd, void* buf, size_t size);
// The same as a stream, fopen's "rb" (it can seek); nullptr with errno set.
std::FILE* OpenHostStreamToRead(const std::string& host_path);

bool FileExists(const std::string& device_path);
// Whether anything stands at the device path: a file, or a folder, a pipe or
// a device in a file's place (a link counts as what it names).
bool AnythingAt(const std::string& device_path);

// The most a whole read takes unless its reader names less: more than any
// file the device writes (a recording holds at most 5,000,000 bytes), far
// less than a memory limit allows.
constexpr size_t kReadLimit = 16u << 20;
// Reads the regular file host_path whole into out: false with errno EFBIG,
// nothing kept, when it holds more than limit bytes.
bool ReadHostFile(const std::string& host_path, std::vector<uint8_t>& out, size_t limit = kReadLimit);
// Inside an open batch, a file that these cannot read (one that is not there
// apart) fails the batch as a read (FailBatchRead): a change whose source
// cannot be read makes nothing.
bool ReadWholeFile(const std::string& device_path, std::vector<uint8_t>& out, size_t limit = kReadLimit);
// Reads the last bytes of the regular file at device_path, at most limit of
// them, into out; *size is the file's whole length.
bool ReadFileEnd(const std::string& device_path, std::vector<uint8_t>& out, size_t limit, uint64_t* size);
// Reads the open file fd from its position into buf until its end or until
// room bytes are in; *have is what was read. False on a read error (errno set).
bool ReadUpTo(int fd, uint8_t* buf, size_t room, size_t* have);
// Reads a whole file into buf (room bytes), which is not cleared first: for
// large reads into storage of the caller's. *size is the file's length, or
// room + 1 when the file is longer (buf then holds its first room bytes).
// False when it cannot be read (errno says why).
bool ReadFileInto(const std::string& device_path, uint8_t* buf, size_t room, size_t* size);
// Writes to a temporary file beside the target, flushes and renames it over the
// target (inside an AtomicWriteBatch: at its commit). The old file stays whole
// when this fails; errno then says why (EINVAL for a path that is refused).
bool WriteFileAtomic(const std::string& device_path, const void* data, size_t size);
// A scope in which this thread's atomic writes and deletions go in all
// together or not at all, with one flush. While one is open, WriteFileAtomic
// on the thread that opened it writes the temporary file beside its target
// (NAME.tmp~) without flushing it, and DeleteDeviceFile notes the deletion.
// The commit flushes each file system written to once, writes and flushes a
// journal of the changes at the data root (its commit point), renames the
// temporary files over their targets and deletes in the order of the first
// change, flushes again and removes the journal. A crash before the journal
// leaves every target as it was; after it, the next start completes the
// batch (SeedDataRoot). A target written twice is renamed once and holds the
// last bytes; one deleted after its write is not written. With Sees::kOldFiles
// a target reads as its old file until the commit, and a new one is not there;
// with Sees::kOwnChanges reads (ResolvePath and all that reads through it,
// PendingFilesIn for listings) see the batch's changes. Other threads write as
// before. A batch opened inside another joins it: the outermost commits.
struct AtomicWriteBatchState;
// A change of an open batch that sees its changes, in one folder.
struct PendingFile {
  std::string name;  // host name in the folder
  bool deleted;
  uint64_t size;
};
// The changes of this thread's batch (one that sees them) in the host folder.
std::vector<PendingFile> PendingFilesIn(const std::string& host_folder);

class AtomicWriteBatch {
 public:
  struct Failure {
    std::string device_path;
    int error;
    bool deleted = false;  // a deletion (else a write)
    bool read = false;     // a file the change read from that could not be read (FailBatchRead)
  };
  enum class Sees { kOldFiles, kOwnChanges };

  explicit AtomicWriteBatch(Sees sees = Sees::kOldFiles);
  ~AtomicWriteBatch();  // commits, when Commit was not called
  AtomicWriteBatch(const AtomicWriteBatch&) = delete;
  AtomicWriteBatch& operator=(const AtomicWriteBatch&) = delete;

  // Ends the batch: true when every change went in. Else errno says why (the
  // first failure) and failures() names each target that was not changed. A
  // write of the batch that failed (or FailBatchWrite) leaves every target as
  // it was, and failures() names the writes that failed, in order. A flush or
  // a journal that fails leaves every target as it was (each named); so does
  // the rename of a batch of one change. After the journal (a batch of more
  // than one) the change goes in: a rename or deletion that the disk refuses
  // is tried again, and one it still refuses is left to the next start,
  // which completes it from the kept journal (unfinished(), failures() names
  // each with its reason). Until then reads see it made, and a write or
  // deletion of a target the kept journal names, or another batch's journal,
  // first completes it and fails (with the disk's reason) when it cannot. An
  // abandoned batch changes nothing (ECANCELED). A batch joined to an outer
  // one commits nothing: true.
  bool Commit();
  // Whether the last Commit went past its commit point with changes the disk
  // refused: the change is made, and the next start completes its files.
  bool unfinished() const { return unfinished_; }
  // Nothing of the batch (of the outermost, when joined) is to go in.
  void Abandon();
  const std::vector<Failure>& failures() const { return failures_; }

 private:
  std::unique_ptr<AtomicWriteBatchState> state_;  // null: joined, committed or off
  bool joined_ = false;
  bool unfinished_ = false;
  std::vector<Failure> failures_;
};

// Whether this thread has a batch open.
bool InBatch();
// Whether this thread's open batch has a write that failed: it will change
// nothing (false without a batch).
bool BatchFailed();
// A write of the open batch that failed before it reached WriteFileAtomic (a
// file held, a copy whose source vanished): nothing of the batch is to go in,
// and its Commit names this one (error 0: EIO). No batch: nothing.
void FailBatchWrite(const std::string& device_path, int error);
// A file the open batch's change reads from that could not be read: as
// FailBatchWrite, the failure marked as a read (named once). No batch: nothing.
void FailBatchRead(const std::string& device_path, int error);
// From now until the open batch ends, a read of ReadWholeFile or ReadFileInto
// that fails is tried again, three tries in all, before it fails the batch:
// for a change that replaced as a whole the files it reads back (a restore of
// the whole device), which a read error of a moment must not cost. No batch:
// nothing.
void TryBatchReadsAgain();
bool BatchTriesReadsAgain();

// Whether the host file path is a regular file (not a link) holding exactly
// these bytes, with the permission bits mode: a write of them would change
// nothing. False when it cannot be read.
bool HostFileHolds(const std::string& host_path, const void* data, size_t size, unsigned mode);
// Moves a damaged file out of the way, keeping its bytes: renamed to NAME.bad,
// or NAME.bad2, NAME.bad3, ... when that name is taken; never over another
// file. Returns the new name's last component as the host spells it, or ""
// when the file could not be moved (errno says why).
std::string MoveAside(const std::string& device_path);
// Removes the file; inside an AtomicWriteBatch at its commit, and the batch's
// write of it at once.
bool DeleteDeviceFile(const std::string& device_path);
bool CreateEmptyFile(const std::string& device_path);

}  // namespace plat
