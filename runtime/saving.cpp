#include "runtime/saving.h"

#include <string>

#include "applets/notebook.h"
#include "comm/comm.h"
#include "input/textentry.h"
#include "menus/menu.h"
#include "platform/files.h"
#include "runtime/device.h"
#include "runtime/filereports.h"
#include "runtime/progerror.h"
#include "runtime/timers.h"
#include "screen/screen.h"
#include "vocab/userarea.h"
#include "vocab/vocfiles.h"

namespace {

constexpr int kMsPerUnit = 10;  // software-timer units

int autosave_timer = -1;
bool failure_told = false;  // the failures since the last good save were told
bool autosave_off = false;  // a save failed without a file to name (a corrupt database)
bool saving = false;

enum SaveOutcome {
  SAVED,
  NOTHING_TO_NAME,  // failed without a file that could not be written (a corrupt database, told by the save)
  FILE_FAILED,      // a file could not be written (WriteFailureText)
};

// What a save that failed did not save.
struct Unsaved {
  bool changes = false;   // the device's changes
  bool notebook = false;  // the words of the open notebook
};

// Powering off saves the open notebook as it is; every other save keeps its
// words aside, and its file changes only when the person saves it.
SaveOutcome SaveOnce(int progress, bool power_off, Unsaved* unsaved = nullptr) {
  ClearWriteFailures();
  saving = true;
  int ok = SaveChanges(0, progress);
  const bool changes_failed = !ok;
  const bool notebook_unsaved = power_off && bNotebookUnsaved();
  if (!(power_off ? SaveOpenNotebook() : KeepNotebookWords())) ok = 0;
  saving = false;
  if (unsaved) *unsaved = {changes_failed, notebook_unsaved && bNotebookUnsaved()};
  if (ok) return SAVED;
  return WriteFailureCount() ? FILE_FAILED : NOTHING_TO_NAME;
}

// " Turn off and lose the changes and the words in the open notebook? NO tries again."
std::string TurnOffQuestion(const Unsaved& u) {
  std::string lost = u.changes ? "the changes" : "";
  if (u.notebook) lost += std::string(lost.empty() ? "" : " and ") + "the words in the open notebook";
  if (lost.empty()) lost = "the changes";
  return " Turn off and lose " + lost + "? NO tries again.";
}

}  // namespace

void SaveBeforePowerOff(int progress) {
  // Nothing the person changed is in memory alone: a save that fails loses
  // nothing (a change the disk refused to complete is made, and the next
  // start completes it). Any other failure asks, naming what turning off loses.
  const bool changes = bUnsavedChanges() || bNotebookUnsaved();
  Unsaved unsaved;
  while (SaveOnce(progress, true, &unsaved) == FILE_FAILED) {
    if (!changes && plat::ChangeLeftToComplete()) {
      ShowMessageBox(MSGBOX_OK,
                     WriteFailureText(" The change is made and will be completed at the next start.").c_str());
      return;
    }
    std::string text = WriteFailureText(TurnOffQuestion(unsaved));
    if (ShowMessageBox(MSGBOX_YESNO, text.c_str()) == MSGBOX_RESULT_YES) return;
  }
}

void SaveChangesCommand(int progress) {
  while (SaveOnce(progress, false) == FILE_FAILED) {
    std::string text = WriteFailureText(" Go on without saving? NO tries again.");
    if (ShowMessageBox(MSGBOX_YESNO, text.c_str()) == MSGBOX_RESULT_YES) return;
  }
}

bool bQuietMoment() {
  return !startup_flag && !quit_flag && !menu_running && !modal_panel && !in_text_entry && !doing_xfr;
}

void AutoSaveStep() {
  if (startup_flag || saving) return;
  // Settings taken from a status file read again late go into effect.
  if (bQuietMoment() && bTakeStatusReadLate()) ApplyAreaSettings(0);
  if (autosave_off) return;
  if (!bUnsavedChanges() && !bNotebookWordsToKeep()) {
    failure_told = false;
    if (autosave_timer >= 0) StopTimer(autosave_timer);
    return;
  }
  if (autosave_timer < 0) {
    autosave_timer = AllocateTimer();
    if (autosave_timer < 0) return;
  }
  if (GetTimerRemaining(autosave_timer) > 0) return;
  if (!bTimerExpired(autosave_timer)) {
    StartTimerFor(autosave_timer, AUTOSAVE_DELAY_MS / kMsPerUnit);
    return;
  }
  if (!bQuietMoment()) return;
  SaveOutcome outcome = SaveOnce(0, false);
  if (outcome == SAVED) {
    failure_told = false;
    StopTimer(autosave_timer);
    return;
  }
  if (outcome == NOTHING_TO_NAME) {
    autosave_off = true;  // told by the save itself; trying again would only tell it again
    return;
  }
  StartTimerFor(autosave_timer, AUTOSAVE_RETRY_MS / kMsPerUnit);
  if (failure_told) return;
  failure_told = true;
  std::string text = WriteFailureText(" The device tries again later.");
  ShowMessageBox(MSGBOX_OK, text.c_str());
}

void ResetAutoSave() {
  if (autosave_timer >= 0) StopTimer(autosave_timer);
  failure_told = false;
  autosave_off = false;
  saving = false;
}
