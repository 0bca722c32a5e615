#include "runtime/filereports.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "menus/menu.h"
#include "platform/devicechars.h"
#include "platform/files.h"
#include "runtime/progerror.h"

namespace {

struct WriteFailure {
  std::string path;
  int error;
  bool read;  // a file a change read from
  bool again = false;  // one of the device's own, read again by the next start
  std::string lost;    // what stays unsaved for it
};
std::vector<WriteFailure> write_failures;
std::vector<std::string> held_reports;  // boxes waiting for the end of start-up
std::set<std::string> held;             // damaged files that could not be moved aside

std::string Reason(int error) { return error ? std::strerror(error) : "unknown error"; }

// The box about a file: its path, then what is wrong and what the device does.
void ShowReport(const std::string& path, const std::string& rest) {
  std::string text = path.empty() ? rest : FitListInBox("", {path}, rest);
  if (startup_flag)
    held_reports.push_back(text);
  else
    ShowMessageBox(MSGBOX_OK, text.c_str());
}

}  // namespace

void ClearWriteFailures() { write_failures.clear(); }

void NoteWriteFailure(const std::string& device_path, int error) {
  // A file noted by its writer and again by the change it was part of is one failure.
  for (const WriteFailure& f : write_failures)
    if (f.path == device_path) return;
  write_failures.push_back({device_path, error, false, false, ""});
}

void NoteReadFailure(const std::string& device_path, int error) {
  for (const WriteFailure& f : write_failures)
    if (f.path == device_path) return;
  write_failures.push_back({device_path, error, true, false, ""});
}

void NoteOwnReadFailure(const std::string& device_path, int error, const std::string& again_lost) {
  for (const WriteFailure& f : write_failures)
    if (f.path == device_path) return;
  write_failures.push_back({device_path, error, true, true, again_lost});
}

int WriteFailureCount() { return static_cast<int>(write_failures.size()); }

std::string WriteFailureText(const std::string& after) {
  if (write_failures.empty()) return after;
  const WriteFailure& first = write_failures.front();
  // A file that could not be read is the cause: the others of its kind are counted.
  size_t others = 0;
  for (const WriteFailure& f : write_failures) others += f.read == first.read;
  std::string more;
  if (others > 1) more = " and " + std::to_string(others - 1) + " more";
  if (first.read && first.again)
    return FitListInBox(
        "", {first.path},
        more + " could not be read: " + Reason(first.error) + ". The next start reads it again." + first.lost + after);
  if (first.read) return FitListInBox("", {first.path}, more + " could not be read: " + Reason(first.error) + "." + after);
  return FitListInBox("Could not write ", {first.path}, more + ": " + Reason(first.error) + "." + after);
}

void TellUnfinishedChange(const std::string& device_path, int error, bool deleted, int more) {
  const std::string others = more > 0 ? " and " + std::to_string(more) + " more" : "";
  ShowMessageBox(MSGBOX_OK, FitListInBox(deleted ? "Could not delete " : "Could not write ", {device_path},
                                         others + ": " + Reason(error) +
                                             ". The change is made and will be completed at the next start.")
                                .c_str());
}

void TellWriteFailure(const std::string& device_path, int error, const std::string& after) {
  ShowMessageBox(MSGBOX_OK,
                 FitListInBox("Could not write ", {device_path}, ": " + Reason(error) + "." + after).c_str());
}

int ReadTrouble(int error) {
  switch (error) {
    case ENOENT: return FILE_MISSING;
    case EFBIG: return FILE_TOO_LARGE;
    case EISDIR:
    case ENODEV: return FILE_NOT_A_FILE;
    default: return FILE_UNREADABLE;
  }
}

std::string ReadFailureReason(int error) {
  switch (error) {
    case EISDIR: return "It is a folder";
    case ENODEV: return "Not a regular file";
    case EFBIG: return "Too large for the device";
    default: return Reason(error);
  }
}

void TellReadFailure(const std::string& host_path, int error, const std::string& after) {
  // The host's name as the device's box draws it.
  ShowReport(plat::DeviceTextFromHostName(host_path), " could not be read: " + ReadFailureReason(error) + "." + after);
}

void ReportFileTrouble(const std::string& device_path, int trouble, const char* does, bool keep_aside, int error) {
  // Inside a change that will make nothing, whose box tells its failure and
  // after which the device is read again from its files: nothing to tell.
  if (plat::BatchFailed()) return;
  if (trouble == FILE_MISSING || trouble == FILE_EMPTY) {
    ShowReport(device_path, std::string(trouble == FILE_MISSING ? " is missing. " : " is empty. ") + does + ".");
    return;
  }
  std::string what = " is damaged";
  if (trouble == FILE_UNREADABLE)
    what = " cannot be read (" + Reason(error) + ")";
  else if (trouble == FILE_TOO_LARGE)
    what = " is too large for the device";
  else if (trouble == FILE_CUT_SHORT)
    what = " is cut short";
  else if (trouble == FILE_NOT_A_FILE)
    what = " is not a file";
  // A read that failed says nothing of the bytes: they stay where they are
  // for the next read, and only a write over them moves them aside first.
  const bool move = keep_aside && trouble != FILE_UNREADABLE;
  std::string kept = move ? plat::MoveAside(device_path) : "";
  if (keep_aside && kept.empty()) held.insert(device_path);
  if (kept.empty())
    ShowReport(device_path, what + ". " + does + ".");
  else
    ShowReport(device_path, what + (trouble == FILE_UNREADABLE ? " and is kept as " : " and kept as ") + kept + ". " +
                                does + ".");
}

bool WriteOverHeldFile(const std::string& device_path) {
  if (!held.count(device_path)) return true;
  if (plat::FileExists(device_path) && plat::MoveAside(device_path).empty()) return false;
  held.erase(device_path);
  return true;
}

bool bFileHeld(const std::string& device_path) { return held.count(device_path) != 0; }

void ForgetHeldFiles() { held.clear(); }

void ReportFileNote(const std::string& text) { ShowReport("", text); }

void ShowFileReports() {
  std::vector<std::string> now;
  now.swap(held_reports);
  for (const std::string& text : now) ShowMessageBox(MSGBOX_OK, text.c_str());
}
