// The desktop developer tools as the device sees them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

extern int device_paint_enabled;

// The menu bar (menu 173).
const std::vector<plat::MenuItem>& DesktopMenuBar();
void PreInitDesktopShell();
void InitDesktopShell();
int HandleFindReplaceMessage(uint32_t msg, uint32_t wParam, int32_t lParam);
bool bFindDialogOpen();
void OnMenuCommand(int id);
bool bVocabDisplayExists();
bool bVocabDisplayShown();
void ToggleVocabularyDisplay();
void UpdateVocabularyDisplayMenus(int refresh);
void OnVocabDisplayResize(int w, int h);
void FocusVocabDisplay();
void FreeVocabularyDisplay();
void ToggleShowTips(int at_start);
void ToggleShowLabels(int at_start);
void ToggleShowSequenceChoices(int at_start);
void UnloadMapi();

// The open (bSave 0) or save dialog: filters as pairs of NUL-terminated texts
// (shown name, pattern) ended by an empty one; folder the host folder it opens
// in (null: the toolkit's choice). 1 and the chosen host path, 0 on Cancel
// (or a path longer than size).
int ChooseFileDialog(int bSave, const char* filters, const char* title, const char* initial, char* path, int size,
                     const char* folder = nullptr);

// Menu commands: Memory Transfer (nothing while a device menu runs) and Set
// Comm Port (opens the main port, or says it cannot).
void MemoryTransferCommand();
void SetCommPortCommand();

// ---------------------------------------------------------------------------
// Not built yet: stand-ins in desktop/pending.cpp.

// The path becomes the recent transfer file.
void RememberRecentXfrFile(const char* path);
