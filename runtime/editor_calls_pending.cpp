// Stand-ins for the calls of the message editor and text entry into parts that
// are not built yet: pages, activities, infrared names, notebooks, word
// prediction, the scan highlight and the choosers of token arguments (each
// answers Cancel).
#include "runtime/editor.h"
#include "runtime/status.h"
#include "runtime/textentry.h"

int GetIrDeviceName(int, char* name) {
  if (name) name[0] = 0;
  return 0;
}
int GetIrFunctionName(int, int, char* name) {
  if (name) name[0] = 0;
  return 0;
}


int NotebookIsLocked() { return 0; }


int ChooseSong() { return -1; }
int ChooseIrFunction(int) { return -1; }
int ChooseUserArea(int) { return 0; }
int ChooseActivateKey() { return -1; }
int ChooseNotebook(char* name, const char*, const char*) {
  if (name) name[0] = 0;
  return 0;
}
int PickActivity(int) { return -1; }
void HideScanHighlight() {}
void RestoreScanHighlight() {}
void ResetSelection() {}
