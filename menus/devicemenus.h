// The device's own menus beyond the settings menu: the output, selection
// technique and feedback settings, and the maintenance, dictionary, review,
// auditory-prompt, dynamic-activity and clock menus; the wait box of a save.
#pragma once

#include "menus/menu.h"
#include "platform/platform.h"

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

// MAINT-MENU (after "Reset to Factory Defaults" the display is cleared and the
// device returns to icon-sequence mode), DIC-TIONARY-MENU, REVIEW-VOCAB-MENU,
// AUDITORY-PROMPT-MENU, DYNAMIC-ACTIVITY-MENU, CLOCK-MENU.
void MaintenanceMenu();
void DictionaryMenu();
void ReviewMenu();
void AuditoryPromptsMenu();
void DynamicActivityMenu();
void ClockMenu();
// The System Information panel of the maintenance menu.
void SystemInformation(int withVersions);

extern const MenuSTRUCT maintenance_menu, dictionary_menu, review_menu, auditory_menu, dynamic_menu, clock_menu;
extern const int maintenance_menu_items, dictionary_menu_items, review_menu_items, auditory_menu_items,
    dynamic_menu_items, clock_menu_items;

// Runs the draw event of the running menu's item at location (its value anew).
void DrawMenuItemValue(int location);

// The CLOCK MENU's editing copy of the time.
struct ClockRecord {
  int seconds, minutes, hours, century, year, month, day;
};
void LoadClockRecord(const plat::LocalTime& t, ClockRecord& record);
// Takes the editing copy from the device clock and the two formats from status.
void OpenClockRecord();
plat::LocalTime ClockRecordTime(const ClockRecord& record);

// The "SAVING CHANGES" wait box shown while the vocabulary files are written
// (no Cancel button); opened again it takes the new text.
void OpenSaveProgress(const char* text);
void CloseSaveProgress();

// The vocabulary review: what it lists, how it pages, where it goes.
enum { REVIEW_ALL, REVIEW_ACTIVITIES, REVIEW_CORE, REVIEW_PAGES, REVIEW_PRONUNCIATION, REVIEW_DYNAMIC };
enum { REVIEW_STEP, REVIEW_AUTO };
enum { REVIEW_TO_DISPLAY, REVIEW_TO_SPEAKER, REVIEW_TO_OUTPUT };
extern int review_kind, review_method;
// Runs the review of kind (REVIEW_ALL: activities, core, pages in turn): to
// the display and the speaker page by page with the review keys, or (output)
// every item into the review files.
void ReviewVocabulary(int kind, int destination);
