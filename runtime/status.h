// The status record: every device setting of a user area in one 128-byte
// record (layout, input mode, volumes, feedback, selection technique and
// timings, voices, serial output, word prediction, clock, user keys, current
// page and activity), its factory defaults, merging a stored copy into the live
// record, upgrading copies written by older versions, and the SETTINGS MENU
// with its three saved slots.
#pragma once

#include <cstdint>

#include "menus/menu.h"

enum {
  STATUS_SIZE = 128,
  STATUS_MAGIC = 0xA5,
  NUM_SETTINGS_SLOTS = 3,
  TOOLBOX_PAGE = 3,
};

// Values of status.technique.
enum { TECH_KEYBOARD = 0, TECH_1SWITCH = 1, TECH_2SWITCH = 2, TECH_HEADPNTG = 3, TECH_JOYSTICK = 4 };

// Field accessors over the record's bytes: NAME() reads the field, set_NAME(v)
// writes it (v is cut to the field's width; other bits stay as they were).
#define STATUS_BITS(name, byte, shift, width)                            \
  int name() const { return GetBits(byte, shift, width); }               \
  void set_##name(int v) { PutBits(byte, shift, width, v); }
// The same on the little-endian 16-bit word at byte, byte + 1.
#define STATUS_WORD_BITS(name, byte, shift, width)                       \
  int name() const { return (Word(byte) >> (shift)) & ((1 << (width)) - 1); } \
  void set_##name(int v) { PutWordBits(byte, shift, width, v); }

// The record. Multi-byte fields are little-endian; bit 0 is the least
// significant bit. Copying the struct copies the 128 bytes.
struct StatusSTRUCT {
  uint8_t data[STATUS_SIZE];

  uint8_t raw(int i) const { return data[i]; }
  void set_raw(int i, int v) { data[i] = static_cast<uint8_t>(v); }
  uint8_t* bytes() { return data; }
  const uint8_t* bytes() const { return data; }

  int GetBits(int byte, int shift, int width) const {
    return (data[byte] >> shift) & ((1 << width) - 1);
  }
  void PutBits(int byte, int shift, int width, int v) {
    int mask = ((1 << width) - 1) << shift;
    data[byte] = static_cast<uint8_t>((data[byte] & ~mask) | ((v << shift) & mask));
  }
  int Word(int byte) const { return data[byte] | (data[byte + 1] << 8); }
  void SetWord(int byte, int v) {
    data[byte] = static_cast<uint8_t>(v & 0xFF);
    data[byte + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  void PutWordBits(int byte, int shift, int width, int v) {
    int mask = ((1 << width) - 1) << shift;
    SetWord(byte, (Word(byte) & ~mask) | ((v << shift) & mask));
  }

  STATUS_BITS(magic, 0, 0, 8)
  int prefix_icon(int i) const { return data[2 + i]; }          // i = 0, 1
  void set_prefix_icon(int i, int v) { data[2 + i] = static_cast<uint8_t>(v); }
  STATUS_WORD_BITS(act_id, 4, 0, 12)
  STATUS_WORD_BITS(act_frame, 4, 12, 4)
  STATUS_BITS(ear_volume, 7, 0, 8)
  STATUS_BITS(volume, 8, 0, 8)
  STATUS_BITS(locations, 10, 0, 3)
  STATUS_BITS(keep_icons, 10, 3, 2)
  STATUS_BITS(speech_on, 10, 6, 1)
  STATUS_BITS(sp_com, 11, 1, 2)
  STATUS_BITS(caps_lock, 11, 4, 1)
  STATUS_BITS(ir_unit, 11, 5, 2)
  STATUS_BITS(phone_baud, 11, 7, 1)
  STATUS_BITS(phone_unit, 12, 4, 2)
  STATUS_BITS(irr_unit, 12, 6, 1)
  STATUS_BITS(irr_packet, 12, 7, 1)
  // One byte per key column c (0..15), bit r set: the key at row r is shown.
  int key_shown(int col) const { return data[13 + col]; }
  void set_key_shown(int col, int v) { data[13 + col] = static_cast<uint8_t>(v); }
  STATUS_BITS(activation_beep, 29, 0, 1)
  STATUS_BITS(scan_beep, 29, 1, 1)
  STATUS_BITS(auto_repeat, 29, 3, 5)
  STATUS_BITS(get_activity, 30, 0, 1)
  STATUS_BITS(spell_one_word, 30, 1, 1)
  STATUS_BITS(small_text, 30, 2, 1)
  STATUS_BITS(system_lock, 30, 4, 1)
  STATUS_BITS(show_icon_names, 31, 0, 1)
  STATUS_BITS(no_raspberries, 31, 4, 1)
  STATUS_BITS(label_top, 31, 5, 1)
  STATUS_BITS(external_speaker, 31, 6, 1)
  STATUS_BITS(use_earphone, 31, 7, 1)
  STATUS_BITS(embellished_icons, 32, 3, 1)
  STATUS_BITS(label_bottom, 32, 4, 1)
  STATUS_BITS(qwerty_spell, 32, 5, 1)
  STATUS_BITS(act_temporary, 32, 6, 1)
  STATUS_BITS(dynamic_activities, 32, 7, 1)
  STATUS_BITS(technique, 33, 0, 4)
  STATUS_BITS(rescans, 33, 4, 4)
  STATUS_BITS(hp_accept_time, 34, 0, 5)
  STATUS_BITS(scan_type, 34, 5, 2)
  STATUS_BITS(manual_select, 34, 7, 1)
  STATUS_BITS(scan_speed, 35, 0, 5)
  STATUS_BITS(activation_delay, 35, 5, 1)
  STATUS_BITS(highlight_keys, 35, 6, 1)
  STATUS_BITS(quarter_scan, 35, 7, 1)
  STATUS_BITS(accept_time, 36, 0, 5)
  STATUS_BITS(scan_mode1, 36, 5, 1)
  STATUS_BITS(predictive_select, 36, 7, 1)
  STATUS_BITS(averaging, 37, 0, 5)
  STATUS_BITS(auto_restart, 37, 5, 1)
  STATUS_BITS(on_release, 37, 6, 1)
  STATUS_BITS(screen_switch, 37, 7, 1)
  STATUS_BITS(pointer_color, 38, 0, 3)
  STATUS_BITS(h_adjust, 38, 3, 5)
  STATUS_BITS(v_adjust, 39, 0, 5)
  STATUS_BITS(scan_direction, 39, 5, 2)
  STATUS_BITS(scan_act_row, 39, 7, 1)
  STATUS_BITS(release_time, 40, 0, 5)
  STATUS_BITS(no_scan_text, 40, 5, 1)
  STATUS_BITS(overlay_scan_pattern, 40, 6, 2)
  STATUS_BITS(internal_tracker, 41, 0, 2)
  STATUS_WORD_BITS(main_voice, 42, 0, 16)
  STATUS_WORD_BITS(prompt_voice, 44, 0, 16)
  STATUS_BITS(baud, 46, 0, 4)
  STATUS_BITS(output_on, 46, 4, 1)
  STATUS_BITS(output_delayed, 46, 5, 1)
  STATUS_BITS(char_pacing, 46, 6, 1)
  STATUS_BITS(auto_lf, 46, 7, 1)
  STATUS_BITS(ir_baud_1200, 47, 0, 1)
  STATUS_BITS(out_method, 47, 1, 2)
  STATUS_BITS(xfr_baud, 48, 0, 4)
  STATUS_BITS(aud_prompts, 48, 4, 1)
  STATUS_BITS(prompt_by_label, 48, 5, 1)
  STATUS_BITS(wp_on, 49, 0, 1)
  STATUS_BITS(wp_recent, 49, 1, 4)
  STATUS_BITS(wp_large, 49, 5, 1)
  STATUS_BITS(wp_highlight, 50, 0, 8)
  STATUS_BITS(wp_text, 51, 0, 8)
  // The serial delete command: NUL-terminated, at most 19 characters.
  char* wp_delete_cmd() { return reinterpret_cast<char*>(data + 52); }
  const char* wp_delete_cmd() const { return reinterpret_cast<const char*>(data + 52); }
  STATUS_BITS(clock_12h, 104, 0, 1)
  STATUS_BITS(date_dmy, 104, 1, 1)
  STATUS_BITS(synth, 104, 4, 4)
  // The user keys' function tokens, 5 bytes each (key 210 and key 209).
  uint8_t* user_key2() { return data + 105; }
  const uint8_t* user_key2() const { return data + 105; }
  STATUS_BITS(highlight_color, 110, 0, 8)
  uint8_t* user_key1() { return data + 111; }
  const uint8_t* user_key1() const { return data + 111; }
  STATUS_BITS(icon_pred, 116, 0, 2)
  STATUS_BITS(pict_pred, 116, 2, 2)
  STATUS_BITS(power_down, 116, 4, 2)
  STATUS_BITS(gesture_wake, 117, 0, 1)
  STATUS_BITS(gesture_delay, 117, 1, 5)
  STATUS_BITS(gesture_horizontal, 117, 6, 1)
  STATUS_BITS(gesture_reps, 118, 0, 3)
  STATUS_BITS(gesture_distance, 118, 3, 5)
  int page() const { return static_cast<int16_t>(Word(119)); }
  void set_page(int v) { SetWord(119, v); }
  int spell_page() const { return static_cast<int16_t>(Word(121)); }
  void set_spell_page(int v) { SetWord(121, v); }
  STATUS_WORD_BITS(act_template, 123, 0, 12)
  STATUS_WORD_BITS(beep_volume, 123, 12, 4)
};
static_assert(sizeof(StatusSTRUCT) == STATUS_SIZE, "the status record is 128 bytes");

#undef STATUS_BITS
#undef STATUS_WORD_BITS

// The live record, the three saved slots (stored with it in the status file, in
// this order) and the copy a settings menu restores on Cancel.
extern StatusSTRUCT status;
extern StatusSTRUCT settings1, settings2, settings3;
extern StatusSTRUCT status_backup;

// settings1..settings3 for slot 1..3; nullptr (reported) for another slot.
StatusSTRUCT* SettingsSlot(int slot);

// Puts status to the factory defaults and copies it into the three slots; with
// redraw, redraws the status panel.
void SetFactoryDefaults(int redraw);
// The factory defaults applied to a record being converted: page 3, highlight
// keys and user keys kept, voices from the current language's table.
void RecordDefaults(StatusSTRUCT& record);
// The default voices for a synthesizer kind and language.
void GetDefaultVoices(int kind, int lang, int& main_voice, int& prompt_voice);
// Brings the fields of a record from outside (a transfer file, the status file)
// into range: table indexes beyond their tables, volumes, an unknown technique,
// scan type, input mode or layout, averaging, recent words, page and activity
// numbers, user keys that hold no token, and an unterminated delete command.
// Returns the number of fields corrected (0: the record was sound).
int ValidateStatusRecord(StatusSTRUCT& record);
// Merges a stored record into status (the settings it carries; layout, input
// mode, shown keys and the like stay). Returns 1, or 0 when the record lacks the
// magic (error beep, nothing changed).
int ApplyStatusRecord(const StatusSTRUCT& record);
// Converts, in place, a record written by software version `version` (e.g. 333).
int UpgradeStatusRecord(StatusSTRUCT& record, int version);

// SETTINGS-MENU (function code 72).
void RunSettingsMenu();
// Asks before slot 1..3 is recalled; on YES with announce shows "Using #n
// Settings". Returns 1 yes, 0 no.
int ConfirmUseSettings(int slot, int announce);

// ---------------------------------------------------------------------------
// The SETTINGS MENU's items, in menu order.
enum { SETTINGS_MENU_ITEMS = 9 };
extern const MenuItemSTRUCT settings_menu_items[SETTINGS_MENU_ITEMS];
extern const MenuSTRUCT settings_menu;

