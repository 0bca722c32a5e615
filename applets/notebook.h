// Notebooks: named texts of a user area, opened into the message window.
#pragma once

// ---------------------------------------------------------------------------
// Not built yet: stand-ins in applets/pending.cpp.

void PrintNotebook();
int NotebookMenu();
void OpenNotebookFromMessage();
int CloseNotebook();
void SpeakNotebookFromMessage();
int SaveNotebook(int force);
void SaveOpenNotebook();
// The current editor is the open notebook's.
int NotebookIsOpen();
// The open notebook is locked.
int NotebookIsLocked();
// The notebook indicator beside the message window.
void SetNotebookIndicator(int on);
// The chosen notebook's name in name; 0 on Cancel.
int ChooseNotebook(char* name, const char* title, const char* second);
// Asks for a notebook name of at most maxLength characters; 1 for a valid
// name, 0 on Cancel.
int EnterNotebookName(char* buffer, int maxLength, const char* prompt);
// "Notebooks\<area>\<name>.txt" (area -1: the current one), in a static buffer.
const char* NotebookFileName(const char* name, int area);
void DeleteAreaNotebooks();
