// The vocabulary engine as the rest of the device sees it.
#pragma once

#include <cstdint>

#include "vocab/database.h"
#include "vocab/vocfiles.h"
#include "vocab/keyfaces.h"
#include "vocab/sequence.h"
#include "vocab/activity.h"

void InitBlankOverlay();
const char* GetAreaName();
void ResetSerialOutput();
void ClearKeyStateOverride();

#include "vocab/pages.h"

// The icon tutor store, user areas, pages, activities and imported icons as
// the vocabulary files use them.
void InitIconTutor(int allocate);
int SaveIconTutor();
void LoadIconTutor(int digit);
int SetAreaName(int area, const char* name);
void DeleteAllImportedIcons();

// Calls into other subsystems: notebooks, recordings, the prediction dictionary
// and the save's wait window.
void DeleteAreaNotebooks();
void DeleteAreaRecordings();
extern int wp_changed;
int SaveWpDictionary();
void OpenSaveProgress(const char* text);
void CloseSaveProgress();
