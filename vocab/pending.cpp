// Stand-ins for the parts of the vocabulary engine that are not built yet:
// the overlay and user areas (the factory user keys, a plain switch of areas),
// storing, the icon tutor (an empty store), the activity and page editors
// (nothing happens), imported icons.
#include <cstdio>
#include <cstring>
#include <string>

#include "menus/menu.h"
#include "platform/files.h"
#include "runtime/commands.h"
#include "runtime/globals.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

void InitBlankOverlay() {}
const char* GetAreaName() { return area_name; }
// The default name, the AREA file and the name in memory.
int SetAreaName(int area, const char* name) {
  char buf[AREA_NAME_LEN + 1];
  if (name)
    std::snprintf(buf, sizeof buf, "%s", name);
  else
    std::snprintf(buf, sizeof buf, prompts[370], area);
  if (area == user_area) std::memcpy(area_name, buf, sizeof buf);
  return SaveAreaName(area, buf);
}
void ResetSerialOutput() {}
int bKeyStateOverride() { return 0; }
void ClearKeyStateOverride() {}
void ApplyAreaSettings(int) {}
void SetDefaultUserKeys(StatusSTRUCT& r) {
  const uint8_t key2[5] = {252, 101, 0, 0, 0}, key1[5] = {252, 43, 0, 0, 0};
  std::memcpy(r.user_key2(), key2, 5);
  std::memcpy(r.user_key1(), key1, 5);
}
void SwapCoreKeys() {}
void AssignCoreKeys(int) {}
int ChooseUserArea(int) { return 0; }
// Saves the current area and loads the new one (factory settings when it has
// no files).
void SwitchUserArea(int area, int, int) {
  if (!bValidUserArea(area)) return;
  SaveChanges(0, 0);
  global_settings[GS_AREA]->SetValue(area, 1);
  for (int a : {ACT_AREA, PAGE_AREA, SPELL_AREA, PCT_AREA}) ClearArea(a);
  InitIconTutor(0);
  if (LoadVocabulary(nullptr, 0) <= 0) {
    SetFactoryDefaults(0);
    InitBlankOverlay();
    LoadDefaultWpDictionary();
    MarkAllDirty();
  }
  act_sel_first = -1;
  ValidateCurrentActivity();
  LoadPageNames();
}

void SwitchUserAreaAndRedraw(int) {}
void ShowOverlayMenu() {}

void StoreCore(int, const uint8_t*, int) {}
void EraseCore() {}
int ChooseActivateKey() { return -1; }

void IconTutor() {}
// An empty store, written as the one-byte file of an empty index.
void InitIconTutor(int) { it_dirty = 0; }
int SaveIconTutor() {
  static const uint8_t kEmpty[1] = {0xFF};
  std::string name = "TUTOR.X";
  name[6] = static_cast<char>('0' + user_area);
  return plat::WriteFileAtomic(DbFileName(name.c_str()), kEmpty, sizeof kEmpty) ? 1 : 0;
}
void LoadIconTutor(int) {}

void DeleteAllImportedIcons() {}
void ImportBitmapIcons() {}

void EditActivityKeys(int, int, int) {}
void ModifyActivity(int) {}
void CreateNewActivity() {}
void AssignActivityKeys(int) {}
int PickActivity(int) { return -1; }

void CreatePage() {}
void SwapPageKeys() {}
void ModifyPage(int, int) {}
void ShowPageMenu() {}
void ChooseAndDeletePage() {}
// A user page of exactly that name, replaced when
// the user agrees.
int ConfirmReplacePage(const char* name, int) {
  if (!name || !name[0]) return 0;
  for (int p = FIRST_USER_PAGE; p < MAX_PAGES; p++) {
    if (std::strcmp(page_names[p], name) != 0) continue;
    char text[MAX_MSGBOX_LEN + 1];
    std::snprintf(text, sizeof text, prompts[614], name);
    if (ShowMessageBox(MSGBOX_YESNO, text) != MSGBOX_RESULT_YES) return 0;
    DeletePage(p);
    return p;
  }
  return 0;
}

int page_editor_pictures = 0;
