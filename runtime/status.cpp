// The status record: factory defaults, merging, upgrading, and the SETTINGS MENU.
#include "runtime/status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "access/access.h"
#include "input/keys.h"
#include "menus/msglines.h"
#include "runtime/commands.h"
#include "runtime/filereports.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "speech/speech.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

StatusSTRUCT status;
StatusSTRUCT settings1, settings2, settings3;
StatusSTRUCT status_backup;

namespace {

// Upper bounds of the fields that index tables: the 18 key-repeat pairs, the
// 22 entries of time_table, the 11 pointer acceleration steps, the five
// techniques, the three input modes and the five layouts.
constexpr int MAX_REPEAT_INDEX = 17;
constexpr int MAX_TIME_INDEX = 21;
constexpr int MAX_ADJUST_INDEX = 10;
constexpr int MAX_VOLUME = 20;
constexpr int MAX_TECHNIQUE = TECH_JOYSTICK;
constexpr int MAX_SP_COM = 2;          // 0 page, 1 spelling, 2 communication
constexpr int MAX_LOCATIONS = 5;
constexpr int DEFAULT_SP_COM = 2;
constexpr int DEFAULT_LOCATIONS = 1;
constexpr int WP_DELETE_LAST = 71;     // last byte of the delete command
constexpr int MAX_SCAN_TYPE = 2;       // AUTO, HOLD, STEP
constexpr int MIN_AVERAGING = 1, MAX_AVERAGING = 5;
constexpr int MAX_WP_RECENT = 11;
constexpr int LAST_NUMBER = 3999;      // pages and activities are numbered 0..3999
constexpr int TOKEN_LEAD_FIRST = 252;  // a user key's token leads with 252..255

// Bits of each byte that ApplyStatusRecord takes from a stored record; the
// others (layout, input mode, shown keys, transfer baud, ...) stay as they are.
constexpr uint8_t MergeMask(int i) {
  if (i == 4 || i == 5 || i == 7 || i == 8 || i == 12) return 0xFF;
  if (i == 11) return 0xE0;
  if (i == 29) return 0xFB;
  if (i == 30) return 0xF7;
  if (i == 31) return 0xF1;
  if (i == 32) return 0xF8;
  if (i >= 33 && i <= 35) return 0xFF;
  if (i == 36) return 0xBF;
  if (i == 37) return 0xFF;
  if (i == 38) return 0xF8;
  if (i == 39 || i == 40) return 0xFF;
  if (i == 41) return 0x03;
  if (i >= 42 && i <= 46) return 0xFF;
  if (i == 47) return 0x07;
  if (i == 48) return 0x30;
  if (i >= 49 && i <= 71) return 0xFF;
  if (i == 104) return 0xF3;
  if (i >= 105 && i <= 115) return 0xFF;
  if (i == 116) return 0x3F;
  if (i >= 119 && i <= 122) return 0xFF;
  if (i == 124) return 0xF0;  // beep volume, the top of the word at 123
  return 0;
}

// Voice defaults by synthesizer kind, for language 1 and for every other one.
struct VoicePair {
  int main_voice[2];
  int prompt_voice[2];
};
constexpr VoicePair voice_defaults[3] = {
    {{0x4220, 0x3220}, {0x3121, 0x3121}},
    {{0x6450, 0x6450}, {0x6451, 0x6451}},
    {{0x5560, 0x5560}, {0x5564, 0x5564}},
};

// The defaults shared by SetFactoryDefaults and RecordDefaults, up to the
// fields where the two differ. Whole bytes are written with their reserved bits
// as the factory record has them; the bits kept from before are masked in.
void PutCommonDefaults(StatusSTRUCT& r) {
  r.set_ear_volume(10);
  r.set_volume(10);
  r.set_raw(9, 10);
  // byte 10: layout, kept icons, speech; bit 5 kept
  r.set_raw(10, (r.raw(10) & 0x20) | 0x41);
  // byte 11: input mode COMM_MODE, phone baud; bit 3 kept
  r.set_raw(11, (r.raw(11) & 0x08) | 0x84);
  r.set_raw(12, 0x81);
  for (int c = 0; c < 16; c++) r.set_key_shown(c, 0xFF);
  r.set_raw(29, (r.raw(29) & 0x04) | 0x03);
  r.set_raw(30, (r.raw(30) & 0x08) | 0x25);
  r.set_raw(31, r.raw(31) & 0x02);
  r.set_raw(32, (r.raw(32) & 0x07) | 0xF8);
  r.set_raw(33, 0x30);
  r.set_raw(34, 0x0A);
  r.set_scan_speed(10);
  r.set_activation_delay(0);
  r.set_quarter_scan(0);
  r.set_raw(36, (r.raw(36) & 0x40) | 0x20);
  r.set_raw(37, 0x21);
  r.set_raw(38, (r.raw(38) & 0x07) | (5 << 3));
  r.set_raw(39, 0x05);
  r.set_raw(40, 0x00);
  r.set_raw(41, (r.raw(41) & 0xFC) | 0x01);
  r.set_raw(46, 0x01);
  r.set_raw(47, (r.raw(47) & 0xF8) | 0x01);
  r.set_raw(48, (r.raw(48) & 0xC0) | 0x28);
  r.set_raw(116, (r.raw(116) & 0xC0) | 0x11);
  r.set_spell_page(0);
  r.set_magic(STATUS_MAGIC);
  SetWordPredictionDefaults(r);
  for (int i = 72; i <= 103; i++) r.set_raw(i, 0);
  r.set_beep_volume(5);
  r.set_highlight_color(2);
  r.set_pict_pred(0);
  r.set_clock_12h(1);
  r.set_date_dmy(0);
  r.set_synth(LangSynthKind());
}

void PutUserKeyToken(uint8_t* key, int code) {
  std::memset(key, 0, 5);
  key[0] = 252;
  key[1] = static_cast<uint8_t>(code);
}

// Table indexes and their last valid values.
struct FieldCap {
  int (StatusSTRUCT::*get)() const;
  void (StatusSTRUCT::*set)(int);
  int max;
};
constexpr FieldCap field_caps[] = {
    {&StatusSTRUCT::auto_repeat, &StatusSTRUCT::set_auto_repeat, MAX_REPEAT_INDEX},
    {&StatusSTRUCT::hp_accept_time, &StatusSTRUCT::set_hp_accept_time, MAX_TIME_INDEX},
    {&StatusSTRUCT::scan_speed, &StatusSTRUCT::set_scan_speed, MAX_TIME_INDEX},
    {&StatusSTRUCT::accept_time, &StatusSTRUCT::set_accept_time, MAX_TIME_INDEX},
    {&StatusSTRUCT::release_time, &StatusSTRUCT::set_release_time, MAX_TIME_INDEX},
    {&StatusSTRUCT::h_adjust, &StatusSTRUCT::set_h_adjust, MAX_ADJUST_INDEX},
    {&StatusSTRUCT::v_adjust, &StatusSTRUCT::set_v_adjust, MAX_ADJUST_INDEX},
    {&StatusSTRUCT::volume, &StatusSTRUCT::set_volume, MAX_VOLUME},
    {&StatusSTRUCT::ear_volume, &StatusSTRUCT::set_ear_volume, MAX_VOLUME},
    {&StatusSTRUCT::scan_type, &StatusSTRUCT::set_scan_type, MAX_SCAN_TYPE},
    {&StatusSTRUCT::averaging, &StatusSTRUCT::set_averaging, MAX_AVERAGING},
    {&StatusSTRUCT::wp_recent, &StatusSTRUCT::set_wp_recent, MAX_WP_RECENT},
};

// A page or activity number outside 0..3999 becomes 0.
int FixNumber(StatusSTRUCT& r, int (StatusSTRUCT::*get)() const, void (StatusSTRUCT::*set)(int)) {
  int v = (r.*get)();
  if (v >= 0 && v <= LAST_NUMBER) return 0;
  (r.*set)(0);
  return 1;
}

// A user key holds nothing or one function token: a lead byte and a code.
int FixUserKey(uint8_t* token, int code) {
  if (token[0] == 0 || (token[0] >= TOKEN_LEAD_FIRST && token[1] != 0)) return 0;
  PutUserKeyToken(token, code);
  return 1;
}

}  // namespace

StatusSTRUCT* SettingsSlot(int slot) {
  if (!DEV_ASSERT(slot >= 1 && slot <= NUM_SETTINGS_SLOTS)) return nullptr;
  StatusSTRUCT* slots[NUM_SETTINGS_SLOTS] = {&settings1, &settings2, &settings3};
  return slots[slot - 1];
}

void SetFactoryDefaults(int redraw) {
  {
    IoLock lock(io_lock);
    status.set_highlight_keys(0);
    PutCommonDefaults(status);
    status.set_page(0);
    SetDefaultVoiceSettings();
    SetDefaultUserKeys(status);
    settings1 = status;
    settings2 = status;
    settings3 = status;
  }
  if (redraw) RedrawStatusPanel();
}

void GetDefaultVoices(int kind, int lang, int& main_voice, int& prompt_voice) {
  if (kind != 1 && kind != 2) kind = 0;
  int column = lang == 1 ? 1 : 0;
  main_voice = voice_defaults[kind].main_voice[column];
  prompt_voice = voice_defaults[kind].prompt_voice[column];
}

void RecordDefaults(StatusSTRUCT& record) {
  PutCommonDefaults(record);
  record.set_page(TOOLBOX_PAGE);
  int main_voice, prompt_voice;
  GetDefaultVoices(LangSynthKind(), LANG, main_voice, prompt_voice);
  record.set_main_voice(main_voice);
  record.set_prompt_voice(prompt_voice);
}

int ValidateStatusRecord(StatusSTRUCT& r) {
  int fixed = 0;
  for (const FieldCap& f : field_caps) {
    if ((r.*f.get)() > f.max) {
      (r.*f.set)(f.max);
      fixed++;
    }
  }
  if (r.averaging() < MIN_AVERAGING) {
    r.set_averaging(MIN_AVERAGING);
    fixed++;
  }
  fixed += FixNumber(r, &StatusSTRUCT::page, &StatusSTRUCT::set_page);
  fixed += FixNumber(r, &StatusSTRUCT::spell_page, &StatusSTRUCT::set_spell_page);
  fixed += FixNumber(r, &StatusSTRUCT::act_id, &StatusSTRUCT::set_act_id);
  fixed += FixUserKey(r.user_key1(), FUNC_CHOOSE_ACTIVITY);
  fixed += FixUserKey(r.user_key2(), FUNC_SETUP_KEY);
  if (r.technique() > MAX_TECHNIQUE) {
    r.set_technique(TECH_KEYBOARD);
    fixed++;
  }
  if (r.sp_com() > MAX_SP_COM) {
    r.set_sp_com(DEFAULT_SP_COM);
    fixed++;
  }
  if (r.locations() < 1 || r.locations() > MAX_LOCATIONS) {
    r.set_locations(DEFAULT_LOCATIONS);
    fixed++;
  }
  if (r.raw(WP_DELETE_LAST) != 0) {
    r.set_raw(WP_DELETE_LAST, 0);
    fixed++;
  }
  return fixed;
}

int ApplyStatusRecord(const StatusSTRUCT& record) {
  if (record.magic() != STATUS_MAGIC) {
    ErrorBeep(0);
    return 0;
  }
  StopScanning();
  StatusSTRUCT in = record;
  ValidateStatusRecord(in);
  {
    IoLock lock(io_lock);
    for (int i = 0; i < STATUS_SIZE; i++) {
      uint8_t m = MergeMask(i);
      status.data[i] = static_cast<uint8_t>((status.data[i] & ~m) | (in.data[i] & m));
    }
  }
  if (test_mode && reporting_off) ToggleReporting();
  ApplyAreaSettings(1);
  RedrawStatusPanel();
  return 1;
}

int UpgradeStatusRecord(StatusSTRUCT& r, int version) {
  if (version < 90) {
    RecordDefaults(r);
    return 1;
  }
  if (version < 200) {
    r.set_auto_lf(0);
    r.set_ir_unit(0);
    r.set_phone_baud(1);
    r.set_raw(12, 0x81);
    r.set_ir_baud_1200(1);
    r.set_out_method(0);
    r.set_show_icon_names(0);
  }
  if (version < 301) SetWordPredictionDefaults(r);
  if (version <= 320) r.set_icon_pred(1);
  if (version < 331) {
    for (int i = 72; i <= 103; i++) r.set_raw(i, 0);
    r.set_pict_pred(0);
    PutUserKeyToken(r.user_key2(), FUNC_SETUP_KEY);
  }
  if (version < 332) {
    r.set_page(TOOLBOX_PAGE);
    r.set_spell_page(0);
    r.set_beep_volume(5);
  }
  if (version < 333) r.set_power_down(1);
  // The upgraded record takes the current language's synthesizer kind; the
  // live record is not touched here.
  if (version <= 333) r.set_synth(LangSynthKind());
  return 1;
}

// ---------------------------------------------------------------------------
// SETTINGS MENU

namespace {

constexpr int TEXT_USE_SETTINGS = 174;
constexpr int TEXT_SAVE_SETTINGS = 175;
constexpr int TEXT_USING_SETTINGS = 176;
constexpr int TEXT_SAVED_SETTINGS = 177;
constexpr int TEXT_SETTINGS_MENU = 178;
constexpr int TEXT_CONFIRM_USE = 179;
constexpr int TEXT_CONFIRM_SAVE = 180;
constexpr int TEXT_OK = 537;
constexpr int TEXT_CANCEL = 538;
constexpr int TEXT_HELP = 914;
constexpr int SETTINGS_HELP_TOPIC = 1005;
constexpr int SLOT_KEY_TYPE = 9;
constexpr int BOX_YESNO_SET = 2;
constexpr int BOX_YES = 6;

// The slot of a slot item: rows 0..2 are slots 1..3.
int SlotOfKey(int key) { return ((key >> 4) & 0x0F) + 1; }

void FormatSlotText(char* buf, size_t size, int text, int slot) {
  std::snprintf(buf, size, prompts[text], slot);
}

void DrawSlotItem(int key, int text) {
  char buf[64];
  FormatSlotText(buf, sizeof buf, text, SlotOfKey(key));
  DrawKeyText(key, SLOT_KEY_TYPE, buf, 1, 255, 0);
}

int SaveSlotItem(int event, int key) {
  int slot = SlotOfKey(key);
  if (event == MI_DRAW) {
    DrawSlotItem(key, TEXT_SAVE_SETTINGS);
    return 1;
  }
  StatusSTRUCT* dest = SettingsSlot(slot);
  if (!dest) return 0;
  char buf[160];
  FormatSlotText(buf, sizeof buf, TEXT_CONFIRM_SAVE, slot);
  if (ShowMessageBox(BOX_YESNO_SET, buf) != BOX_YES) return 0;
  const StatusSTRUCT was = *dest;
  {
    IoLock lock(io_lock);
    *dest = status;
  }
  // Written at once: what the line says is saved is on disk.
  ClearWriteFailures();
  if (!SaveSettingsSlot(slot)) {
    const int error = errno;
    {
      IoLock lock(io_lock);
      *dest = was;
    }
    ErrorBeep(0);
    std::snprintf(buf, sizeof buf, " The current settings were not saved under #%d.", slot);
    // A status file that could not be read is named as one (the slots were not written over).
    if (WriteFailureCount())
      ShowMessageBox(MSGBOX_OK, WriteFailureText(buf).c_str());
    else
      TellWriteFailure(DbFileName(("STATUS." + std::to_string(user_area)).c_str()), error, buf);
    RedrawMenu();
    return 0;
  }
  FormatSlotText(buf, sizeof buf, TEXT_SAVED_SETTINGS, slot);
  SetLcdLine(0, 0, buf, 0, 1, 0);
  return 1;
}

int UseSlotItem(int event, int key) {
  int slot = SlotOfKey(key);
  if (event == MI_DRAW) {
    DrawSlotItem(key, TEXT_USE_SETTINGS);
    return 1;
  }
  StatusSTRUCT* src = SettingsSlot(slot);
  if (!src) return 0;
  if (!ConfirmUseSettings(slot, 1)) return 0;
  return ApplyStatusRecord(*src);
}

}  // namespace

const MenuItemSTRUCT settings_menu_items[SETTINGS_MENU_ITEMS] = {
    {SaveSlotItem, -1, 1, 0x00, SLOT_KEY_TYPE, TEXT_SAVE_SETTINGS, -1, 0, 0},
    {SaveSlotItem, -1, 1, 0x10, SLOT_KEY_TYPE, TEXT_SAVE_SETTINGS, -1, 0, 0},
    {SaveSlotItem, -1, 1, 0x20, SLOT_KEY_TYPE, TEXT_SAVE_SETTINGS, -1, 0, 0},
    {UseSlotItem, -1, 1, 0x03, SLOT_KEY_TYPE, TEXT_USE_SETTINGS, -1, 0, 0},
    {UseSlotItem, -1, 1, 0x13, SLOT_KEY_TYPE, TEXT_USE_SETTINGS, -1, 0, 0},
    {UseSlotItem, -1, 1, 0x23, SLOT_KEY_TYPE, TEXT_USE_SETTINGS, -1, 0, 0},
    {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, -1, 0, 0},
    {CancelItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0},
    {OkItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, -1, 0, 0},
};
const MenuSTRUCT settings_menu = {SETTINGS_HELP_TOPIC, settings_menu_items};

void RunSettingsMenu() {
  SetLcdCursor(0);
  SetLcdLine(0, 0, prompts[TEXT_SETTINGS_MENU], 0, 1, 0);
  RunMenu(&settings_menu, SETTINGS_MENU_ITEMS, 1, 1);
}

int ConfirmUseSettings(int slot, int announce) {
  char buf[160];
  FormatSlotText(buf, sizeof buf, TEXT_CONFIRM_USE, slot);
  if (ShowMessageBox(BOX_YESNO_SET, buf) != BOX_YES) return 0;
  if (announce) {
    FormatSlotText(buf, sizeof buf, TEXT_USING_SETTINGS, slot);
    if (menu_running)
      SetLcdLine(0, 0, buf, 0, 1, 0);
    else
      ShowMessage(0, buf, 0);
  }
  return 1;
}
