// Stand-ins for communication and transfer until they are built: no ports.
#include <cstdio>
#include <cstring>

#include "comm/comm.h"
#include "comm/xfrload.h"
#include "runtime/commands.h"
#include "runtime/globals.h"
#include "runtime/menu.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "vocab/activity.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

void InitSwitchInputs() {}
void ProgramSwitchTimers() {}
void InitSerialOutput() {}
int SerialOutputText(const char*, int, int) { return 0; }
void AppendToReviewFile(const char*) {}
void CloseIrdaLink() {}

// ---------------------------------------------------------------------------
// Calls of the transfer loads into parts that are not built yet.

// Until user areas land: save the current area, load the new one (factory
// settings when it has no files).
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

// Until page copying lands: a user page of exactly that name, replaced when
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

// Until the infrared signal formats land: signals pass unchanged, and there is
// no built-in table.
void ImportIrSignal(char*, int*) {}
const uint8_t* BuiltInIrSignal(int, int* length) {
  *length = 0;
  return nullptr;
}

// Until the comm ports land.
int SetBaud(int, int) { return 0; }

// Until notebooks land: the notebook's path; no name can be spelled yet.
const char* NotebookFileName(const char* name, int area) {
  static char path[96];
  std::snprintf(path, sizeof path, "Notebooks\\%d\\%s.txt", area < 1 ? user_area : area, name ? name : "");
  return path;
}
int EnterNotebookName(char*, int, const char*) { return 0; }

// Until the desktop dialogs and recent files land: every dialog is cancelled.
int ChooseFileDialog(int, const char*, const char*, const char*, char*, int) { return 0; }
void RememberRecentXfrFile(const char*) {}
