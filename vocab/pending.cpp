// Stand-ins for the parts of the vocabulary engine that are not built yet, and
// for the calls it makes into other subsystems that are not built yet.
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "runtime/globals.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "vocab/sequence_calls.h"
#include "vocab/vocab.h"

int dyn_act_keep = 0;

void InitBlankOverlay() {}
const char* GetAreaName() { return area_name; }
void ResetSerialOutput() {}
void ClearKeyStateOverride() {}
bool bDynamicActivityShown() { return dyn_act >= 0; }
int DynamicActivityId() { return dyn_act; }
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

// Until the icon tutor lands: an empty store, written as the one-byte file of
// an empty index.
void InitIconTutor(int) { it_dirty = 0; }
int SaveIconTutor() {
  static const uint8_t kEmpty[1] = {0xFF};
  std::string name = "TUTOR.X";
  name[6] = static_cast<char>('0' + user_area);
  return plat::WriteFileAtomic(DbFileName(name.c_str()), kEmpty, sizeof kEmpty) ? 1 : 0;
}
void LoadIconTutor(int) {}

// Until the user areas land: the default name, the AREA file and the name in memory.
int SetAreaName(int area, const char* name) {
  char buf[AREA_NAME_LEN + 1];
  if (name)
    std::snprintf(buf, sizeof buf, "%s", name);
  else
    std::snprintf(buf, sizeof buf, prompts[370], area);
  if (area == user_area) std::memcpy(area_name, buf, sizeof buf);
  return SaveAreaName(area, buf);
}

// Until pages land: the page area emptied and no current page.
void ClearPageArea() {
  ClearArea(PAGE_AREA);
  status.set_page(0);
}

// Until activities and imported icons land.
void RebuildActivityRowTable() {}
void DeleteAllImportedIcons() {}

void GetOverlayRowsCols(int layout, int* rows, int* cols) {
  static const int kRows[6] = {1, 5, 2, 3, 2, 7}, kCols[6] = {1, 9, 4, 5, 2, 12};
  int i = layout >= 1 && layout <= 5 ? layout : 0;
  *rows = kRows[i];
  *cols = kCols[i];
}

// Until notebooks, recordings, the prediction dictionary and the menu message
// window land.
void DeleteAreaNotebooks() {}
void DeleteAreaRecordings() {}
int wp_changed = 0;
int SaveWpDictionary() { return 1; }
void OpenSaveProgress(const char*) {}
void CloseSaveProgress() {}
