// The vocabulary engine as the rest of the device sees it.
#pragma once

#include <cstdint>

#include "runtime/status.h"
#include "vocab/activity.h"
#include "vocab/database.h"
#include "vocab/keyfaces.h"
#include "vocab/pages.h"
#include "vocab/sequence.h"
#include "vocab/vocfiles.h"

// ---------------------------------------------------------------------------
// Not built yet: stand-ins in vocab/pending.cpp.

// The overlay, core keys and user areas.
void InitBlankOverlay();
const char* GetAreaName();
int SetAreaName(int area, const char* name);
void ResetSerialOutput();
int bKeyStateOverride();
void ClearKeyStateOverride();
void ApplyAreaSettings(int bResetSerial);
void SetDefaultUserKeys(StatusSTRUCT& record);
void SwapCoreKeys();
void AssignCoreKeys(int key);
// The user area chosen, 0 on Cancel.
int ChooseUserArea(int textIndex);
// User areas: saves the current area and loads area.
void SwitchUserArea(int area, int bResetSerial, int bShowWait);
void SwitchUserAreaAndRedraw(int area);
void ShowOverlayMenu();

// Storing and erasing vocabulary; the key an ACTIVATE-KEY names (-1 on Cancel).
void StoreCore(int edit, const uint8_t* sequence, int length);
void EraseCore();
int ChooseActivateKey();

// The icon tutor and its store.
void IconTutor();
void InitIconTutor(int allocate);
int SaveIconTutor();
void LoadIconTutor(int digit);

// Imported icons; the bitmap icon import of the transfer menu.
void DeleteAllImportedIcons();
void ImportBitmapIcons();
