// What the person is told about their files: the files a save could not write,
// with the system's reason, and damaged files, which are moved aside (their
// bytes kept, never replaced in silence) and named in a box that says what the
// device does instead. Program-error reports stay for faults of the program.
#pragma once

#include <string>

// ---------------------------------------------------------------------------
// Write failures: the writers note them, the save's caller tells the person.

void ClearWriteFailures();
// A file that could not be written; error is the system's error number. A
// file already noted is not noted again.
void NoteWriteFailure(const std::string& device_path, int error);
// A file a change reads from that could not be read, so that the change made
// nothing: told in place of the write failures, "NAME could not be read:
// reason." A file already noted is not noted again. A file of the device's
// own that a save must read first (again_lost: what stays unsaved, " The
// changed settings are not saved.") is told as one the next start reads
// again: "NAME could not be read: reason. The next start reads it again."
void NoteReadFailure(const std::string& device_path, int error);
void NoteOwnReadFailure(const std::string& device_path, int error, const std::string& again_lost);
int WriteFailureCount();
// "Could not write VOC\KEYTAB.1 and 3 more: Read-only file system." naming the
// first failure and its reason, then after; the path is shortened so that
// the whole fits a message box.
std::string WriteFailureText(const std::string& after = "");

// One box at once about a change that went past its commit point and then
// could not rename (or delete) a file, and more others: "Could not write
// NAME: reason. The change is made and will be completed at the next start."
void TellUnfinishedChange(const std::string& device_path, int error, bool deleted, int more);
// One box at once about one file that could not be written (or moved):
// "Could not write NAME: reason." then after.
void TellWriteFailure(const std::string& device_path, int error, const std::string& after = "");

// ---------------------------------------------------------------------------
// Damaged files.

enum FileTrouble {
  FILE_DAMAGED,     // its bytes make no sense as what it should hold
  FILE_UNREADABLE,  // it could not be read (error is the system's reason)
  FILE_MISSING,     // it should be there beside the other files and is not
  FILE_EMPTY,       // it holds nothing (nothing to keep aside)
  FILE_TOO_LARGE,   // it does not fit the device's memory
  FILE_CUT_SHORT,   // it ends before its end (a transfer file without its end line)
  FILE_NOT_A_FILE,  // a folder, a pipe or a device stands in its place
};

// The trouble of a read that failed with error (errno of the file layer's
// reads): missing, not a file, too large, or unreadable.
int ReadTrouble(int error);
// The reason a read failed, as a box gives it: the system's text, or what
// the file layer refused ("Not a regular file", ...).
std::string ReadFailureReason(int error);
// One box at once about a file of the host's that could not be read:
// "NAME could not be read: reason." then after.
void TellReadFailure(const std::string& host_path, int error, const std::string& after = "");

// Tells the person that a file of theirs could not be used: one box naming it,
// what is wrong and what the device does instead (does: a sentence without its
// full stop, "The device starts with the factory key table"). With keep_aside
// the file is moved aside first (MoveAside) and the box names the kept copy;
// a file that cannot be moved is held: nothing is written over it until it is
// moved (WriteOverHeldFile). A file that could not be read (FILE_UNREADABLE:
// a read error may pass) is never moved for it: it stays where it is, held,
// and the next read may take it. During start-up the box waits until the
// device screen is up (ShowFileReports); later it shows at once.
void ReportFileTrouble(const std::string& device_path, int trouble, const char* does, bool keep_aside, int error = 0);
// Before a file is written: a held file is moved aside first. False (errno
// set) when it still cannot be moved; the write must not go ahead.
bool WriteOverHeldFile(const std::string& device_path);
bool bFileHeld(const std::string& device_path);
// Forgets the held files (tests).
void ForgetHeldFiles();
// A box of its own text about a file that loaded in part ("... has damaged
// records. The rest of it is loaded."), held during start-up like the others.
void ReportFileNote(const std::string& text);
// Shows the boxes held back during start-up, one a file.
void ShowFileReports();
