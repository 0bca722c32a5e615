// Stand-ins for the desktop tools not built yet: preferences, recent files and
// e-mail do nothing; no word processor or graphics program is started; the
// look-up, the sequence views, the link search and Write with Icons find
// nothing.
#include "desktop/desktop.h"

void ToggleShowTips(int) {}
void ToggleShowLabels(int) {}
void ToggleShowSequenceChoices(int) {}
void UnloadMapi() {}
void RememberRecentXfrFile(const char*) {}
void SaveRecentFile(const char*, int) {}
void EmailFile(int) {}
void OpenInWordProcessor(int, const char*) {}
void ChooseGraphicsProgram() {}
void ChooseWordProcessor() {}
void ViewScreenPrint() {}
void FindVocabularyText(const char*, int, int, int) {}
int ShowCoreSequences(int) { return 0; }
int ShowDynamicActivities(int) { return 0; }
void RunSequenceTextDialog(int) {}
int ShowLinks(int, const char*) { return 0; }
void StartWriteWithIcons() {}
int WriteWithIconsWordEnd(int) { return 0; }
void RememberPluralSequences() {}
void RememberPluralSequence(const uint8_t*, int, const char*) {}
