// The vocabulary engine as the rest of the device sees it.
#pragma once

#include <cstdint>

// One key location of the current overlay.
struct KeyTabSTRUCT {
  uint8_t icon;         // icon code of an icon key (0..127)
  uint8_t func;         // KEY_FN_* or a device function code
  char label[10];       // zero-terminated; empty = the default text
  char picture[8];      // not zero-terminated when 8 long; empty = none
  uint8_t color;        // key colour 0..31
};
static_assert(sizeof(KeyTabSTRUCT) == 21);

// One icon code.
struct IconTabSTRUCT {
  char name[10];        // zero-terminated
  char picture[9];      // zero-terminated; "TEXTICON" = no picture, the text is drawn
  uint8_t location;     // the key that carries this icon on the current overlay
  uint8_t spare;
};
static_assert(sizeof(IconTabSTRUCT) == 21);

enum { KEY_FN_ICON = 0, KEY_FN_ACTIVITY = 42, KEY_FN_LETTER = 254 };
enum { N_KEYTAB = 112, N_ICONTAB = 128 };
enum { DB_OK = 1, DB_FAIL = -1, DB_FULL = -2, DB_BADLEN = -10 };
enum { SPELL_AREA = 2 };

extern KeyTabSTRUCT keytab[N_KEYTAB];
extern IconTabSTRUCT icontab[N_ICONTAB];
extern int seq_state;
extern int dyn_act_keep;

void InitDatabase(int first);
void FreeDatabase();
// Looks up a record; *text receives a pool block the caller frees. Returns the length or DB_FAIL.
int LookupMessage(int area, const uint8_t* key, int key_len, char** text);

int LoadVocabulary(const char* folder, int shared);
void MarkAllDirty();
int SaveChanges(int progress);
void LoadDefaultIrDatabase();
void LoadDefaultDictionary();
void InitBlankOverlay();
const char* GetAreaName();
void ResetSerialOutput();
void ClearKeyStateOverride();

void RefreshKeyboard(int full);
int AddIconToSequence(int icon, int key, char** text, int flags);
void ClearSequence(int redraw, int keep);
void RedrawSequence(int a, int b);
void DeleteLastIcon(int redraw);
void GotoPictolex(int interactive);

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
