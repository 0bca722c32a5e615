// The menus that look after the device: MAINTENANCE (with the System
// Information panel), DICTIONARY, REVIEW VOCABULARY, AUDITORY PROMPTS, the
// Dynamic Activity Menu and the CLOCK MENU.
#include <cstdio>
#include <cstring>
#include <string>

#include "applets/usagelog.h"
#include "desktop/desktop.h"
#include "input/keys.h"
#include "input/textentry.h"
#include "menus/devicemenus.h"
#include "menus/menu.h"
#include "menus/menuitems.h"
#include "menus/msglines.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/devclock.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "screen/gauges.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/vocab.h"
#include "vocab/vocfiles.h"
#include "wordpred/dictionary.h"
#include "wordpred/strip.h"

namespace {

// The T_ values are prompt numbers, read through P(). The unprefixed ones at the end are key
// types, buffer limits and the fixed total the System Information panel prints.
enum {
  T_UP = 470, T_DOWN = 471, T_OFF = 475, T_ON = 476, T_HELP = 914, T_OK = 537, T_CANCEL = 538,
  T_MAINT_MENU = 114, T_SYSTEM_LOCK = 98, T_POWER_DOWN = 70, T_DIAGNOSTICS = 683, T_ERASE_ALL = 147,
  T_ERROR_REPORTING = 116, T_FACTORY_RESET = 639, T_SHIPPING = 200, T_ERASE_SURE = 146, T_SAVING = 115,
  T_PLEASE_WAIT = 201, T_SHIPPING_SURE = 204, T_MINUTES = 889, T_SYSTEM_INFO = 148,
  T_SOFTWARE_VERSION = 111, T_TTS_VERSION = 134, T_OS_VERSION = 112, T_BOOT_VERSION = 149, T_XILINX_VERSION = 152,
  T_DATA_LOGGING = 872, T_SYNTH_MEMORY = 107, T_TOTAL_MEMORY = 110, T_BYTES = 106,
  T_DICTIONARY_MENU = 43, T_ADD_WORD = 44, T_DELETE_WORD = 45, T_REVIEW_METHOD = 118, T_REVIEW_DISPLAY = 514,
  T_REVIEW_SPEAKER = 515, T_REVIEW_OUTPUT = 516, T_ENTER_SPELLING = 40, T_ENTER_PRONUNCIATION = 41,
  T_NOT_LETTERS = 47, T_NO_MEMORY_WORD = 48, T_STEP = 518, T_AUTO = 506,
  T_REVIEW_MENU = 120, T_REVIEW = 117, T_UPDATE_TUTOR = 392, T_SEARCH_TUTOR = 391, T_LOG_DESTINATION = 883,
  T_SERIAL = 252, T_USB_DISK = 260, T_SAVE_LOG = 869, T_CLEAR_LOG = 870,
  T_AUDITORY_MENU = 11, T_AUDITORY_PROMPTS = 5, T_PROMPTS_BY = 6, T_LABEL = 494, T_CONTENT = 493,
  T_USE_EARPHONE = 9,
  T_DYNAMIC_MENU = 590, T_ADD_DYNAMIC = 591, T_DELETE_DYNAMIC = 592, T_REVIEW_DYNAMIC = 593,
  T_DYNAMIC_ACTIVITIES = 597, T_PERSISTENCE = 594, T_TEMPORARY = 595, T_PERMANENT = 596, T_SELECT_SEQUENCE = 450,
  T_CHOOSE_ACTIVITY = 589, T_DELETE_DYNAMIC_SURE = 598,
  T_CLOCK_MENU = 905, T_YEAR = 884, T_MONTH = 885, T_DATE = 887, T_DATE_FORMAT = 906, T_HOURS = 888,
  T_SECONDS = 890, T_TIME_FORMAT = 907, T_MMDDYY = 908, T_DDMMYY = 909, T_12_HOUR = 910, T_24_HOUR = 911,
  T_AM = 903, T_PM = 904, T_JANUARY = 891,
  WIDE = 9,     // a one-button item three columns wide
  DOUBLE = 6,   // two columns wide
  WORD_MAX = 32,
  PRONUNCIATION_MAX = 250,
  ICON_NAMES_SHOWN = 50,
  PANEL_LINE_MAX = 60,  // a composed line of the System Information panel
  TOTAL_MEMORY_BYTES = 5000000,
  LINK_KEY = '0',  // area 2 key of a dynamic-activity link: '0' and the icons
};
const char kSoftwareVersion[] = "Beta Apr 25 2005";

// Does no range check, so callers pass a T_ number or one computed from it inside a known range,
// as MonthItem does.
const char* P(int n) { return prompts[n]; }

void Title(int text) {
  SetLcdCursor(0);
  SetLcdLine(0, 0, P(text), 0, 1, 0);
}

// Shared body of the on/off items. RunMenu sends MI_SELECT for the right half, which means on, and
// MI_ALTERNATE for the left half, which means off. Any other event, such as MI_DRAW, leaves the
// setting alone and only shows the value passed in.
int OnOff(int event, int key, int value, void (*set)(int)) {
  if (event == MI_SELECT || event == MI_ALTERNATE) {
    value = event == MI_SELECT;
    set(value);
  }
  DrawMenuValue(key, P(value ? T_ON : T_OFF));
  return 1;
}

// Refuses a locked item: 1 when the system lock is on (the message shown).
bool bLocked() {
  // Calling this has a visible effect when the lock is on, so handlers test the event first and a
  // mere redraw does not bring up the message.
  if (!status.system_lock()) return false;
  ShowSystemLocked();
  return true;
}

// While a random test runs, the items that would toggle error reporting, reset or shut down the
// device, or set its clock leave that step out.
bool bRandomTest() { return test_mode == TEST_MODE_RANDOM; }

// ---------------------------------------------------------------------------
// System Information.

void PanelLine(int y, const char* text) { DrawSmallText(365, y, COLOR_BLACK, COLOR_GREY, text, 1, 0); }

// ---------------------------------------------------------------------------
// MAINTENANCE MENU.

int maintenance_reset = 0;  // "Reset to Factory Defaults" ran
// Read by DiagnosticsItem while the menu is being drawn. EraseAllItem clears it around one redraw
// and sets it again at once.
int with_versions = 1;      // the panel shows the version lines

int SystemLockItem(int e, int k) {
  return OnOff(e, k, status.system_lock(), [](int v) { status.set_system_lock(v); });
}
// Steps through the entries 0 to 3 of power_down_minutes, where 0 is shown as off. It stops at
// both ends instead of wrapping: from 3 the right arrow stays at 3. The timer is restarted after
// the new value is stored.
int PowerDownItem(int e, int k) {
  int v = status.power_down();
  if ((e == MI_SELECT || e == MI_ALTERNATE) && !bLocked()) {
    if (e == MI_SELECT && v < 3) v++;
    if (e == MI_ALTERNATE && v > 0) v--;
    status.set_power_down(v);
    RestartPowerDownTimer();
  }
  char buf[32];
  if (v == 0)
    std::snprintf(buf, sizeof buf, "%s", P(T_OFF));
  else
    std::snprintf(buf, sizeof buf, "%d %s", power_down_minutes[v], P(T_MINUTES));
  DrawMenuValue(k, buf);
  return 1;
}
// The panel is painted as part of drawing the menu. A press therefore only redraws the menu, which
// sends MI_DRAW back here and fetches the figures afresh.
int DiagnosticsItem(int e, int) {
  if (e == MI_DRAW) {
    SystemInformation(with_versions);
  } else if (e == MI_SELECT && !bLocked()) {
    RedrawMenu();
  }
  return 1;
}
// The vocabulary, dictionaries and usage log as they come: after both erase
// and factory reset.
// Written as one change with the shipped dictionaries: a crash leaves the
// device as it was or as it comes, never erased without them.
void ResetVocabularyAndDictionaries() {
  // Commit comes last, after SaveChanges. The factory reset calls this function inside a wider
  // change of its own, which also covers the settings.
  CVocabularyChange change;
  ResetVocabulary(1);
  LoadDefaultIrDatabase();
  LoadDefaultDictionary();
  LoadDefaultWpDictionary();
  SaveChanges(0, 0);
  change.Commit();
}
// The checks run from cheap to final: the device can save, it is not locked, the user says yes,
// and the pending work is saved. Only then is anything erased.
int EraseAllItem(int e, int) {
  if (e != MI_SELECT) return 1;
  if (!bCanSaveChanges() || bLocked()) return 1;
  if (ShowPromptBox(MSGBOX_YESNO, T_ERASE_SURE) != MSGBOX_RESULT_YES) return 1;
  // The unsaved changes are saved first: an erase that fails keeps them.
  if (!SavePendingWork()) return 1;
  SetLcdLine(0, 0, P(T_SAVING), 0, 1, 0);
  ResetVocabularyAndDictionaries();
  // Every area lost its name with its vocabulary: the title says so.
  if (plat::HaveHost()) SetMainWindowTitle();
  // CancelItem copies status_backup over status. Renewing the copy here keeps a later Cancel from
  // bringing back the status of before the erase.
  status_backup = status;
  SelectPage(TOOLBOX_PAGE);
  LoadPageNames();
  ApplyAreaSettings(0);
  ClearKeyFaceCache();
  // Erasing also switches logging off and empties the log, so the panel drawn next shows both in
  // their new state.
  global_settings[GS_DATALOGGING]->SetValue(0, 1);
  DataLog.Clear(1);
  // The redraw reaches DiagnosticsItem, which passes this flag on. The panel is painted once
  // without its version lines, and later redraws show them again.
  with_versions = 0;
  RedrawMenu();
  with_versions = 1;
  Title(T_MAINT_MENU);
  return 1;
}
// The stored flag is the inverse of what the item shows, and the only operation is a toggle. With
// reporting_off at 1, pressing On gives 1 == 1 and toggles. With it at 0, pressing On gives 1 == 0
// and nothing changes.
int ErrorReportingItem(int e, int k) {
  if ((e == MI_SELECT || e == MI_ALTERNATE) && !bRandomTest()) {
    int on = e == MI_SELECT;
    if (on == reporting_off) ToggleReporting();
  }
  DrawMenuValue(k, P(reporting_off ? T_OFF : T_ON));
  return 1;
}
// Asks the same question as the erase, but also restores the global settings and reloads the maps.
// What must happen on the display afterwards is left to MaintenanceMenu, told through
// maintenance_reset.
int FactoryResetItem(int e, int) {
  if (e != MI_SELECT || bLocked() || bRandomTest()) return 1;
  if (ShowPromptBox(MSGBOX_YESNO, T_ERASE_SURE) != MSGBOX_RESULT_YES) return 1;
  // The unsaved changes are saved first: a reset that fails keeps them.
  if (!SavePendingWork()) return 1;
  CloseDisplayForVocabularyChange();
  CMenuMessage wait;
  wait.Open(P(T_PLEASE_WAIT), 0);
  {
    // The settings, the erase and every area's starter vocabulary: one change.
    CVocabularyChange change;
    RestoreDefaultGlobals();
    ResetVocabularyAndDictionaries();
    DataLog.Clear(1);
    LoadAllMaps();
    SaveChanges(0, 0);
    change.Commit();
  }
  wait.Close();
  maintenance_reset = 1;
  // Must follow wait.Close(), which puts back the running flag that Open saved. Cleared any
  // earlier, it would be set to 1 again and the menu would go on.
  menu_running = 0;
  return 1;
}
// The running flag is cleared before Shutdown, so the menu loop ends if that call returns. On No,
// only the title is put back, because the box restores the screen it covered.
int ShippingItem(int e, int) {
  if (e != MI_SELECT || bRandomTest()) return 1;
  if (ShowPromptBox(MSGBOX_YESNO, T_SHIPPING_SURE) == MSGBOX_RESULT_YES) {
    menu_running = 0;
    GotoPictolex(1);
    Shutdown(1, 1);
  }
  Title(T_MAINT_MENU);
  return 1;
}
// Adds the title to the common Cancel, which puts the status back and ends the menu.
int MaintenanceCancelItem(int e, int k) {
  if (e == MI_DRAW) Title(T_MAINT_MENU);
  return CancelItem(e, k);
}


// The hexadecimal number is the item's place on the key grid: the high digit is the row, the low
// digit the column. 0x33 is row 3, column 3.
const MenuItemSTRUCT maintenance_items[] = {
    MENU_ONOFF(SystemLockItem, T_SYSTEM_LOCK, 0x00),
    MENU_ARROWS(PowerDownItem, T_POWER_DOWN, 0x10),
    MENU_BUTTON(DiagnosticsItem, WIDE, 0x20, T_DIAGNOSTICS),
    MENU_BUTTON(EraseAllItem, WIDE, 0x30, T_ERASE_ALL),
    MENU_ONOFF(ErrorReportingItem, T_ERROR_REPORTING, 0x40),
    MENU_BUTTON(FactoryResetItem, WIDE, 0x33, T_FACTORY_RESET),
    MENU_BUTTON(ShippingItem, WIDE, 0x43, T_SHIPPING),
    MENU_HELP_OK_CANCEL(MaintenanceCancelItem),
};

// ---------------------------------------------------------------------------
// DICTIONARY MENU.

// Upper-cased word of letters only; 0 on Cancel. A refused answer beeps and
// the question is asked again with the refusal as its title, so it shows while
// the menu holds the message lines.
int AskWord(char* word) {
  // The caller's buffer needs WORD_MAX + 1 bytes, since the terminator is written at word[len].
  // Each round starts from an empty word, so a refused answer is not offered again for editing.
  for (int title = T_DICTIONARY_MENU;;) {
    int len = 0;
    word[0] = 0;
    if (!EditText(WORD_MAX, word, &len, FUNC_OK, P(T_ENTER_SPELLING), P(title), 0)) return 0;
    word[len] = 0;
    // An empty answer counts as refused, not as Cancel. Only a to z are raised to capitals here; a
    // character for which get_wfc returns a negative value refuses the whole word. Typing "cat"
    // gives "CAT" and 3.
    bool letters = len > 0;
    for (int i = 0; i < len; i++) {
      if (word[i] >= 'a' && word[i] <= 'z') word[i] = static_cast<char>(word[i] - 'a' + 'A');
      if (get_wfc(static_cast<uint8_t>(word[i])) < 0) letters = false;
    }
    if (letters) return len;
    ErrorBeep(0);
    title = T_NOT_LETTERS;
  }
}
// Asks for the spelling, then for the pronunciation, starting from the one already stored for that
// word. Cancel at either question leaves the dictionary as it was.
int AddWordItem(int e, int) {
  if (e != MI_SELECT) return 1;
  char word[WORD_MAX + 1];
  int len = AskWord(word);
  bool full = false;
  if (len > 0) {
    char pronunciation[PRONUNCIATION_MAX + 1] = "";
    char* old = nullptr;
    int n = LookupMessage(DICT_AREA, reinterpret_cast<const uint8_t*>(word), len, &old);
    // The stored text is copied by its length n and cut to 250 characters, the most the editor
    // accepts. The looked-up buffer belongs to this function and is freed whether or not it was
    // used.
    if (n > 0 && old) std::snprintf(pronunciation, sizeof pronunciation, "%.*s", n, old);
    if (old) BufFree(&old);
    int plen = static_cast<int>(std::strlen(pronunciation));
    if (EditText(PRONUNCIATION_MAX, pronunciation, &plen, FUNC_OK, P(T_ENTER_PRONUNCIATION), P(T_DICTIONARY_MENU),
                 0)) {
      // The old entry goes only when the new one has room.
      full = ReplaceMessage(DICT_AREA, reinterpret_cast<const uint8_t*>(word), len, pronunciation, plen, nullptr,
                            nullptr, 0, 0, nullptr, 0) != DB_OK;
      SyncPredictionStrip(1);
    }
  }
  // Redrawn before the refusal is shown, because drawing the menu writes its title again.
  RedrawMenu();
  if (full) {
    // Below the menu's title, which the menu keeps on line 0.
    SetLcdLine(1, 0, P(T_NO_MEMORY_WORD), 0, 1, 0);
    ErrorBeep(0);
  }
  return 1;
}
// The beep reports a failed deletion, such as a word that is not there. A Cancel returns length 0
// and passes silently.
int DeleteWordItem(int e, int) {
  if (e != MI_SELECT) return 1;
  char word[WORD_MAX + 1];
  int len = AskWord(word);
  if (len > 0 && DeleteMessage(DICT_AREA, reinterpret_cast<const uint8_t*>(word), len) != DB_OK) ErrorBeep(0);
  RedrawMenu();
  return 1;
}
// Used by both the dictionary and the review menu. The right half chooses Auto and the left half
// Step, matching the order of the two texts in the tables.
int ReviewMethodItem(int e, int k) {
  if (e == MI_SELECT) review_method = REVIEW_AUTO;
  if (e == MI_ALTERNATE) review_method = REVIEW_STEP;
  DrawMenuValue(k, P(review_method == REVIEW_AUTO ? T_AUTO : T_STEP));
  return 1;
}
// Common to the three destinations. What is reviewed comes from review_kind, set when the menu
// opens and changed in the review menu by ReviewSelectionItem. The review uses the screen, so the
// menu is drawn again after it.
int ReviewTo(int e, int destination) {
  if (e == MI_SELECT) {
    ReviewVocabulary(review_kind, destination);
    RedrawMenu();
  }
  return 1;
}
int ReviewDisplayItem(int e, int) { return ReviewTo(e, REVIEW_TO_DISPLAY); }
int ReviewSpeakerItem(int e, int) { return ReviewTo(e, REVIEW_TO_SPEAKER); }
int ReviewOutputItem(int e, int) { return ReviewTo(e, REVIEW_TO_OUTPUT); }
int DictionaryCancelItem(int e, int) {
  if (e == MI_DRAW) Title(T_DICTIONARY_MENU);
  if (e == MI_SELECT) menu_running = 0;
  return 1;
}

const MenuItemSTRUCT dictionary_items[] = {
    MENU_BUTTON(AddWordItem, DOUBLE, 0x00, T_ADD_WORD),
    MENU_BUTTON(DeleteWordItem, DOUBLE, 0x02, T_DELETE_WORD),
    MENU_VALUE(ReviewMethodItem, T_REVIEW_METHOD, 0x10, T_STEP, T_AUTO),
    MENU_BUTTON(ReviewDisplayItem, WIDE, 0x20, T_REVIEW_DISPLAY),
    MENU_BUTTON(ReviewSpeakerItem, WIDE, 0x30, T_REVIEW_SPEAKER),
    MENU_BUTTON(ReviewOutputItem, WIDE, 0x40, T_REVIEW_OUTPUT),
    MENU_HELP_OK_CANCEL(DictionaryCancelItem),
};

// ---------------------------------------------------------------------------
// REVIEW VOCABULARY MENU.

int ReviewSelectionItem(int e, int k) {
  // Indexed by the review kind itself, so REVIEW_ALL to REVIEW_PAGES must stay the values 0 to 3
  // in this order.
  static const int names[] = {153, 154, 155, 159};  // All, Activities, Core, Pages
  // The dictionary menu leaves REVIEW_PRONUNCIATION in this shared variable. A kind outside the
  // table falls back to All before it is used as an index.
  int v = review_kind >= REVIEW_ALL && review_kind <= REVIEW_PAGES ? review_kind : REVIEW_ALL;
  if (e == MI_SELECT && v < REVIEW_PAGES) v++;
  if (e == MI_ALTERNATE && v > REVIEW_ALL) v--;
  review_kind = v;
  DrawMenuValue(k, P(names[v]));
  return 1;
}
// No redraw is needed: closing the wait window puts back the part of the screen it covered. The
// click tells the user that the work is done.
int UpdateTutorItem(int e, int) {
  if (e != MI_SELECT) return 1;
  CMenuMessage wait;
  wait.Open(P(T_PLEASE_WAIT), 0);
  BuildIconTutor();
  wait.Close();
  SoundKeyClick();
  return 1;
}
int SearchTutorItem(int e, int) {
  if (e != MI_SELECT) return 1;
  IconTutor();
  RedrawMenu();
  return 1;
}
// The setting is stored first, then the change is recorded and the lamp redrawn. A locked press
// falls through to the last step and shows the unchanged value.
int DataLoggingItem(int e, int k) {
  if ((e == MI_SELECT || e == MI_ALTERNATE) && !bLocked()) {
    int on = e == MI_SELECT;
    DataLog.Consult();
    global_settings[GS_DATALOGGING]->SetValue(on, 1);
    DataLog.RecordOnOff(on);
    DrawLoggingLamp();
  }
  DrawMenuValue(k, P(global_settings[GS_DATALOGGING]->value ? T_ON : T_OFF));
  return 1;
}
int LogDestinationItem(int e, int k) {
  // Serial (0) and "USB Disk" (2) only.
  if (e == MI_SELECT || e == MI_ALTERNATE) {
    DataLog.SetTarget(e == MI_SELECT ? 2 : 0);
    // The drive check is started only when the disk has just been chosen, not each time the item
    // is drawn.
    if (DataLog.Target() != 0) StartDriveSpaceCheck();
  } else if (DataLog.Target() != 0 && DataLog.Target() != 2) {
    // A target other than 0 or 2 is turned into 2 as soon as the item is drawn, so a stored 1
    // becomes the USB disk and the text shown matches the target in use.
    DataLog.SetTarget(2);
  }
  DrawMenuValue(k, P(DataLog.Target() ? T_USB_DISK : T_SERIAL));
  return 1;
}
int SaveLogItem(int e, int) {
  if (e == MI_SELECT && !bLocked()) {
    DataLog.Consult();
    DataLog.SaveAs();
    RedrawMenu();
  }
  return 1;
}
// The key carries two lines, the command and the log's size in bytes, so its text is composed at
// run time instead of coming from the item table.
void DrawClearLogKey(int k) {
  char buf[64];
  DataLog.Consult();  // the size shown counts the file's entries
  std::snprintf(buf, sizeof buf, "%s\n%li %s", P(T_CLEAR_LOG), static_cast<long>(DataLog.Used()), P(T_BYTES));
  DrawKeyText(k, DOUBLE, buf, 1, 255, 0);
}
// The key is drawn after the clear, so it shows the new size. A press refused by the lock also
// repaints it.
int ClearLogItem(int e, int k) {
  if (e == MI_SELECT && !bLocked()) DataLog.Clear(0);
  if (e == MI_DRAW || e == MI_SELECT) DrawClearLogKey(k);
  return 1;
}
int ReviewCancelItem(int e, int) {
  if (e == MI_DRAW) Title(T_REVIEW_MENU);
  if (e == MI_SELECT) menu_running = 0;
  return 1;
}

const MenuItemSTRUCT review_items[] = {
    MENU_ARROWS(ReviewSelectionItem, T_REVIEW, 0x00),
    MENU_VALUE(ReviewMethodItem, T_REVIEW_METHOD, 0x10, T_STEP, T_AUTO),
    MENU_BUTTON(ReviewDisplayItem, WIDE, 0x20, T_REVIEW_DISPLAY),
    MENU_BUTTON(ReviewSpeakerItem, WIDE, 0x30, T_REVIEW_SPEAKER),
    MENU_BUTTON(ReviewOutputItem, WIDE, 0x40, T_REVIEW_OUTPUT),
    MENU_BUTTON(UpdateTutorItem, WIDE, 0x03, T_UPDATE_TUTOR),
    MENU_BUTTON(SearchTutorItem, WIDE, 0x13, T_SEARCH_TUTOR),
    MENU_ONOFF(DataLoggingItem, T_DATA_LOGGING, 0x06),
    MENU_ARROWS(LogDestinationItem, T_LOG_DESTINATION, 0x16),
    MENU_BUTTON(SaveLogItem, DOUBLE, 0x26, T_SAVE_LOG),
    MENU_BUTTON(ClearLogItem, DOUBLE, 0x36, T_CLEAR_LOG),
    MENU_HELP_OK_CANCEL(ReviewCancelItem),
};

// ---------------------------------------------------------------------------
// AUDITORY PROMPTS MENU.

int AudPromptsItem(int e, int k) {
  return OnOff(e, k, status.aud_prompts(), [](int v) { status.set_aud_prompts(v); });
}
int PromptsByItem(int e, int k) {
  // The left half "Label" sets the bit.
  if (e == MI_ALTERNATE || e == MI_SELECT) status.set_prompt_by_label(e == MI_ALTERNATE);
  DrawMenuValue(k, P(status.prompt_by_label() ? T_LABEL : T_CONTENT));
  return 1;
}
// The routing is updated after OnOff has stored the choice. Drawing the menu changes nothing and
// so leaves the audio alone.
int EarphoneItem(int e, int k) {
  OnOff(e, k, status.use_earphone(), [](int v) { status.set_use_earphone(v); });
  if (e != MI_DRAW) UpdateAudioRouting();
  return 1;
}
int AuditoryCancelItem(int e, int) {
  if (e == MI_DRAW) Title(T_AUDITORY_MENU);
  if (e == MI_SELECT) menu_running = 0;
  return 1;
}

const MenuItemSTRUCT auditory_items[] = {
    MENU_ONOFF(AudPromptsItem, T_AUDITORY_PROMPTS, 0x00),
    MENU_VALUE(PromptsByItem, T_PROMPTS_BY, 0x10, T_LABEL, T_CONTENT),
    MENU_ONOFF(EarphoneItem, T_USE_EARPHONE, 0x20),
    MENU_HELP_OK_CANCEL(AuditoryCancelItem),
};

// ---------------------------------------------------------------------------
// Dynamic Activity Menu.

// Asks for an icon sequence in icon-sequence mode; its length (1..4), or 0
// (cancelled; an error beep when it is too long).
int AskLinkSequence(uint8_t* key) {
  ScreenStateSTRUCT screen;
  SaveScreenState(&screen);
  GotoPictolex(1);
  int n = 0;
  if (SelectIconSequence(P(T_SELECT_SEQUENCE), FUNC_OK, 0, 0)) {
    n = seq_len;
    if (n > DB_MAX_ICONS - 1) {
      ErrorBeep(0);
      n = 0;
    } else if (n > 0) {
      key[0] = LINK_KEY;
      // Copied before ClearSequence below, which every way out passes so that the entered icons do
      // not linger in the display.
      std::memcpy(key + 1, icon_seq.icons, n);
    }
  }
  ClearSequence(0, 0);
  RestoreScreenState(&screen);
  return n;
}
// Links an icon sequence to an activity in SPELL_AREA. Cancelling either the sequence or the
// choice of activity stores nothing, and the menu is redrawn in both cases.
int AddDynamicItem(int e, int) {
  if (e != MI_SELECT || !bCanSaveChanges()) return 1;
  uint8_t key[DB_MAX_ICONS + 1];
  int n = AskLinkSequence(key);
  if (n > 0) {
    int id = PickActivity(T_CHOOSE_ACTIVITY);
    if (id >= 0) {
      // The activity number is split into its low six bits and the rest, each raised by 1 so that
      // neither byte is zero. Activity 70 gives 70 & 63 = 6 and 70 >> 6 = 1, stored as 7 and 2.
      char link[2] = {static_cast<char>((id & 63) + 1), static_cast<char>((id >> 6) + 1)};
      // The old link goes only when the new one has room.
      if (ReplaceMessage(SPELL_AREA, key, n + 1, link, 2, nullptr, nullptr, 0, 0, nullptr, 0) != DB_OK) ErrorBeep(0);
    }
  }
  RedrawMenu();
  return 1;
}
int DeleteDynamicItem(int e, int) {
  if (e != MI_SELECT) return 1;
  uint8_t key[DB_MAX_ICONS + 1];
  int n = AskLinkSequence(key);
  if (n > 0) {
    // The result is a set of bits, so the exact match is tested by itself. A sequence without a
    // link of its own beeps and no question is asked.
    if (!(FindSequence(SPELL_AREA, key, n + 1) & FOUND_EXACT)) {
      ErrorBeep(0);
    } else {
      // The icon names, cut to their room, enter the question only as text.
      char names[ICON_NAMES_SHOWN + 1] = "";
      char all[256];
      all[0] = 0;
      char* p = all;
      // Starts at 1 because key[0] is the link marker and not an icon.
      for (int i = 1; i <= n; i++) p = AppendIconName(p, all, sizeof all, key[i]);
      std::snprintf(names, sizeof names, "%.*s", static_cast<int>(ICON_NAMES_SHOWN), all);
      char text[MAX_MSGBOX_LEN + 1];
      // Cut to MAX_MSGBOX_LEN, the longest text ShowMessageBox takes.
      std::snprintf(text, sizeof text, "%s%s", P(T_DELETE_DYNAMIC_SURE), names);
      if (ShowMessageBox(MSGBOX_YESNO, text) == MSGBOX_RESULT_YES) DeleteMessage(SPELL_AREA, key, n + 1);
    }
  }
  RedrawMenu();
  return 1;
}
// Sets the method to Step first, as this menu has no item to choose it.
int ReviewDynamicItem(int e, int) {
  if (e == MI_SELECT) {
    review_method = REVIEW_STEP;
    ReviewVocabulary(REVIEW_DYNAMIC, REVIEW_TO_DISPLAY);
    RedrawMenu();
  }
  return 1;
}
int DynamicOnItem(int e, int k) {
  return OnOff(e, k, status.dynamic_activities(), [](int v) { status.set_dynamic_activities(v); });
}
int PersistenceItem(int e, int k) {
  // This item draws the title because the menu uses the plain CancelItem, which does nothing on
  // MI_DRAW.
  if (e == MI_DRAW) Title(T_DYNAMIC_MENU);
  // The left half "Temporary" sets the bit.
  if (e == MI_ALTERNATE || e == MI_SELECT) status.set_act_temporary(e == MI_ALTERNATE);
  DrawMenuValue(k, P(status.act_temporary() ? T_TEMPORARY : T_PERMANENT));
  return 1;
}

const MenuItemSTRUCT dynamic_items[] = {
    MENU_BUTTON(AddDynamicItem, WIDE, 0x00, T_ADD_DYNAMIC),
    MENU_BUTTON(DeleteDynamicItem, WIDE, 0x10, T_DELETE_DYNAMIC),
    MENU_BUTTON(ReviewDynamicItem, WIDE, 0x20, T_REVIEW_DYNAMIC),
    MENU_ONOFF(DynamicOnItem, T_DYNAMIC_ACTIVITIES, 0x03),
    MENU_VALUE(PersistenceItem, T_PERSISTENCE, 0x13, T_TEMPORARY, T_PERMANENT),
    MENU_HELP_OK_CANCEL(CancelItem),
};

// ---------------------------------------------------------------------------
// CLOCK MENU.

ClockRecord clock_edit;
// Working copies, like clock_edit. The items change only these, and nothing reaches the status or
// the device clock until ClockOkItem.
int clock_12h = 0, clock_dmy = 0;

int Year() { return clock_edit.century * 100 + clock_edit.year; }
// Called after a change of year or month, which can make the day impossible: 31 January with the
// month moved to February 2005 becomes 28. Going back to January leaves 28, since the former day
// is not kept.
void LimitDate() {
  int days = DaysInMonth(Year(), clock_edit.month);
  if (clock_edit.day > days) clock_edit.day = days;
  if (clock_edit.day < 1) clock_edit.day = 1;
}
// Steps within lo to hi and goes round at the ends: minute 59 plus one is 0, and month 1 minus one
// is 12. With MI_DRAW it only forces the value into the range.
int Wrap(int v, int lo, int hi, int event) {
  if (event == MI_SELECT) v = v >= hi ? lo : v + 1;
  if (event == MI_ALTERNATE) v = v <= lo ? hi : v - 1;
  return v < lo ? lo : v > hi ? hi : v;
}
void ShowNumber(int k, const char* format, int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, v);
  DrawMenuValue(k, buf);
}

// Unlike the other numbers, the year stops at its first and last value. It is stored as century
// and year, 2005 as 20 and 5, and shown with two digits for each half.
int YearItem(int e, int k) {
  int y = Year();
  if (e == MI_SELECT && y < CLOCK_LAST_YEAR) y++;
  if (e == MI_ALTERNATE && y > CLOCK_FIRST_YEAR) y--;
  if (y < CLOCK_FIRST_YEAR) y = CLOCK_FIRST_YEAR;
  if (y > CLOCK_LAST_YEAR) y = CLOCK_LAST_YEAR;
  clock_edit.century = y / 100;
  clock_edit.year = y % 100;
  LimitDate();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d", clock_edit.century, clock_edit.year);
  DrawMenuValue(k, buf);
  // LimitDate may have changed the day, so the Date item at 0x20 is repainted. During a full draw
  // that item gets its own turn.
  if (e != MI_DRAW) DrawMenuItemValue(0x20);
  return 1;
}
int MonthItem(int e, int k) {
  clock_edit.month = Wrap(clock_edit.month, 1, 12, e);
  LimitDate();
  // The month names are twelve consecutive prompts: January is 891 and December 891 + 12 - 1 =
  // 902.
  DrawMenuValue(k, P(T_JANUARY + clock_edit.month - 1));
  if (e != MI_DRAW) DrawMenuItemValue(0x20);
  return 1;
}
int DateItem(int e, int k) {
  // The upper limit follows the month and year being edited, so 30 April plus one goes round to 1.
  clock_edit.day = Wrap(clock_edit.day, 1, DaysInMonth(Year(), clock_edit.month), e);
  ShowNumber(k, "%d", clock_edit.day);
  return 1;
}
int DateFormatItem(int e, int k) {
  // There are two formats, so either arrow flips to the other one.
  if (e != MI_DRAW) clock_dmy = !clock_dmy;
  DrawMenuValue(k, P(clock_dmy ? T_DDMMYY : T_MMDDYY));
  return 1;
}
// The hour is kept as 0 to 23 whatever the display format. In 12-hour form, 0 is shown as 12 AM,
// 12 as 12 PM and 13 as 1 PM.
int HoursItem(int e, int k) {
  clock_edit.hours = Wrap(clock_edit.hours, 0, 23, e);
  char buf[16];
  int h = clock_edit.hours;
  if (clock_12h)
    std::snprintf(buf, sizeof buf, "%d %s", h % 12 == 0 ? 12 : h % 12, P(h < 12 ? T_AM : T_PM));
  else
    std::snprintf(buf, sizeof buf, "%d", h);
  DrawMenuValue(k, buf);
  return 1;
}
int MinutesItem(int e, int k) {
  clock_edit.minutes = Wrap(clock_edit.minutes, 0, 59, e);
  ShowNumber(k, "%02d", clock_edit.minutes);
  return 1;
}
int SecondsItem(int e, int k) {
  clock_edit.seconds = Wrap(clock_edit.seconds, 0, 59, e);
  ShowNumber(k, "%02d", clock_edit.seconds);
  return 1;
}
int TimeFormatItem(int e, int k) {
  if (e != MI_DRAW) clock_12h = !clock_12h;
  DrawMenuValue(k, P(clock_12h ? T_12_HOUR : T_24_HOUR));
  // The hour's text depends on the format, so the Hours item at 0x03 is repainted.
  if (e != MI_DRAW) DrawMenuItemValue(0x03);
  return 1;
}
// The only place where the edits take effect. The two formats are stored even in a random test;
// setting the device time is left out there. The time set is also written to the transcript.
int ClockOkItem(int e, int) {
  if (e == MI_DRAW) {
    Title(T_CLOCK_MENU);
    return 1;
  }
  if (e != MI_SELECT) return 1;
  status.set_clock_12h(clock_12h);
  status.set_date_dmy(clock_dmy);
  if (!bRandomTest()) {
    plat::LocalTime t = ClockRecordTime(clock_edit);
    SetDeviceTime(t);
    char line[48];
    std::snprintf(line, sizeof line, "clock %04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    plat::Transcript(line);
  }
  menu_running = 0;
  return 1;
}

// YearItem and MonthItem repaint location 0x20, and TimeFormatItem repaints 0x03. Moving Date or
// Hours in this table means changing those calls too.
const MenuItemSTRUCT clock_items[] = {
    MENU_ARROWS(YearItem, T_YEAR, 0x00),
    MENU_ARROWS(MonthItem, T_MONTH, 0x10),
    MENU_ARROWS(DateItem, T_DATE, 0x20),
    MENU_ARROWS(DateFormatItem, T_DATE_FORMAT, 0x30),
    MENU_ARROWS(HoursItem, T_HOURS, 0x03),
    MENU_ARROWS(MinutesItem, T_MINUTES, 0x13),
    MENU_ARROWS(SecondsItem, T_SECONDS, 0x23),
    MENU_ARROWS(TimeFormatItem, T_TIME_FORMAT, 0x33),
    MENU_BUTTON(HelpItem, SM_MENU_KEY, 0x46, T_HELP),
    MENU_BUTTON(CancelItem, SM_MENU_KEY, 0x47, T_CANCEL),
    MENU_BUTTON(ClockOkItem, SM_MENU_KEY, 0x48, T_OK),
};


}  // namespace

const MenuSTRUCT maintenance_menu = {1041, maintenance_items};
// RunMenu gets a pointer and a count. The count is taken here, where the array's full type is
// visible.
const int maintenance_menu_items = MenuItemCount(maintenance_items);
const MenuSTRUCT dictionary_menu = {1043, dictionary_items};
const int dictionary_menu_items = MenuItemCount(dictionary_items);
const MenuSTRUCT review_menu = {1044, review_items};
const int review_menu_items = MenuItemCount(review_items);
const MenuSTRUCT auditory_menu = {1045, auditory_items};
const int auditory_menu_items = MenuItemCount(auditory_items);
const MenuSTRUCT dynamic_menu = {1046, dynamic_items};
const int dynamic_menu_items = MenuItemCount(dynamic_items);
const MenuSTRUCT clock_menu = {1056, clock_items};
const int clock_menu_items = MenuItemCount(clock_items);

// Repaints one value by sending MI_DRAW to the first item at that location, without touching its
// buttons or caption. A location the running menu does not have is ignored.
void DrawMenuItemValue(int location) {
  if (!crnt_menu || !crnt_menu->items) return;
  for (int i = 0; i < menuitems; i++)
    if (crnt_menu->items[i].key == location && crnt_menu->items[i].handler) {
      crnt_menu->items[i].handler(MI_DRAW, location);
      return;
    }
}

// The inverse of ClockRecordTime. The year 2005 is split into century 20 and year 5, and the
// weekday is not kept.
void LoadClockRecord(const plat::LocalTime& t, ClockRecord& r) {
  r.seconds = t.second;
  r.minutes = t.minute;
  r.hours = t.hour;
  r.century = t.year / 100;
  r.year = t.year % 100;
  r.month = t.month;
  r.day = t.day;
}

plat::LocalTime ClockRecordTime(const ClockRecord& r) {
  plat::LocalTime t{};
  t.year = r.century * 100 + r.year;
  t.month = r.month;
  t.day = r.day;
  t.hour = r.hours;
  t.minute = r.minutes;
  t.second = r.seconds;
  // Going to seconds and back makes a complete time out of the six fields.
  return CivilTime(CivilSeconds(t));  // fills the weekday
}

void SystemInformation(int withVersions) {
  char buf[PANEL_LINE_MAX];
  // A line holds at most 59 characters. snprintf returns the length it wanted, so a longer one is
  // noticed and reported as a program error, while the buffer still ends with a terminator.
  auto line = [&](int y, const char* format, auto... args) {
    int n = std::snprintf(buf, sizeof buf, format, args...);
    if (n < 0 || n >= static_cast<int>(sizeof buf)) ProgramError("strlen(buf) < sizeof(buf)", __FILE__, __LINE__);
    PanelLine(y, buf);
  };
  // The fill takes its right and bottom edges, the bevel a width and height. 340 + 400 - 1 = 739
  // and 166 + 235 - 1 = 400, so both cover the same box.
  FillScreenRect(340, 166, 739, 400, COLOR_GREY);
  DrawBevelBox(340, 166, 400, 235);
  DrawSmallText(456, 162, COLOR_BLACK, COLOR_GREY, P(T_SYSTEM_INFO), 1, 3);
  line(189, "%s%s", P(T_SOFTWARE_VERSION), kSoftwareVersion);
  // The lines have fixed positions 23 pixels apart, so leaving these out leaves a gap and the
  // lines below do not move up.
  if (withVersions) {
    char version[32];
    GetSpeechVersionText(version, sizeof version);
    line(212, "%s%s", P(T_TTS_VERSION), version);
    line(235, "%s%s", P(T_OS_VERSION), "Win32");
    line(258, "%s%s", P(T_BOOT_VERSION), "N/A");
    line(281, "%s%s", P(T_XILINX_VERSION), "N/A");
  }
  // Has to come before Used(), so that the size counts the entries in the log's file.
  DataLog.Consult();
  line(304, "%s = %s %li%s      ", P(T_DATA_LOGGING), P(global_settings[GS_DATALOGGING]->value ? T_ON : T_OFF),
       static_cast<long>(DataLog.Used()), P(T_BYTES));
  line(327, "%s%ld%s", P(T_SYNTH_MEMORY), static_cast<long>(DB_MAX_MEM - mem_used), P(T_BYTES));
  line(350, "%s%ld%s", P(T_TOTAL_MEMORY), static_cast<long>(TOTAL_MEMORY_BYTES), P(T_BYTES));
}

void MaintenanceMenu() {
  maintenance_reset = 0;
  RunMenu(&maintenance_menu, maintenance_menu_items, 1, 1);
  // Acted on only after RunMenu has returned, because RunMenu puts the saved screen back at its
  // end and would cover the cleared display. func_code is borrowed to run the command and then
  // restored.
  if (maintenance_reset) {
    maintenance_reset = 0;
    int saved = func_code;
    func_code = FUNC_CLEAR_DISPLAY;
    ExecuteFunction(0);
    func_code = saved;
    GotoPictolex(1);
  }
}

void DictionaryMenu() {
  // Set before RunMenu, since the items show these values as soon as the menu is drawn.
  // review_kind has no item here and so stays on pronunciations.
  review_method = REVIEW_STEP;
  review_kind = REVIEW_PRONUNCIATION;
  RunMenu(&dictionary_menu, dictionary_menu_items, 1, 1);
}

void ReviewMenu() {
  review_kind = REVIEW_ALL;
  review_method = REVIEW_STEP;
  RunMenu(&review_menu, review_menu_items, 1, 1);
}

void AuditoryPromptsMenu() { RunMenu(&auditory_menu, auditory_menu_items, 1, 1); }

void DynamicActivityMenu() { RunMenu(&dynamic_menu, dynamic_menu_items, 1, 1); }

// Fills the working copies from the device clock and the status. Edits left over from an earlier
// opening are overwritten.
void OpenClockRecord() {
  LoadClockRecord(DeviceTime(), clock_edit);
  clock_12h = status.clock_12h();
  clock_dmy = status.date_dmy();
}

void ClockMenu() {
  // Taken before the items are drawn, which show it; once per opening, so a
  // redraw keeps the edits.
  OpenClockRecord();
  RunMenu(&clock_menu, clock_menu_items, 1, 1);
  Idle();
}
