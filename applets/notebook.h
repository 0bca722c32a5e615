// Notebooks: named texts of a user area, opened into the message window.
#pragma once

#include <string>
#include <vector>

enum {
  NB_TEXT_SIZE = 30000,     // bytes of a notebook's text
  NB_NAME_MAX = 30,
  NB_MAX_COUNT = 1000,       // notebooks of an area
};

// 1..30 letters, digits, blanks and "$\x91^&-_{}~!#()".
int bValidNotebookName(const char* name);
// "Notebooks\<area>\<name>.txt" (area -1: the current one), in a static
// buffer; "" for a name that is not a valid notebook name.
const char* NotebookFileName(const char* name, int area);
// Reads the notebook into its editor and makes it the current editor; 0 when
// the file cannot be read. A file longer than NB_TEXT_SIZE opens read-only.
int OpenNotebook(const char* name);
// 0 when the user declined to save, else 1 (also with none open).
int SaveNotebook(int force);
// Whether the open notebook has changes that are not saved.
bool bNotebookUnsaved();
// Saves an open notebook's changes without asking (shutdown, transfers). 0
// when its file could not be written: the failure is noted (NoteWriteFailure),
// the changes stay to be saved and are kept aside (KeepNotebookWords).
int SaveOpenNotebook();
// The words said into the open notebook since it was read or saved are kept
// aside, in a file of their own at the data root (kNotebookWordsFile), so that
// a crash loses none of them while the notebook's own file changes only when
// the person saves it or answers YES. Whether that file is behind the text.
bool bNotebookWordsToKeep();
// Brings the file of the words kept aside up to the text (the 3-second save,
// SAVE-CHANGES): written, or removed when nothing is unsaved. 0 when it could
// not be written (noted, NoteWriteFailure).
int KeepNotebookWords();
// At the start, before the device's first screen: words a crash left aside
// become a notebook of their own beside the one they were said into, and a
// box says which (ReportFileNote); the notebook itself stays as it was.
void RecoverNotebookWords();
inline const char* const kNotebookWordsFile = ".tessary-notebook-words~";
// 0 when none is open, or it stays open until the change that deletes its
// file ends (SettleDeletedNotebook).
int CloseNotebook();
// Closes the open notebook without its changes and without asking (the
// person answered NO already).
void CloseNotebookUnsaved();
// The current editor is the open notebook's.
int NotebookIsOpen();
// The open notebook is locked.
int NotebookIsLocked();
// The open notebook's name, nullptr when none.
const char* OpenNotebookName();
// The notebooks of an area (0: the current one), at most NB_MAX_COUNT; with
// out (and not countOnly) their names sorted by the device's compare.
int ListNotebooks(int countOnly, int area, std::vector<std::string>* out = nullptr);
// The chosen notebook's name in name; 0 on Cancel or when there are none.
int ChooseNotebook(char* name, const char* title, const char* second);
// Asks for a notebook name of at most maxLength characters; 1 for a valid
// name, 0 on Cancel or an empty name.
int EnterNotebookName(char* buffer, int maxLength, const char* prompt);
// The "(" name ")" that follows in the message being executed (msg_ptr),
// consumed; 1 for a valid name.
int ParseNotebookName(char* buffer);
void PrintNotebook();
int NotebookMenu();
void OpenNotebookFromMessage();
void SpeakNotebookFromMessage();
// Deletes the current area's notebooks; its open notebook is closed without
// its changes (inside a change, once the change is in).
void DeleteAreaNotebooks();
// The end of a change that deleted the open notebook's file: deleted, it is
// closed; not, it stays open as it was.
void SettleDeletedNotebook(bool deleted);

// ---------------------------------------------------------------------------
// Not built yet: stand-in in applets/pending.cpp.

// The notebook indicator beside the message window.
void SetNotebookIndicator(int on);
