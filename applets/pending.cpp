// Stand-ins for the device's own tools until they are built: no notebook is
// ever open (names cannot be spelled yet), help shows nothing, the usage log
// keeps nothing, the calculator returns at once.
#include <cstdio>

#include "applets/calculator.h"
#include "applets/help.h"
#include "applets/notebook.h"
#include "applets/usagelog.h"
#include "runtime/globals.h"

void PrintNotebook() {}
int NotebookMenu() { return 0; }
void OpenNotebookFromMessage() {}
int CloseNotebook() { return 0; }
void SpeakNotebookFromMessage() {}
int SaveNotebook(int) { return 1; }
void SaveOpenNotebook() {}
int NotebookIsOpen() { return 0; }
int NotebookIsLocked() { return 0; }
void SetNotebookIndicator(int) {}
int ChooseNotebook(char* name, const char*, const char*) {
  if (name) name[0] = 0;
  return 0;
}
int EnterNotebookName(char*, int, const char*) { return 0; }
const char* NotebookFileName(const char* name, int area) {
  static char path[96];
  std::snprintf(path, sizeof path, "Notebooks\\%d\\%s.txt", area < 1 ? user_area : area, name ? name : "");
  return path;
}
void DeleteAreaNotebooks() {}

void InitHelpBuffers(int) {}
void FreeHelpBuffers() {}
int ShowHelp(int, int, int) { return 0; }
void HelpTitle(int) {}

void DataLogAdd(const char*, const char*) {}
void DataLogSave() {}

void RunCalculator() {}
