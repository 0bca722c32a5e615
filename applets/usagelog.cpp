// The usage log: every selection that produces output, with the time of day
// and its kind, under a line for each day, kept in memory and in
// "VOC\DATA.LOG" behind a privacy header; exported to the serial output or a
// removable drive's folder, saved under another name, cleared.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "applets/usagelog.h"
#include "comm/comm.h"
#include "desktop/desktop.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "platform/devicechars.h"
#include "platform/files.h"
#include "runtime/devclock.h"
#include "runtime/filereports.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"

namespace {

enum {
  TEXT_PLEASE_WAIT = 201,
  TEXT_NOT_READY = 256,
  TEXT_SENDING = 418,
  TEXT_NO_SPACE = 469,
  TEXT_CAUTION = 865,
  TEXT_RECORD_ON = 866,
  TEXT_RECORD_OFF = 867,
  TEXT_DATE_LINE = 868,
  TEXT_CLEAR_QUESTION = 871,
  TEXT_PRIVACY_1 = 873,
  TEXT_PRIVACY_2 = 874,
  TEXT_PRODUCT = 875,
  TEXT_VERSION = 876,
  TEXT_COMPANY = 877,
  DATE_LINE_LEN = 23,  // "*[YY-MM-DD=yy-mm-dd]*" and CR LF
  DATE_AT = 11,        // the date's place in its line, after "*[YY-MM-DD="
  DATE_CHARS = 8,      // "yy-mm-dd"
  TRIM_BYTES = 10000,
  ENTRY_ROOM = 50,
  DROPPED_NOTE_ROOM = 96,  // the line a load that leaves text out puts first
};

const char kLogFile[] = "VOC\\DATA.LOG";
// What the device does about a log file that cannot be read, and one that is
// no log file at all.
const char kUnreadDoes[] = "The new entries are saved after its own, or beside it while it cannot be read";
const char kNotALogDoes[] = "The usage log starts empty";
const char* const kDriveFolders[] = {nullptr, "SD Card", "USB Disk"};

struct tm Now() {
  struct tm tm {};
  if (datalog_clock) {
    std::time_t t = datalog_clock();
    localtime_r(&t, &tm);
    return tm;
  }
  plat::LocalTime d = DeviceTime();
  tm.tm_year = d.year - 1900, tm.tm_mon = d.month - 1, tm.tm_mday = d.day;
  tm.tm_hour = d.hour, tm.tm_min = d.minute, tm.tm_sec = d.second, tm.tm_wday = d.weekday;
  return tm;
}

bool IsDateLine(const char* p, size_t len) { return len == DATE_LINE_LEN && std::strncmp(p, "*[YY", 4) == 0; }

// Writes bytes to the host file path through a temporary file beside it, owner
// read and write only, renamed over the target once whole.
bool WritePrivate(const std::string& host, const std::string& bytes) {
  std::string tmp = host + ".tmp";
  // A file that already holds these bytes, owner-only, is left as it is where
  // the write could be made (its temporary name free, its folder writable).
  struct stat st;
  size_t slash = host.find_last_of('/');
  if (plat::HostFileHolds(host, bytes.data(), bytes.size(), 0600) && ::lstat(tmp.c_str(), &st) != 0 &&
      errno == ENOENT && ::access(slash == std::string::npos ? "." : host.substr(0, slash).c_str(), W_OK) == 0)
    return true;
  int fd = plat::OpenFreshHostFile(tmp, true);  // never through a link or into a pipe put there
  if (fd < 0) return false;
  const char* p = bytes.data();
  size_t n = bytes.size();
  bool ok = true;
  while (ok && n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) ok = false;
    else p += w, n -= static_cast<size_t>(w);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), host.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

std::time_t (*datalog_clock)() = nullptr;

CDataLog DataLog;

int LineLength(const char* text) {
  const char* lf = std::strchr(text, '\n');
  return lf ? static_cast<int>(lf - text + 1) : static_cast<int>(std::strlen(text)) + 1;
}

std::string CDataLog::Header() {
  std::string h;
  // Six lines of device texts and two empty ones (16 bytes of line ends in all).
  const int lines[] = {TEXT_CAUTION, -1, TEXT_PRIVACY_1, TEXT_PRIVACY_2, -1, TEXT_PRODUCT, TEXT_VERSION, TEXT_COMPANY};
  for (int t : lines) {
    if (t >= 0) h += prompts[t];
    h += "\r\n";
  }
  return h;
}

void CDataLog::EnsureLoaded() {
  if (m_bLoaded) return;
  m_bLoaded = true;
  m_Data.reset(static_cast<char*>(std::calloc(DATALOG_SIZE + 1, 1)));
  if (!m_Data) throw std::bad_alloc();
  m_iUsed = 0;
  // Read without a word: the first entry may be a child's word, and a box
  // about the file must not stop the child. What went wrong is told where an
  // adult acts on the log (Consult) or where the save must act on the file.
  if (!Load(0)) {
    const bool unread = m_bUnread;
    const int trouble = m_iTrouble;
    Clear(1);
    m_bUnread = unread;
    m_iTrouble = trouble;
    if (unread) m_bDirty = 0;  // nothing new yet: the file stays as it is
  }
  FindLastDate();
}

void CDataLog::Consult() {
  EnsureLoaded();
  if (m_bUnread) MergeUnread();
  if (m_bUnread && !m_bUnreadTold) {
    m_bUnreadTold = true;
    ReportFileTrouble(kLogFile, FILE_UNREADABLE, kUnreadDoes, false, m_iReadError);
  }
  TellNotALog();
}

void CDataLog::TellNotALog() {
  if (m_iTrouble < 0) return;
  const int trouble = m_iTrouble;
  m_iTrouble = -1;
  ReportFileTrouble(kLogFile, trouble, kNotALogDoes, true, m_iReadError);
}

void CDataLog::TellNotSaved(int error, const std::string& kept) {
  TellWriteFailure(
      kLogFile, error,
      kept.empty() ? " It cannot be read and stays as it is. This session's entries are not saved."
                   : " This session's entries are not saved. The log that could not be read is kept as " + kept + ".");
}

int CDataLog::Load(int tell) {
  std::vector<uint8_t> bytes;
  m_iUsed = 0;
  m_bUnread = false;
  m_iTrouble = -1;
  std::string header = Header();
  // Only as much as the buffer and the header hold is read: of a longer file
  // the newest entries are kept, from a line start, as below.
  // A log of any size the device could have written is read whole, so the
  // date line in force where the newest entries begin is found; only a far
  // larger file (from elsewhere) is read from its end.
  uint64_t size = 0;
  bool read = plat::ReadWholeFile(kLogFile, bytes);
  if (read) size = bytes.size();
  else if (errno == EFBIG) read = plat::ReadFileEnd(kLogFile, bytes, DATALOG_SIZE + header.size() + 1, &size);
  if (!read) {
    // Anything but no log at all is told, and its bytes are never written
    // over. A read error may pass: the file stays where it is, and the save
    // reads it again (MergeUnread).
    const int error = errno;
    if (error == ENOENT) return 0;
    const int trouble = ReadTrouble(error);
    m_bUnread = trouble == FILE_UNREADABLE;
    m_iReadError = error;
    if (!m_bUnread) m_iTrouble = trouble;
    if (tell && m_bUnread) {
      m_bUnreadTold = true;
      ReportFileTrouble(kLogFile, trouble, kUnreadDoes, false, error);
    }
    if (tell) TellNotALog();
    return 0;
  }
  size_t start = 0;
  if (size == bytes.size() && bytes.size() >= header.size() &&
      std::string(bytes.begin(), bytes.begin() + static_cast<long>(header.size())).find(prompts[TEXT_CAUTION]) !=
          std::string::npos)
    start = header.size();
  size_t n = bytes.size() - start;
  std::string front;
  if (n > DATALOG_SIZE) {
    // Longer than the log holds (a file from elsewhere): the newest entries
    // are kept from a line start, under the date line of their day and a
    // line that tells the reader of the log how much older text is left out.
    // The file itself stays as it is until the log changes.
    size_t cut = bytes.size() - (size_t{DATALOG_SIZE} - size_t{DROPPED_NOTE_ROOM} - size_t{DATE_LINE_LEN});
    while (cut < bytes.size() && bytes[cut - 1] != '\n') cut++;
    auto line_length = [&](size_t at, size_t limit) {
      size_t end = at;
      while (end < limit && bytes[end] != '\n') end++;
      return std::min(end + 1, limit) - at;
    };
    auto date_line = [&](size_t at, size_t len) {
      return IsDateLine(reinterpret_cast<const char*>(bytes.data() + at), len);
    };
    std::string date;
    for (size_t at = start; at < cut;) {
      const size_t len = line_length(at, cut);
      if (date_line(at, len)) date.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + len));
      at += len;
    }
    if (cut < bytes.size() && date_line(cut, line_length(cut, bytes.size()))) date.clear();  // it has its own
    // What was left out counts the part of the file before what was read too,
    // less the header there.
    size_t left_out = cut - start;
    if (size > bytes.size()) {
      left_out += static_cast<size_t>(size - bytes.size());
      std::vector<uint8_t> head(header.size());
      size_t got = 0;
      if (plat::ReadFileInto(kLogFile, head.data(), head.size(), &got) && got > head.size() &&
          std::string(head.begin(), head.end()).find(prompts[TEXT_CAUTION]) != std::string::npos)
        left_out -= std::min(left_out, header.size());
    }
    char note[DROPPED_NOTE_ROOM];
    std::snprintf(note, sizeof note, "(%zu bytes of older entries left out: the log holds %d bytes)\r\n", left_out,
                  static_cast<int>(DATALOG_SIZE));
    front = note + date;
    start = cut;
    n = bytes.size() - start;
  }
  std::memcpy(m_Data.get(), front.data(), front.size());
  std::memcpy(m_Data.get() + front.size(), bytes.data() + start, n);
  n += front.size();
  m_Data.get()[n] = 0;
  m_iUsed = static_cast<int>(n);
  m_bDirty = 0;
  return m_iUsed > 0;
}

void CDataLog::FindLastDate() {
  m_iLastDate = -1;
  int at = 0;
  while (at < m_iUsed) {
    int len = LineLength(m_Data.get() + at);
    if (len > m_iUsed - at) len = m_iUsed - at;
    if (IsDateLine(m_Data.get() + at, static_cast<size_t>(len))) m_iLastDate = at + DATE_AT;
    at += len;
  }
}

void CDataLog::Trim() {
  char* d = m_Data.get();
  int kept = -1;  // the last date line that starts within the first TRIM_BYTES, copied to the front
  int at = LineLength(d);  // the first line is passed over
  int cut = -1;
  while (at < m_iUsed) {
    if (at >= TRIM_BYTES) {
      cut = at;
      break;
    }
    int len = LineLength(d + at);
    if (IsDateLine(d + at, static_cast<size_t>(len))) kept = at;
    at += len;
  }
  if (cut < 0) cut = m_iUsed;
  int front = 0;
  if (kept >= 0) {
    std::memmove(d, d + kept, DATE_LINE_LEN);
    front = DATE_LINE_LEN;
  } else if (IsDateLine(d, static_cast<size_t>(LineLength(d)))) {
    front = DATE_LINE_LEN;  // the first line is a date line: it stays
  }
  std::memmove(d + front, d + cut, static_cast<size_t>(m_iUsed - cut));
  m_iUsed = front + m_iUsed - cut;
  d[m_iUsed] = 0;
  FindLastDate();
}

void CDataLog::Append(const char* text, int n) {
  if (n <= 0) return;
  if (m_iUsed + n > DATALOG_SIZE) n = DATALOG_SIZE - m_iUsed;
  std::memcpy(m_Data.get() + m_iUsed, text, static_cast<size_t>(n));
  m_iUsed += n;
  m_Data.get()[m_iUsed] = 0;
}

void CDataLog::Add(const char* text, const char* tag) {
  EnsureLoaded();
  if (!text) return;
  m_bDirty = 1;
  struct tm tm = Now();
  int len = static_cast<int>(std::strlen(text));
  if (len > DATALOG_SIZE / 2) len = DATALOG_SIZE / 2;
  while (m_iUsed + len + ENTRY_ROOM > DATALOG_SIZE) {
    int before = m_iUsed;
    Trim();
    if (m_iUsed >= before) break;
  }
  char date[32];
  std::snprintf(date, sizeof date, "%02d-%02d-%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday);
  if (m_iLastDate < 0 || std::strncmp(m_Data.get() + m_iLastDate, date, DATE_CHARS) != 0) {
    char line[64];
    int n = std::snprintf(line, sizeof line, prompts[TEXT_DATE_LINE], date);
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "\r\n");
    m_iLastDate = m_iUsed + DATE_AT;
    Append(line, n);
  }
  char time[32];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string entry = time;
  if (tag) entry += std::string(" ") + tag + " \"" + std::string(text, static_cast<size_t>(len)) + "\"\r\n";
  else entry += " " + std::string(text, static_cast<size_t>(len)) + "\r\n";
  Append(entry.data(), static_cast<int>(entry.size()));
}

void CDataLog::RecordOnOff(int on) { Add(prompts[on ? TEXT_RECORD_ON : TEXT_RECORD_OFF], nullptr); }

// The log file that could not be read when the log started, read again: its
// entries first, then this session's (the oldest go where both do not fit).
// False, the session's entries as they were, when it still cannot be read.
bool CDataLog::MergeUnread() {
  const std::string session(m_Data.get(), static_cast<size_t>(m_iUsed));
  Load(0);
  if (m_bUnread) {
    std::memcpy(m_Data.get(), session.data(), session.size());
    m_Data.get()[session.size()] = 0;
    m_iUsed = static_cast<int>(session.size());
    FindLastDate();
    return false;
  }
  FindLastDate();
  size_t from = 0;
  // The session's first date line goes when the file's newest is of its day.
  const size_t first = session.find('\n');
  if (m_iLastDate >= 0 && first != std::string::npos && IsDateLine(session.data(), first + 1) &&
      session.compare(DATE_AT, DATE_CHARS, m_Data.get() + m_iLastDate, DATE_CHARS) == 0)
    from = first + 1;
  const int add = static_cast<int>(session.size() - from);
  while (m_iUsed + add > DATALOG_SIZE) {
    const int before = m_iUsed;
    Trim();
    if (m_iUsed >= before) break;
  }
  Append(session.data() + from, add);
  FindLastDate();
  m_bDirty = 1;
  return true;
}

int CDataLog::Save(int internal) {
  EnsureLoaded();
  if (internal) TellNotALog();  // the write goes over it: moved aside first
  std::string kept;
  if (m_bUnread && !MergeUnread() && internal && m_bDirty) {
    // Still unreadable when there are new entries to write: the file is kept
    // aside whole, and the new log written beside it. Told here unless an
    // adult was told so already.
    if (plat::FileExists(kLogFile)) {
      kept = plat::MoveAside(kLogFile);
      if (kept.empty()) {
        TellNotSaved(errno, "");
        return 0;
      }
      if (!m_bUnreadTold)
        ShowMessageBox(MSGBOX_OK,
                       FitListInBox("", {kLogFile},
                                    " cannot be read (" + ReadFailureReason(m_iReadError) + ") and is kept as " + kept +
                                        ". The new entries are saved beside it.")
                           .c_str());
    }
    m_bUnread = false;
  }
  if (internal) {
    if (!m_bDirty) return 1;
    auto host = plat::ResolveForWrite(kLogFile);
    // A cleared log is written as the header alone, so the old entries do not come back.
    if (!host || !WriteOverHeldFile(kLogFile) ||
        !WritePrivate(*host, Header() + std::string(m_Data.get(), static_cast<size_t>(m_iUsed)))) {
      if (!kept.empty()) TellNotSaved(errno, kept);
      return 0;
    }
    m_Path = kLogFile;
    m_bDirty = 0;  // only once the file is whole
    return 1;
  }
  CMenuMessage wait;
  wait.Open(prompts[m_iTarget == 0 ? TEXT_SENDING : TEXT_PLEASE_WAIT], m_iTarget == 0);
  int result = 1;
  if (m_iUsed > 0) {
    if (m_iTarget == 0) {
      std::string all = Header() + std::string(m_Data.get(), static_cast<size_t>(m_iUsed));
      size_t at = 0;
      while (at < all.size()) {
        size_t lf = all.find('\n', at);
        size_t end = lf == std::string::npos ? all.size() : lf;
        if (SerialOutputText(all.data() + at, static_cast<int>(end - at), 0) < 0) {
          result = 0;  // cancelled
          break;
        }
        at = end + 1;
      }
    } else {
      QueryFreeSpace();
      if (!m_bSpaceKnown) {
        ErrorBeep(0);
        ShowPromptBox(MSGBOX_OK, TEXT_NOT_READY);
        result = 0;
      } else if (m_iFreeBytes < static_cast<uint64_t>(m_iUsed) + 1024) {
        ErrorBeep(0);
        ShowPromptBox(MSGBOX_OK, TEXT_NO_SPACE);
        result = 0;
      } else {
        std::string path = std::string(kDriveFolders[m_iTarget]) + "\\DATA.LOG";
        auto host = plat::ResolveForWrite(path);
        result = host && WritePrivate(*host, Header() + std::string(m_Data.get(), static_cast<size_t>(m_iUsed)));
        if (result) m_Path = path;
      }
    }
  }
  wait.Close();
  return result;
}

int CDataLog::SaveAsFile(const char* host_path) {
  if (!host_path || !*host_path) return 0;
  Save(1);
  // The copy is made from memory, so it is whole even when the log file could not be written.
  bool ok = WritePrivate(host_path, Header() + std::string(m_Data.get(), static_cast<size_t>(m_iUsed)));
  if (!ok) {
    ShowMessageBox(MSGBOX_OK, FitNameInBox("Error creating %s", plat::DeviceTextFromHostName(host_path)).c_str());
  }
  return ok ? 1 : 0;
}

void CDataLog::SaveAs() {
  if (test_mode == TEST_MODE_RANDOM) return;
  static const char kFilters[] = "All Files (*.*)\0*.*\0";
  char path[4096];
  if (ChooseFileDialog(1, kFilters, "Save As", "tytkm.txt", path, sizeof path)) SaveAsFile(path);
}

int CDataLog::Clear(int silent) {
  if (!silent && ShowPromptBox(MSGBOX_YESNO, TEXT_CLEAR_QUESTION) != MSGBOX_RESULT_YES) return 0;
  m_iUsed = 0;
  if (m_Data) m_Data.get()[0] = 0;
  m_bDirty = 1;
  m_bUnread = false;  // emptied on purpose: the file's entries, read or not, go
  m_iLastDate = -1;
  return 1;
}

void CDataLog::QueryFreeSpace() {
  m_bSpaceKnown = 0;
  if (m_iTarget < 1 || m_iTarget > 2) return;
  auto host = plat::ResolvePath(kDriveFolders[m_iTarget]);
  struct statvfs st;
  if (!host || ::statvfs(host->c_str(), &st) != 0) return;
  m_iFreeBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  m_bSpaceKnown = 1;
}

int CDataLog::Used() {
  EnsureLoaded();
  return m_iUsed;
}

std::string CDataLog::Text() {
  EnsureLoaded();
  return std::string(m_Data.get(), static_cast<size_t>(m_iUsed));
}

void DataLogAdd(const char* tag, const char* text) { DataLog.Add(text, tag); }
void DataLogSave() { DataLog.Save(1); }
