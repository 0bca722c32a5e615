// The vocabulary engine as the rest of the device sees it.
#pragma once

#include <cstdint>

#include "vocab/database.h"
#include "vocab/vocfiles.h"
#include "vocab/keyfaces.h"
#include "vocab/sequence.h"

extern int dyn_act_keep;

void InitBlankOverlay();
const char* GetAreaName();
void ResetSerialOutput();
void ClearKeyStateOverride();

bool bDynamicActivityShown();
int DynamicActivityId();
int DynamicActivityRow();
bool bIsActTool(int key);
int ReadActivityKey(int id, int row, int key, char** text, int* recorded);
void SelectActivityRowKey(int key);
void CountActivityKeyUse(int id, int row, int key);

int ReadPageKey(int page, int key, char** text, int* recorded);
void GoToPage(int page, int flags);
void LoadPageNames();
void CancelTemporaryPage();
void UpdateTemporaryPage();

// The icon tutor store, user areas, pages, activities and imported icons as
// the vocabulary files use them.
void InitIconTutor(int allocate);
int SaveIconTutor();
void LoadIconTutor(int digit);
int SetAreaName(int area, const char* name);
void ClearPageArea();
void RebuildActivityRowTable();
void DeleteAllImportedIcons();
void GetOverlayRowsCols(int layout, int* rows, int* cols);

// Calls into other subsystems: notebooks, recordings, the prediction dictionary
// and the save's wait window.
void DeleteAreaNotebooks();
void DeleteAreaRecordings();
extern int wp_changed;
int SaveWpDictionary();
void OpenSaveProgress(const char* text);
void CloseSaveProgress();
