// Stand-ins for the desktop tools until they are built: the menu commands do
// nothing but Memory Transfer and Set Comm Port, the vocabulary display never
// shows.
#include "desktop/commands.h"
#include "desktop/desktop.h"
#include "runtime/winmain.h"

int device_paint_enabled = 1;

void PreInitDesktopShell() {}
// Attaches the menu bar; the rest of the shell's start-up comes with the tools.
void InitDesktopShell() { ShowMenuBar(true); }
int HandleFindReplaceMessage(uint32_t, uint32_t, int32_t) { return 0; }
bool bFindDialogOpen() { return false; }
void OnMenuCommand(int id) {
  switch (id) {
    case CMD_MEMORY_TRANSFER: MemoryTransferCommand(); break;
    case CMD_SET_COMM_PORT: SetCommPortCommand(); break;
    default: break;
  }
}
bool bVocabDisplayExists() { return false; }
bool bVocabDisplayShown() { return false; }
void ToggleVocabularyDisplay() {}
void UpdateVocabularyDisplayMenus(int) {}
void OnVocabDisplayResize(int, int) {}
void FocusVocabDisplay() {}
void FreeVocabularyDisplay() {}
void ToggleShowTips(int) {}
void ToggleShowLabels(int) {}
void ToggleShowSequenceChoices(int) {}
void UnloadMapi() {}
void RememberRecentXfrFile(const char*) {}
