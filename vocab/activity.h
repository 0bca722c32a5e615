// Activities: named sets of up to 16 rows of keys kept in ACT_AREA, the
// directory of their ids in the user's order, and the activity row at the top
// of the 45- and 84-location layouts, which shows a row of the current
// activity, the activity selector (one shown activity per key, tool keys at
// fixed keys) or for a moment the dynamic activity an icon prefix links to.
// Picture prediction counts the use of each activity key and moves often-used
// keys toward the start of the activity.
//
// Records of ACT_AREA:
//   "D"                 the directory: ids as 16-bit little-endian integers;
//   'H', id & 63, id >> 6   the header: byte 0 bits 0-6 shown, bit 7 picture
//                       prediction off; byte 1 rows; then the prompt, NUL
//                       terminated; the icon and name of the activity, its
//                       colour on the selector;
//   id & 63, id >> 6, row, key   an activity key, with its CPictPred;
//   'L', key            a tool key of the selector: its assignment.
// SPELL_AREA "A" holds the id last handed out (2 bytes, little-endian).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vocab/database.h"
#include "vocab/keyfaces.h"  // KeyFaceDrawer

enum {
  MAX_ACTIVITIES = 4000,
  MAX_NEW_ACTIVITIES = 3950,  // new activities get ids 0..3949
  MAX_FRAMES = 16,
  MAX_KEYS_PER_FRAME = 12,
  ACTPROMPTLEN = 32,
  ACT_ROW_TABLE_SIZE = 4001,  // MAX_ACTIVITIES + 1
  ACT_DIRECTORY_KEY = 'D',
  ACT_HEADER_KEY = 'H',
  ACT_TOOL_KEY = 'L',
  ACT_ID_RECORD = 'A',  // SPELL_AREA
  ACT_RECORDING_LETTER = 'A',
};

// The activity's label; 1 when the activity exists.
int ActivityLabel(int id, char* label, int size);

// Keys per activity row on the current layout: 12 on the 84-location layout, else 9.
int KeysPerFrame();
#define KEYS_PER_FRAME (KeysPerFrame())

// The activity header `ac` as WriteActivityHeader stores it (35 bytes);
// CreateActivity stores only the prompt's length + 3.
struct ActHeaderSTRUCT {
  uint8_t flags;  // bits 0-6 shown, bit 7 picture prediction off
  uint8_t rows;   // 1..MAX_FRAMES
  char prompt[ACTPROMPTLEN + 1];
};
static_assert(sizeof(ActHeaderSTRUCT) == 35);

// ---------------------------------------------------------------------------
// Run-time state of the activity row.

// Per directory position: the id when that activity is shown on the selector, else -1.
extern std::array<int, ACT_ROW_TABLE_SIZE> act_row_table;
// The directory position the first selector key shows; -1 when none.
extern int act_sel_first;
// The dynamic activity on the activity row (-1 none) and its row.
extern int dyn_act;
extern int dyn_frame;
// The activity row on the screen is up to date; cleared, the next
// DrawActivityRow draws it.
extern int act_row_drawn;
// Set by the main loop for the selection being output when a key of the
// dynamic activity holds MORE-ITEMS or SET-ACTIVITY; cleared before each key.
extern int dyn_act_keep;
// Where the activity row sends each face: DrawKey, unless a test has put its
// own recorder here.
extern KeyFaceDrawer act_face_drawer;

// ---------------------------------------------------------------------------
// The store. Outputs may be null; icon holds DB_MAX_PICTURE + 1 bytes, label
// LABELLEN + 1, prompt ACTPROMPTLEN + 1, extra 2.

int NumberOfActivities();
// The id at a directory position; -1 past the end or with no directory.
int GetActivityAt(int position);
// The directory position of id; -1 when absent.
int GetActivityPosition(int id);
// 1 and the name of the activity at position; 0 and "" when none.
int GetActivityLabelAt(int position, char* label);
// The first header, in database order, whose name equals label; -1 when none.
int FindActivityByLabel(const char* label);
// Inserts id at position (-1: at the end), creating the directory when absent.
// A position past the end is reported and taken as the end. The database result.
int InsertActivityInDirectory(int id, int position);
// Removes id; a directory without it stays as it is. The database result.
int RemoveActivityFromDirectory(int id);
void RebuildActivityRowTable();
bool bIsActivityRowShown(int position);
// A free id of 0..3949, or -1 when all are used; remembered in SPELL_AREA "A".
int AllocateActivityId();
// No ACT_AREA record begins with the header key of id.
bool bIsActivityIdFree(int id);
// Stores a one-row header and, when stored, puts id into the directory at
// position. > 0 done; DB_FULL (nothing kept) or DB_FAIL (the id has a header).
int CreateActivity(const char* icon, const char* label, const char* prompt, int shown, int noPredict, int id,
                   int colour, int position);
// Deletes the header, the keys of rows 0..15 on the current layout, the
// directory entry and every recording of the activity. The caller rebuilds the
// row table.
void DeleteActivity(int id);
// 1 when found; 0 with every given output cleared when not.
int ReadActivityHeader(int id, int* shown, int* noPredict, int* rows, char* icon, char* label, char* prompt,
                       int* colour);
int WriteActivityHeader(int id, int shown, int noPredict, int rows, const char* icon, const char* label,
                        const char* prompt, int colour);
// Rows of the activity; 0 when it has no header.
int GetNumberOfFrames(int id);
// The key's message length (with message null: 1), negative when the key is
// empty. *message becomes a pool block the caller frees.
int ReadActivityKey(int id, int row, int key, char** message, char* icon, char* label, int* recorded, int* colour,
                    uint8_t* extra);
// Replaces the key; an empty message that is not recorded leaves the key
// empty. The database result (DB_FULL with the old key kept).
int WriteActivityKey(int id, int row, int key, const char* message, const char* icon, const char* label,
                     int recorded, int colour, const uint8_t* extra);
int ReadActivityKeyExtra(int id, int row, int key, uint8_t* extra);
int WriteActivityKeyExtra(int id, int row, int key, const uint8_t* extra);
int bIsActivityKeyRecorded(int id, int row, int key);
// Makes the activity min(rows + 1, row + 1) rows long; with bFill fills the
// last row from row 0 of the template activity, or with the MORE key alone.
int AddActivityFrame(int id, int row, int bFill);
// Removes the row; the later rows and their recordings move up one.
int DeleteActivityFrame(int id, int row);
// Exchanges two keys and their recordings. The database result; on failure
// nothing changed.
int SwapActivityKeys(int id, int row1, int key1, int row2, int key2);
// A tool-key record exists for the selector key.
bool bIsActTool(int key);

// ---------------------------------------------------------------------------
// The activity row and its commands.

void ValidateCurrentActivity();
void DrawActivityRow();
void DrawActivitySelectorRow(int first, int bNextPage);
// The id that selector key key shows; -1 when none.
int GetActivityForRowKey(int key);
void SelectActivityRowKey(int key);
// MORE-ITEMS.
void NextActivityFrame();
// CHOOSE-ACTIVITY.
void ShowActivitySelector();
// SET-ACTIVITY (bDynamic 0) and the icon prefix's link (1).
void GoToActivity(int id, int bDynamic);
// Picture prediction: the use of an activity key that was selected.
void CountActivityKeyUse(int id, int row, int key);

// The dynamic activity as the main loop and the input reader see it.
bool bDynamicActivityShown();
int DynamicActivityId();
int DynamicActivityRow();
// The command executor's name for GetActivityForRowKey.
int SelectorKeyActivity(int key);

// ---------------------------------------------------------------------------
// Editing activities.

// The activity being edited or managed.
extern int cur_act;
// The activity key editor: activity, row and key (row < 0: cur_act from row 0 key 0).
void EditActivityKeys(int activity, int row, int key);
// Stores the key being edited unless it is unchanged (count >= 0 replaces its
// use count): the record and its recording written at once, as one change.
// 1 done; DB_FULL told; 0 when a file could not be written (told, nothing
// changed).
int SaveEditorKey(int count);
// Moves the key being edited to the next (step 1) or previous (-1) key that is
// not Locked, across rows; 0 when there is none.
int ChangeEditorKeyPosition(int step);
// MODIFY-ACTIVITY (id -1: the first), CREATE-ACTIVITY, ASSIGN-ACTIVITY-KEYS
// (key -1: chosen by the user).
void ModifyActivity(int id);
void CreateNewActivity();
void AssignActivityKeys(int key);
// The activity chosen, -1 on Cancel.
int PickActivity(int textIndex);
// Copies all (1) or the chosen (0) activities to another user area; the
// number copied.
int CopyActivities(int all);
// The copy itself: the activities ids (in that order) to user area target,
// with the replace question for one of the same name when askReplace.
int CopyActivitiesToArea(int target, const std::vector<int>& ids, int askReplace);
