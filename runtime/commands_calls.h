// The owners the command executor and the message lines hand work to, where
// they are not built yet: one declaration each, named as their owners name
// them. Each has a stand-in in commands_calls_pending.cpp until it lands.
#pragma once

#include <cstdint>

// Gauges and the debugging menu.
int ShowSystemLocked();
void EarVolumeDown(int interactive);
void EarVolumeUp(int interactive);
void SpeakerVolumeDown(int interactive);
void SpeakerVolumeUp(int interactive);
void RunDebugMenu();

// Device settings menus, the calculator and the other device menus.
void RunOutputMenu();
void RunTechniqueMenu();
void RunFeedbackMenu();
void RunCalculator();
void DictionaryMenu();
void ReviewMenu();
void MaintenanceMenu();
void AuditoryPromptsMenu();
void DynamicActivityMenu();
void ClockMenu();

// Notebooks.
void PrintNotebook();
int NotebookMenu();
void OpenNotebookFromMessage();
int CloseNotebook();
void SpeakNotebookFromMessage();
int SaveNotebook(int force);
// The current editor is the open notebook's.
int NotebookIsOpen();
// The notebook indicator beside the message window.
void SetNotebookIndicator(int on);

// Help, manual and lesson viewer.
int ShowHelp(int help_type, int menu, int item);
// While on, the message lines ask for the key to explain.
void HelpTitle(int on);

// Icon-sequence engine, storing and the icon tutor.
// GOTO-SPELL without Spell One Word (the icon-sequence engine defines it).
void ShowSpellPage(int fromTextEntry);
void StoreCore(int edit, const uint8_t* sequence, int length);
void EraseCore();
void IconTutor();

// Activities.
#include "vocab/activity.h"
void EditActivityKeys(int activity, int row, int key);
void ModifyActivity(int id);
void CreateNewActivity();
void AssignActivityKeys(int key);

// Overlays, core keys and user areas.
void SwapCoreKeys();
void AssignCoreKeys(int key);
void SwitchUserAreaAndRedraw(int area);
void ShowOverlayMenu();

// Pages.
#include "vocab/pages.h"
void CreatePage();
void SwapPageKeys();
void ModifyPage(int page, int key);
void ShowPageMenu();
void ChooseAndDeletePage();

// Voices and songs.
int SpeechMenu();
int Sing();

// Selection techniques.
void RequestScanStart();
// The next SetupSelectionTechnique sets up one word-list pass.
void RequestWordListScan();
// Posts the release of a scan switch that is being held.
void ReleaseHeldScanSwitch();
// The scan's touch flag: a touch acts as the scan switch.
int bScanTouchFlag();
void SetScanTouchFlag(int on);
// The next switch event, -1 when none.
int GetSwitchEvent();
int DisableHeadPointer();

// Word prediction.
// The position of the lower-cased character in the current language's
// alphabet, -1 when it is not a letter of it.
int get_wfc(int c);
// The cursor moved since the last key.
extern int wp_word_changed;
// The prediction strip holds words.
int bPredictionsHeld();
int WordPredictionMenu();

// Serial text output, infrared and memory transfer.
// Sends the message text from position up to the next token to the serial
// output only; returns the position after it.
char* OutputSerialMarkerText(char* position);
void RunIrSetupMenu();
void RunTransferMemoryMenu();
