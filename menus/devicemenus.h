// The device's own menus beyond the settings menu: the output, selection
// technique and feedback settings, and the maintenance, dictionary, review,
// auditory-prompt, dynamic-activity and clock menus; the wait box of a save.
#pragma once

#include "menus/menu.h"

// FEEDBACK-MENU, SELECTION-TECHNIQUE-MENU (the variant of status.technique;
// the running menu is swapped when the technique changes), OUTPUT-MENU (the
// variant of status.out_method).
void RunFeedbackMenu();
void RunTechniqueMenu();
void RunOutputMenu();

// The menu tables, in item order. technique_menus by technique (KEYBOARD,
// 1 SWITCH, 2 SWITCH, HEADPNTG, JOYSTICK); output_menus RS232, Infrared,
// Parallel and IrDA. The GESTURE WAKE UP MENU is not opened by any command.
extern const MenuSTRUCT feedback_menu;
extern const int feedback_menu_items;
extern const MenuSTRUCT technique_menus[5];
extern const int technique_menu_items[5];
extern const MenuSTRUCT output_menus[3];
extern const int output_menu_items[3];
extern const MenuSTRUCT gesture_menu;
extern const int gesture_menu_items;

// ---------------------------------------------------------------------------
// Not built yet: stand-ins in menus/pending.cpp.

void DictionaryMenu();
void ReviewMenu();
void MaintenanceMenu();
void AuditoryPromptsMenu();
void DynamicActivityMenu();
void ClockMenu();

// The "SAVING CHANGES" wait box shown while the vocabulary files are written.
void OpenSaveProgress(const char* text);
void CloseSaveProgress();
