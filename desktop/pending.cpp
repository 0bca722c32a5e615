// Stand-ins for the desktop tools not built yet: preferences, recent files and
// e-mail do nothing (Sequence Choices and the output labels are on); no word
// processor or graphics program is started.
#include "desktop/desktop.h"

void ToggleShowTips(int) {}
void ToggleShowLabels(int) {}
int ToggleShowSequenceChoices(int) { return 1; }
int show_labels = 1;
void UnloadMapi() {}
void RememberRecentXfrFile(const char*) {}
void SaveRecentFile(const char*, int) {}
void EmailFile(int) {}
void OpenInWordProcessor(int, const char*) {}
void ChooseGraphicsProgram() {}
void ChooseWordProcessor() {}
void ViewScreenPrint() {}
