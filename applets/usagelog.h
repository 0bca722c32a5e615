// The usage log: what the user selected, with the time, for the clinician.
// "VOC\DATA.LOG" holds a privacy header and then the log text: a date line
// "*[YY-MM-DD=yy-mm-dd]*" before the first entry of each day, and entries
// "hh:mm:ss TAG \"text\"" (CR LF after each line).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

enum { DATALOG_SIZE = 250000 };

class CDataLog {
 public:
  // One entry (tag nullptr: the text alone, as "RECORD ON").
  void Add(const char* text, const char* tag);
  // "RECORD ON" / "RECORD OFF" when logging is switched.
  void RecordOnOff(int on);
  // 1 when log text was read from the file. A file there that cannot be
  // read is kept: the save reads it again and adds this session's entries
  // after its own. With tell the trouble is told at once; without, it waits
  // for Consult or the save.
  int Load(int tell = 1);
  // The log as an adult at its menu items meets it: a file that could not be
  // read is read again now (its entries go in front of the session's), and
  // where it still cannot be, or is no file, that is told, once.
  void Consult();
  // internal 1: writes the log file when changed (1 written or nothing to
  // write); internal 0: exports to the target (0 serial output, 1 "SD Card",
  // 2 "USB Disk" folder of the data root). 0 when it failed or was refused.
  int Save(int internal);
  // Save Data Log: the log to a file the user chooses in the save dialog
  // (replacing it).
  void SaveAs();
  int SaveAsFile(const char* host_path);
  // Empties the log; asks first unless silent. 1 when cleared.
  int Clear(int silent);
  void FindLastDate();
  void SetTarget(int target) { m_iTarget = target; }
  int Target() const { return m_iTarget; }
  // The free space of a drive target, queried now.
  void QueryFreeSpace();
  int Used();
  std::string Text();
  int bDirty() const { return m_bDirty; }
  // The header written in front of the log text.
  static std::string Header();

 private:
  void EnsureLoaded();
  void Trim();
  void Append(const char* text, int n);
  bool MergeUnread();
  // Tells the trouble of a file that is no log file (a folder in its place),
  // moving it aside, once.
  void TellNotALog();
  // Tells that the unreadable file could not be set aside for the new log
  // (kept ""), or that the new log beside it (kept) could not be written.
  void TellNotSaved(int error, const std::string& kept);
  // DATALOG_SIZE + 1 bytes, zero when made: taken from the allocator's zero
  // pages rather than filled, so a quit that writes no entry touches few.
  std::unique_ptr<char, void (*)(void*)> m_Data{nullptr, &std::free};
  int m_iUsed = 0;
  int m_bDirty = 0;
  int m_iLastDate = -1;  // offset of the newest date line's date text, -1 none
  int m_iTarget = 0;
  int m_bSpaceKnown = 0;
  uint64_t m_iFreeBytes = 0;
  bool m_bLoaded = false;
  bool m_bUnread = false;  // the file's entries are not in memory: it could not be read
  bool m_bUnreadTold = false;
  int m_iReadError = 0;  // why the last read of the file failed
  int m_iTrouble = -1;   // a FileTrouble of the file not yet told (not FILE_UNREADABLE)
  std::string m_Path;
};

extern CDataLog DataLog;
// The clock of the entries (nullptr: the system's), for tests.
extern std::time_t (*datalog_clock)();

// The length of the line at text up to and including its LF (without one: the
// string length plus one).
int LineLength(const char* text);
// Chooses the drive target's free-space check: queried at once and before
// each export.
inline void StartDriveSpaceCheck() { DataLog.QueryFreeSpace(); }

void DataLogAdd(const char* tag, const char* text);
void DataLogSave();
