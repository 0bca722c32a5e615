// Stand-ins for the vocabulary engine until it is built: an empty vocabulary
// that loads nothing and retrieves nothing.
#include "vocab/vocab.h"

#include "runtime/globals.h"

KeyTabSTRUCT keytab[N_KEYTAB];
IconTabSTRUCT icontab[N_ICONTAB];
int seq_state = 0;
int dyn_act_keep = 0;

void InitDatabase(int) {}
void FreeDatabase() {}
int LookupMessage(int, const uint8_t*, int, char** text) {
  *text = nullptr;
  return DB_FAIL;
}
int LoadVocabulary(const char*, int) { return 0; }
void MarkAllDirty() {}
// Nothing of the vocabulary is written yet; the settings file always is.
int SaveChanges(int) { return SaveGlobals(0); }
void LoadDefaultIrDatabase() {}
void LoadDefaultDictionary() {}
void InitBlankOverlay() {}
const char* GetAreaName() { return ""; }
void ResetSerialOutput() {}
void ClearKeyStateOverride() {}
void RefreshKeyboard(int) {}
int AddIconToSequence(int, int, char** text, int) {
  *text = nullptr;
  return 0;
}
void ClearSequence(int, int) {}
void RedrawSequence(int, int) {}
void DeleteLastIcon(int) {}
void GotoPictolex(int) {}
bool bDynamicActivityShown() { return false; }
int DynamicActivityId() { return 0; }
int DynamicActivityRow() { return 0; }
bool bIsActTool(int) { return false; }
int ReadActivityKey(int, int, int, char** text, int* recorded) {
  *text = nullptr;
  *recorded = 0;
  return 0;
}
void SelectActivityRowKey(int) {}
void CountActivityKeyUse(int, int, int) {}
int ReadPageKey(int, int, char** text, int* recorded) {
  *text = nullptr;
  *recorded = 0;
  return 0;
}
void GoToPage(int, int) {}
void LoadPageNames() {}
void CancelTemporaryPage() {}
void UpdateTemporaryPage() {}
