// Saving the person's changes: the save before power-off, the SAVE-CHANGES
// command, and the save the idle step makes a few seconds after a change, so
// that a crash or a kill loses seconds of work, not a session. A save that
// cannot write a file says which and why and lets the person try again; the
// files on disk stay as they were.
#pragma once

// A change is written this long after it was made, as soon as no menu, box,
// text entry or transfer is open; a crash or a kill loses at most this much.
// The words said into an open notebook are kept aside then (KeepNotebookWords),
// and its own file is written only at power-off or when the person saves it.
constexpr int AUTOSAVE_DELAY_MS = 3000;
// After a save that could not write, the idle step tries again this much later.
constexpr int AUTOSAVE_RETRY_MS = 30000;

// The save before power-off. Returns when the device may power off: the save
// succeeded, the database was found corrupt (told, nothing written), or the
// person chose to turn off and lose the changes rather than try again.
void SaveBeforePowerOff(int progress);
// SAVE-CHANGES: a failure is told, and the person may try again or go on with
// the changes kept in memory.
void SaveChangesCommand(int progress);
// A moment with nothing half-made, for a save or a box the idle step shows: no
// menu (a settings menu's changes are undone by its Cancel), box, text entry
// or transfer, and not the start or the end.
bool bQuietMoment();
// The idle step's look at unsaved changes: starts the delay at a change and
// saves when it has run down.
void AutoSaveStep();
// Forgets the delay and the failures told (tests, as at power-on).
void ResetAutoSave();
