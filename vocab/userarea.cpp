// User areas. Each of the six has its own vocabulary files, recordings,
// notebooks and name; the pronunciation dictionary, infrared and toolbox
// areas, the prediction dictionary and the INI settings are shared by all.
// A switch writes what changed in the old area before anything of it is
// emptied, so a save that fails keeps the user in the old area.
#include "vocab/userarea.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "access/access.h"
#include "applets/notebook.h"
#include "comm/comm.h"
#include "comm/xfrload.h"
#include "desktop/desktop.h"
#include "input/keys.h"
#include "menus/editor.h"
#include "menus/menu.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runtime/commands.h"
#include "runtime/filereports.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

namespace {

enum {
  TEXT_PLEASE_WAIT = 201,
  TEXT_AREA = 370,
  TEXT_CANCEL = 538,
  TEXT_HELP = 914,
  HELP_USER_AREAS = 1058,
  AREA_KEY_TYPE = 9,
};

const char kNotSaved[] = "The changes could not be saved.";
const char kNotSwitched[] = " The user area was not switched.";
// What a running walk says instead (CUserAreaWalk), null outside one.
const char* walk_stopped = nullptr;

bool bAreaInRange(int area) { return area >= 1 && area <= NUM_USER_AREAS; }

void DefaultAreaName(int area, char* name) { std::snprintf(name, AREA_NAME_LEN + 1, prompts[TEXT_AREA], area); }

int area_choice = 0;

// The area keys: (0,0), (1,0), (2,0) for areas 1-3, (0,3), (1,3), (2,3) for 4-6.
int AreaOfKey(int key) { return (key >> 4) + 1 + ((key & 15) == 3 ? 3 : 0); }

int AreaKeyItem(int event, int key) {
  int area = AreaOfKey(key);
  if (event == MI_DRAW) {
    char name[AREA_NAME_LEN + 1];
    GetAreaName(area, name);
    DrawKeyText(key, AREA_KEY_TYPE, name, 1, COLOR_WHITE, 0);
  } else if (event == MI_SELECT) {
    area_choice = area;
    menu_running = 0;
  }
  return 1;
}

int AreaCancelItem(int event, int) {
  if (event == MI_SELECT) {
    area_choice = 0;
    menu_running = 0;
  }
  return 1;
}

const MenuItemSTRUCT area_items[] = {
    {AreaKeyItem, -1, 1, 0x00, AREA_KEY_TYPE, -1, -1, 0, 0},
    {AreaKeyItem, -1, 1, 0x10, AREA_KEY_TYPE, -1, -1, 0, 0},
    {AreaKeyItem, -1, 1, 0x20, AREA_KEY_TYPE, -1, -1, 0, 0},
    {AreaKeyItem, -1, 1, 0x03, AREA_KEY_TYPE, -1, -1, 0, 0},
    {AreaKeyItem, -1, 1, 0x13, AREA_KEY_TYPE, -1, -1, 0, 0},
    {AreaKeyItem, -1, 1, 0x23, AREA_KEY_TYPE, -1, -1, 0, 0},
    {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, -1, 0, 0},
    {AreaCancelItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0},
};
const MenuSTRUCT area_menu = {HELP_USER_AREAS, area_items};

}  // namespace

// ---------------------------------------------------------------------------
// Names

void CleanAreaName(char* name) {
  if (!name) return;
  name[strnlen(name, AREA_NAME_LEN)] = 0;
  for (char* p = name; *p; p++) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 32 || c == 127) *p = ' ';
  }
}

int GetAreaName(int area, char* name) {
  if (!name) return 0;
  name[0] = 0;
  if (!bAreaInRange(area)) {
    ProgramError("area > 0 && area <= NUM_USER_AREAS", __FILE__, __LINE__);
    return 0;
  }
  if (area == user_area) {
    std::memcpy(name, area_name, AREA_NAME_LEN);
    name[AREA_NAME_LEN] = 0;
  } else if (plat::FileExists(DbFileName(("AREA." + std::to_string(area)).c_str()))) {
    // An area that has never been used has no name file: that is no error.
    char buffer[AREA_NAME_LEN + 1];
    if (LoadAreaName(area, buffer)) std::memcpy(name, buffer, sizeof buffer);
  }
  CleanAreaName(name);
  if (!name[0]) DefaultAreaName(area, name);
  return 1;
}

int SetAreaName(int area, const char* name) {
  if (!bAreaInRange(area)) {
    ProgramError("area > 0 && area <= NUM_USER_AREAS", __FILE__, __LINE__);
    return 0;
  }
  char buf[AREA_NAME_LEN + 1];
  if (name) {
    if (std::strlen(name) > AREA_NAME_LEN) ProgramError("strlen(name) <= AREA_NAME_LEN", __FILE__, __LINE__);
    std::snprintf(buf, sizeof buf, "%s", name);
    CleanAreaName(buf);
  } else {
    DefaultAreaName(area, buf);
  }
  if (area == user_area) std::memcpy(area_name, buf, sizeof buf);
  return SaveAreaName(area, buf);
}

int ChooseUserArea(int textIndex) {
  SetLcdLine(0, 0, textIndex >= 0 && textIndex < MAX_PROMPTS ? prompts[textIndex] : "", 0, 1, 0);
  SetLcdCursor(0);
  area_choice = 0;
  RunChooserMenu(&area_menu, static_cast<int>(sizeof area_items / sizeof area_items[0]));
  return area_choice;
}

// ---------------------------------------------------------------------------
// Switching

static void EnterUserArea(int bResetSerial);

int SwitchUserArea(int area, int bResetSerial, int bShowWait) {
  if (!bAreaInRange(area)) {
    ProgramError("area > 0 && area <= NUM_USER_AREAS", __FILE__, __LINE__);
    return 0;
  }
  CMenuMessage wait;
  if (bShowWait) wait.Open(prompts[TEXT_PLEASE_WAIT], 0);
  StopScanning();
  CloseNotebook();
  ClearWriteFailures();
  if (!SaveChanges(0, 0)) {
    // Nothing of the old area is emptied: its changes are still in memory.
    if (bShowWait) wait.Close();
    // A switch inside a change that will make nothing: the change's box
    // tells the failure, once (a walk's stop is the box of its own change).
    if (bChangeFailed() && !walk_stopped) return 0;
    ErrorBeep(0);
    char ending[MAX_MSGBOX_LEN + 1];
    std::snprintf(ending, sizeof ending, walk_stopped ? walk_stopped : kNotSwitched, area);
    std::string text = WriteFailureCount() ? WriteFailureText(ending) : std::string(kNotSaved) + ending;
    ShowMessageBox(MSGBOX_OK, text.c_str());
    return 0;
  }
  CloseDisplayForVocabularyChange();
  global_settings[GS_AREA]->SetValue(area, 1);
  EnterUserArea(bResetSerial);
  if (bShowWait) wait.Close();
  return 1;
}

void ReloadDeviceFromFiles() {
  CloseDisplayForVocabularyChange();
  LoadGlobals();
  InitDatabase(0);
  LoadToolbox();
  LoadArea(DICT_AREA, 0);
  LoadArea(IR_AREA, 0);
  LoadWpDictionary(nullptr);
  EnterUserArea(1);
}

// Loads the current area's own files into the emptied areas and applies its
// settings.
static void EnterUserArea(int bResetSerial) {
  for (int a : {ACT_AREA, PAGE_AREA, SPELL_AREA, PCT_AREA}) ClearArea(a);
  InitIconTutor(0);
  if (LoadVocabulary(nullptr, 0) <= 0) {
    // A new area: factory settings and overlay. The shared areas and the
    // prediction dictionary stay as the other areas have them.
    SetFactoryDefaults(0);
    InitBlankOverlay();
    DefaultAreaName(user_area, area_name);
    MarkAllDirty();
  }
  act_sel_first = -1;
  ValidateCurrentActivity();
  LoadPageNames();
  SelectPage(status.page() ? status.page() : status.spell_page());
  SyncPredictionStrip(1);
  ApplyAreaSettings(bResetSerial);
  FlushKeyPictureCache();
}

CUserAreaWalk::CUserAreaWalk(const char* stopped) : outer_(saved_area_pin), outer_stopped_(walk_stopped) {
  if (!saved_area_pin) saved_area_pin = user_area;
  if (stopped) walk_stopped = stopped;
}

CUserAreaWalk::~CUserAreaWalk() {
  // A walk that could not come back leaves the user elsewhere: the file is to
  // say so at the next save.
  if (!outer_ && user_area != saved_area_pin) settings_dirty = 1;
  saved_area_pin = outer_;
  walk_stopped = outer_stopped_;
}

void SwitchUserAreaAndRedraw(int area) {
  SwitchUserArea(area, 1, 1);
  act_row_drawn = 0;
  HideScanHighlight();
  ClearDeviceScreen(0);
  FlushKeys();
  ClearSequence(0, 1);
  if (status.sp_com() != COMM_MODE) RefreshKeyboard(0);
  ResetSelection();
  RestoreScanHighlight();
  if (plat::HaveHost()) SetMainWindowTitle();
}

void ApplyAreaSettings(int bResetSerial) {
  ValidateCurrentActivity();
  BuildVoicePrefix(0);
  BuildVoicePrefix(1);
  SetupSelectionTechnique(0);
  if (main_edit) ResumeEditor(main_edit, status.small_text() ? 0 : 1, status.small_text());
  if (bResetSerial) ResetSerialOutput();
  ClearSequence(1, 0);
  ApplyVolumeSettings();
  UpdateAudioRouting();
  RedrawStatusPanel();
  ApplyHighlightColor();
}

void ResetSerialOutput() {
  status.PutBits(48, 6, 1, 0);
  status.set_out_method(0);
  SetBaud(status.baud(), 2);
}
