// Stand-ins for the parts of the vocabulary engine that are not built yet:
// the overlay menu, the icon tutor (an empty store), the icon picker (nothing
// chosen), the activity and page editors (nothing happens), imported icons.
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

void ShowOverlayMenu() {}
void LoadAllMaps() {}

void IconTutor() {}
// An empty store, written as the one-byte file of an empty index.
void InitIconTutor(int) { it_dirty = 0; }
int SaveIconTutor() {
  static const uint8_t kEmpty[1] = {0xFF};
  std::string name = "TUTOR.X";
  name[6] = static_cast<char>('0' + user_area);
  return WriteVocabularyFile(DbFileName(name.c_str()), kEmpty, sizeof kEmpty);
}
void LoadIconTutor(int) {}
void UpdateIconTutor() {}

// No icon categories yet: nothing is ever chosen.
int ChooseIcon(int, char*, char*, int, int, int) { return 0; }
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
