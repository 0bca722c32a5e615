// Voices: the main and prompt voice settings as the prefix that selects the
// voice in the engine, the user-defined voice of "VoiceDef<area>.txt", the
// SPEECH MENU, and the songs of SING with their chooser.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/textentry.h"
#include "menus/editor.h"
#include "menus/menu.h"
#include "platform/files.h"
#include "platform/tts.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "speech/songs.h"

// Turns the main and prompt voice settings into the engine text kept in voice_prefix, and runs the
// menus that change those settings or pick a song. A setting packs four indexes into 16 bits:
// voice in the low nibble, then rate, pitch and range. Menu handlers store the setting first and
// then call BuildVoicePrefix, which formats a standard voice or, for voice 9, goes through
// UserVoicePrefix, the definition file and ValidateVoiceDefinition. Two flags steer that path:
// reload_definition asks for the file to be read, and together with editing_definition it opens
// the editor first. Songs go out as ordinary spoken text.
char voice_prefix[VOICE_SLOTS][VOICE_PREFIX_SIZE];

namespace {

enum {
  // Both are voice indexes into kLetters: 8 gives 'k' and 9 gives 'v', the user-defined voice.
  VOICE_KIT = 8,
  VOICE_VAL = 9,
  DEF_MAX = VOICE_PREFIX_SIZE - 1,  // 151 characters of a definition
  TEXT_SONG_PROMPT = 434,
  TEXT_VOICE_TO_MODIFY = 437,
  TEXT_VOICE = 438,
  TEXT_AVERAGE_PITCH = 439,
  TEXT_SPEECH_RATE = 440,
  TEXT_PITCH_RANGE = 441,
  TEXT_SPEECH_MENU = 442,
  TEXT_SAVE_FAILED = 445,
  TEXT_INVALID_DEFINITION = 446,
  TEXT_FIRST_VOICE_NAME = 495,
  TEXT_MAIN_VOICE = 519,
  TEXT_PROMPT_VOICE = 520,
  TEXT_CANCEL = 538,
  TEXT_OK = 537,
  TEXT_HELP = 914,
  TEXT_UP = 470,
  TEXT_DOWN = 471,
  TEXT_NONE = 0,
  FUNC_DEF_OK = 45,
  SPEECH_MENU_HELP = 1018,
  SONG_MENU_HELP = 1016,
};

const char kLetters[] = "phfdbuwrkv";
// The three tables hold ten entries each because Field yields 0 to 9; a shorter table would be
// read past its end.
const int kRates[] = {125, 150, 175, 200, 225, 250, 275, 300, 350, 375};
const int kPitches[] = {60, 90, 120, 150, 180, 210, 240, 270, 300, 330};
const int kRanges[] = {0, 20, 40, 70, 100, 130, 160, 190, 220, 250};
// One whole setting per voice; the low nibble of each entry equals its own index, so storing
// kDefaults[n] also selects voice n. 0x4220 reads as voice 0, rate 175, pitch 120, range 100.
const uint16_t kDefaults[] = {0x4220, 0x3121, 0x4322, 0x5223, 0x5524, 0x5635, 0x6526, 0x3127, 0x8828, 0x4229};

int reload_definition = 1;  // the user voice is read from its file at the next build
int editing_definition = 0;
int chosen_slot = 0;        // the SPEECH MENU's slot

int Setting(int slot) { return slot == 1 ? status.prompt_voice() : status.main_voice(); }
void SetSetting(int slot, int v) {
  if (slot == 1) status.set_prompt_voice(static_cast<uint16_t>(v));
  else status.set_main_voice(static_cast<uint16_t>(v));
}
// Nibbles 10 to 15 count as 0, so a damaged setting still gives a valid table index.
int Field(int v, int shift) {
  int f = (v >> shift) & 15;
  return f > 9 ? 0 : f;
}

// Setting 0x4220 with voice 0 gives "[:np :rate 175 :dv ap 120 pr 100]".
void StandardPrefix(int slot, int voice, int v) {
  std::snprintf(voice_prefix[slot], VOICE_PREFIX_SIZE, "[:n%c :rate %d :dv ap %d pr %d]", kLetters[voice],
                kRates[Field(v, 4)], kPitches[Field(v, 8)], kRanges[Field(v, 12)]);
}

// Inserts what at position at of text (a DEF_MAX + 1 buffer); false when the
// text would pass DEF_MAX characters.
bool Insert(char* text, size_t at, const char* what) {
  size_t len = std::strlen(text), n = std::strlen(what);
  if (len + n > DEF_MAX) return false;
  // The count includes the terminating NUL, so the text stays terminated after the shift.
  std::memmove(text + at + n, text + at, len - at + 1);
  std::memcpy(text + at, what, n);
  return true;
}

bool StartsWith(const char* s, const char* p) { return std::strncmp(s, p, std::strlen(p)) == 0; }

// The definition file of the current user area: "" when missing.
std::string DefinitionFileName() { return "VoiceDef" + std::to_string(user_area) + ".txt"; }

bool ReadDefinition(char* text) {
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(DefinitionFileName(), bytes)) return false;
  // Bytes beyond 151 are dropped, which leaves room for the NUL in the caller's VOICE_PREFIX_SIZE
  // buffer.
  size_t n = std::min<size_t>(bytes.size(), DEF_MAX);
  std::memcpy(text, bytes.data(), n);
  text[n] = 0;
  text[std::strlen(text)] = 0;  // a NUL in the file ends the text
  return true;
}

void ShowMenuLines(const char* first, const char* second) {
  SetLcdLine(0, -1, first, 0, 1, 0);
  if (second && *second) SetLcdLine(1, -1, second, 0, 0, 0);
}

// The user-defined voice of slot (setting v).
void UserVoicePrefix(int slot, int v) {
  if (editing_definition && reload_definition) {
    // The editor returns 1 when it saved a definition, which keeps the reload pending so the new
    // file is read below; 0 ends the build at the next check.
    reload_definition = EditVoiceDefinition(slot);
    // The menu is redrawn only when one is current.
    if (crnt_menu) {
      RedrawMenu();
      ShowMenuLines(prompts[TEXT_SPEECH_MENU], "Choose voice, then modify settings");
    }
  }
  if (!reload_definition) return;  // the prefix read last time stays
  reload_definition = 0;
  char text[VOICE_PREFIX_SIZE];
  // Without a file the voice is still selected, as 'v' with the rate, pitch and range of the
  // setting.
  if (!ReadDefinition(text)) return StandardPrefix(slot, VOICE_VAL, v);
  // Whatever follows the last bracket, such as a line end, would fail validation, so it is cut
  // first.
  if (char* last = std::strrchr(text, ']')) last[1] = 0;
  bool ok = ValidateVoiceDefinition(text, slot) == 1;
  if (ok) {
    if (char* dv = std::strstr(text, ":dv ")) {
      // Points at the blank after ":dv", so the added text brings its own leading blank. With
      // setting 0x4229, ":dv hs 90" becomes ":dv ap 120 hs 90" and then ":dv pr 100 ap 120 hs 90".
      // Values already in the file win over the setting.
      size_t at = static_cast<size_t>(dv - text) + 3;
      char add[16];
      if (!std::strstr(text, " ap ")) {
        std::snprintf(add, sizeof add, " ap %d", kPitches[Field(v, 8)]);
        ok = Insert(text, at, add);
      }
      if (ok && !std::strstr(text, " pr ")) {
        std::snprintf(add, sizeof add, " pr %d", kRanges[Field(v, 12)]);
        ok = Insert(text, at, add);
      }
    }
  }
  if (!ok) {  // a damaged file is not handed to the engine
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_INVALID_DEFINITION]);
    return StandardPrefix(slot, VOICE_VAL, v);
  }
  size_t len = std::strlen(text);
  // A definition without a closing "save ]" is itself the prefix and goes in front of the speech.
  // One that ends in it is spoken once below, and the prefix then only names the stored voice. The
  // length test keeps the pointer inside the text.
  if (len < 6 || std::strcmp(text + len - 6, "save ]") != 0) {
    std::snprintf(voice_prefix[slot], VOICE_PREFIX_SIZE, "%s", text);
    return;
  }
  int rate = kRates[Field(v, 4)];
  // The rate is lifted out of the definition, since the short prefix has to carry it. "[:np :rate
  // 200 :dv hs 90 save ]" becomes "[:np :dv hs 90 save ]" with rate 200; without a ":rate " the
  // setting's rate is used.
  if (char* r = std::strstr(text, ":rate ")) {
    char* e = r + 6;
    rate = std::atoi(e);
    while (*e >= '0' && *e <= '9') e++;
    while (*e == ' ') e++;
    std::memmove(r, e, std::strlen(e) + 1);
  }
  if (plat::TtsSpeak(speech_engine, text, 1) == 0) {
    std::snprintf(voice_prefix[slot], VOICE_PREFIX_SIZE, "[:nv :rate %d]", rate);
  } else {  // the engine refused it: PAUL at the chosen rate
    // Only the voice nibble is cleared: 0x4229 becomes 0x4220, so rate, pitch and range survive.
    // The changed setting is read back for the prefix.
    SetSetting(slot, (v & 0xFFF0) | 0);
    StandardPrefix(slot, 0, Setting(slot));
  }
}

// ---------------------------------------------------------------------------
// The SPEECH MENU.

int SpeechOkItem(int event, int key) { return OkItem(event, key); }

int SlotItem(int event, int key) {
  if (event == MI_SELECT || event == MI_ALTERNATE) {
    chosen_slot = event == MI_SELECT ? 0 : 1;
    // Items 1 to 4 show values of the chosen slot, so they are drawn again after a switch.
    for (int i = 1; i < 5 && i < menuitems; i++) crnt_menu->items[i].handler(MI_DRAW, crnt_menu->items[i].key);
  }
  DrawMenuValue(key, prompts[chosen_slot ? TEXT_PROMPT_VOICE : TEXT_MAIN_VOICE]);
  return 1;
}

int VoiceItem(int event, int key) {
  int v = Setting(chosen_slot);
  int voice = Field(v, 0);
  if (event == MI_SELECT || event == MI_ALTERNATE) {
    StopSpeech();
    // Stepping up reaches the user voice only when the menu was opened for editing; otherwise it
    // stops at KIT.
    int top = editing_definition ? VOICE_VAL : VOICE_KIT;
    int next = event == MI_SELECT ? std::min(voice + 1, top) : std::max(voice - 1, 0);
    if (voice == VOICE_VAL && event == MI_ALTERNATE && !editing_definition) next = VOICE_VAL;
    // A new voice brings its own rate, pitch and range, so earlier adjustments of this slot are
    // replaced.
    SetSetting(chosen_slot, kDefaults[next]);
    // Must come before the build: UserVoicePrefix leaves the prefix alone unless a reload is
    // pending.
    if (next == VOICE_VAL) reload_definition = 1;
    BuildVoicePrefix(chosen_slot);
    for (int i = 2; i < 5 && i < menuitems; i++) crnt_menu->items[i].handler(MI_DRAW, crnt_menu->items[i].key);
    voice = next;
  } else if (!reload_definition) {
    BuildVoicePrefix(chosen_slot);
  }
  DrawMenuValue(key, prompts[TEXT_FIRST_VOICE_NAME + voice]);
  return 1;
}

// Pitch (shift 8), rate (4) and range (12): an index 0..9.
int IndexItem(int event, int key, int shift) {
  int v = Setting(chosen_slot);
  int index = Field(v, shift);
  if (event == MI_SELECT || event == MI_ALTERNATE) {
    StopSpeech();
    int next = event == MI_SELECT ? std::min(index + 1, 9) : std::max(index - 1, 0);
    if (next != index) {
      // Clears the one nibble and puts the new index in it: raising the pitch of 0x4220 gives
      // 0x4320.
      SetSetting(chosen_slot, (v & ~(15 << shift)) | next << shift);
      BuildVoicePrefix(chosen_slot);
      index = next;
    }
  }
  char text[4];
  std::snprintf(text, sizeof text, "%d", index);
  DrawMenuValue(key, text);
  return 1;
}
int PitchItem(int event, int key) { return IndexItem(event, key, 8); }
int RateItem(int event, int key) { return IndexItem(event, key, 4); }
int RangeItem(int event, int key) { return IndexItem(event, key, 12); }

// Order matters: SlotItem redraws entries 1 to 4 and VoiceItem entries 2 to 4 by position.
MenuItemSTRUCT speech_menu_items[] = {
    {SlotItem, TEXT_VOICE_TO_MODIFY, 2, 0x03, SM_MENU_KEY, TEXT_PROMPT_VOICE, TEXT_MAIN_VOICE, 0, 0},
    {VoiceItem, TEXT_VOICE, 2, 0x10, SM_MENU_KEY, TEXT_DOWN, TEXT_UP, 0, 0},
    {PitchItem, TEXT_AVERAGE_PITCH, 2, 0x20, SM_MENU_KEY, TEXT_DOWN, TEXT_UP, 0, 0},
    {RateItem, TEXT_SPEECH_RATE, 2, 0x30, SM_MENU_KEY, TEXT_DOWN, TEXT_UP, 0, 0},
    {RangeItem, TEXT_PITCH_RANGE, 2, 0x40, SM_MENU_KEY, TEXT_DOWN, TEXT_UP, 0, 0},
    {SpeechOkItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, -1, 0, 0},
    {CancelItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0},
    {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, -1, 0, 0},
};
const MenuSTRUCT speech_menu = {SPEECH_MENU_HELP, speech_menu_items};

// ---------------------------------------------------------------------------
// The song chooser.

int song_choice = -1;

int SongKey(int event, int key) {
  // Undoes the layout of SongItems: the high nibble is the row, and the low nibble is the column,
  // three columns per song. Key 0x23 gives 3 / 3 + 2 * 3 = 7.
  int index = (key & 15) / 3 + (key >> 4) * 3;
  if (index < 0 || index >= SING_SONGS) return 1;
  if (event == MI_DRAW) DrawKeyText(key, 9, songs[index].title, 1, COLOR_WHITE, 0);
  if (event == MI_SELECT) {
    song_choice = index;
    menu_running = 0;
  }
  return 1;
}

int SongCancel(int event, int) {
  if (event == MI_SELECT) {
    song_choice = -1;
    menu_running = 0;
  }
  return 1;
}

// Lays the songs out three to a row at columns 0, 3 and 6, so song 7 gets key 0x23. SongKey
// computes the index back from the key, so the two formulas must change together.
constexpr std::array<MenuItemSTRUCT, SING_SONGS + 2> SongItems() {
  std::array<MenuItemSTRUCT, SING_SONGS + 2> items{};
  for (int i = 0; i < SING_SONGS; i++) {
    uint8_t key = static_cast<uint8_t>((i / 3) << 4 | (i % 3) * 3);
    items[static_cast<size_t>(i)] = {SongKey, -1, 1, key, 9, TEXT_NONE, 0, 0, 0};
  }
  items[SING_SONGS] = {HelpItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_HELP, 0, 0, 0};
  items[SING_SONGS + 1] = {SongCancel, -1, 1, 0x48, SM_MENU_KEY, TEXT_CANCEL, 0, 0, 0};
  return items;
}
constexpr std::array<MenuItemSTRUCT, SING_SONGS + 2> kSongItems = SongItems();
const MenuSTRUCT song_menu = {SONG_MENU_HELP, kSongItems.data()};

}  // namespace

// ---------------------------------------------------------------------------

void BuildVoicePrefix(int slot) {
  if (slot < 0 || slot >= VOICE_SLOTS) return;
  if (slot > 1) return;  // no setting feeds slots 2 and 3
  if (status.synth() == 1) return;
  int v = Setting(slot);
  int voice = Field(v, 0);
  if (status.synth() == 2) {
    std::snprintf(voice_prefix[slot], VOICE_PREFIX_SIZE, "&&s%d&&t%d&&v7", voice + 1, Field(v, 4) + 1);
    return;
  }
  if (voice == VOICE_VAL) return UserVoicePrefix(slot, v);
  StandardPrefix(slot, voice, v);
}

// Changes the settings only; voice_prefix follows when BuildVoicePrefix is next called for each
// slot.
int SetDefaultVoiceSettings() {
  status.set_main_voice(0x4220);
  status.set_prompt_voice(0x3121);
  return 1;
}

void ReloadUserVoice() { reload_definition = 1; }

// Walks the text once and returns 0 at the first thing it does not know. With rate index 2 in the
// slot's setting, "[:np :ra :dv hs 90 save ]" passes and becomes "[:np :rate 175 :dv hs 90 save
// ]". An insertion that would pass 151 characters also fails. Empty text passes, so
// EditVoiceDefinition turns it away itself.
int ValidateVoiceDefinition(char* text, int slot) {
  if (!text) return 0;
  // Brackets alternate, read from the end.
  bool inside = false;
  for (size_t i = std::strlen(text); i-- > 0;) {
    if (text[i] == ']') {
      if (inside) return 0;
      inside = true;
    } else if (text[i] == '[') {
      if (!inside) return 0;
      inside = false;
    }
  }
  // The blank at the end of each name is part of the match, so "[:np ]" is accepted and "[:np]" is
  // not.
  static const char* const kNames[] = {":name PAUL ", ":name HARRY ", ":name DENNIS ", ":name FRANK ", ":name BETTY ",
                                       ":name URSULA ", ":name WENDY ", ":name RITA ", ":name KIT ", ":np ",
                                       ":nh ", ":nd ", ":nf ", ":nb ", ":nu ", ":nw ", ":nr ", ":nk "};
  // Each entry is two letters and a blank; the lookup below searches for all three characters, so
  // it can match whole entries only.
  static const char kParams[] = "ap as b4 b5 bf br f4 f5 g1 g2 g3 g4 g5 gf gh gn gv hr hs la lx nf pr qu ri sm sr sx ";
  int rate = kRates[Field(Setting(slot), 4)];
  size_t i = 0;
  while (text[i]) {
    char c = text[i];
    if (c == '[' || c == ']' || c == ' ') {
      i++;
      continue;
    }
    if (c != ':') return 0;
    const char* at = text + i;
    bool named = false;
    for (const char* n : kNames) {
      if (StartsWith(at, n)) {
        i += std::strlen(n);
        named = true;
        break;
      }
    }
    if (named) {
      while (text[i] == ' ') i++;
      // After a voice name only another command or the closing bracket may follow.
      if (text[i] != ':' && text[i] != ']') return 0;
      continue;
    }
    if (StartsWith(at, ":ra ")) {
      // Turns ":ra " into ":rate " in place, so the next test handles both spellings.
      if (!Insert(text, i + 3, "te")) return 0;
    }
    if (StartsWith(text + i, ":rate ")) {
      i += 6;
      // No number was given, so the slot's own rate is filled in with the blank that the check
      // below requires.
      if (text[i] == ']' || text[i] == ':') {
        char add[8];
        std::snprintf(add, sizeof add, "%d ", rate);
        if (!Insert(text, i, add)) return 0;
      }
      size_t d = 0;
      int value = 0;
      // Four digits are already too many: a longer run is not read on.
      while (d < 4 && text[i + d] >= '0' && text[i + d] <= '9') value = value * 10 + (text[i + d++] - '0');
      // Accepts two or three digits from 75 to 600, followed by a blank.
      if (d < 2 || d > 3 || text[i + d] != ' ' || value < 75 || value > 600) return 0;
      i += d + 1;
      continue;
    }
    if (StartsWith(at, ":dv ")) {
      i += 4;
      for (;;) {
        while (text[i] == ' ') i++;
        if (!text[i] || text[i] == ':' || text[i] == ']') break;
        if (StartsWith(text + i, "save ]")) {
          // "save ]" closes the definition: the rest is cut off unread, which leaves the ending
          // that UserVoicePrefix compares against.
          text[i + 6] = 0;
          return 1;
        }
        char name[4] = {text[i], text[i] ? text[i + 1] : '\0', ' ', 0};
        if (!text[i + 1] || text[i + 2] != ' ' || !std::strstr(kParams, name)) return 0;
        bool sx = name[0] == 's' && name[1] == 'x';
        i += 3;
        // Takes the parameter's value, blanks included, up to the next name; for sx the only
        // digits accepted are 0 and 1.
        while (text[i] == ' ' || (text[i] >= '0' && text[i] <= '9')) {
          if (sx && text[i] != ' ' && text[i] != '0' && text[i] != '1') return 0;
          i++;
        }
      }
      continue;
    }
    return 0;
  }
  return 1;
}

// Starts from the stored definition, or from empty text without a file, and asks again until the
// text is valid. Cancelling, emptying the text or a failed write returns 0 and saves nothing.
int EditVoiceDefinition(int slot) {
  char text[VOICE_PREFIX_SIZE] = "";
  ReadDefinition(text);
  for (;;) {
    int length = static_cast<int>(std::strlen(text));
    if (!EditText(DEF_MAX, text, &length, FUNC_DEF_OK, "Enter a valid DECtalk :dv command.", nullptr, 0)) return 0;
    text[length] = 0;
    if (!text[0]) return 0;
    char checked[VOICE_PREFIX_SIZE];
    // Validation may rewrite or cut its text, so it works on a copy: the user gets the typed text
    // back after an error, and the file gets the corrected one.
    std::memcpy(checked, text, sizeof checked);
    if (ValidateVoiceDefinition(checked, slot)) {
      if (plat::WriteFileAtomic(DefinitionFileName(), checked, std::strlen(checked))) return 1;
      ShowMessageBox(MSGBOX_OK, prompts[TEXT_SAVE_FAILED]);
      return 0;
    }
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_INVALID_DEFINITION]);
  }
}

int SpeechMenu() {
  ShowMenuLines(prompts[TEXT_SPEECH_MENU], "Choose voice, then modify settings");
  editing_definition = 0;
  // Opening the menu with both modifiers pending turns on editing of the user voice; the modifiers
  // are used up by it.
  if (ctrl_pending && shift_pending) {
    ctrl_pending = shift_pending = 0;
    RedrawModifierLamps();
    editing_definition = 1;
  }
  chosen_slot = 0;
  RunMenu(&speech_menu, static_cast<int>(sizeof speech_menu_items / sizeof speech_menu_items[0]), 1, 1);
  // Reset before the builds below, which could otherwise open the editor after the menu has
  // closed.
  editing_definition = 0;
  // Cancel puts the settings back: the prefixes follow them.
  BuildVoicePrefix(0);
  BuildVoicePrefix(1);
  return 1;
}

int Sing() {
  int number = func_args[0];
  if (number < SONG_FIRST || number >= static_cast<int>(SONG_FIRST) + static_cast<int>(SING_SONGS)) {
    ErrorBeep(0);
    return 0;
  }
  // With speech off nothing is queued, but the index is still returned.
  if (!status.speech_on()) return number - SONG_FIRST;
  SpeakString(songs[number - SONG_FIRST].text);
  FlushSpeechBuffer(1);
  return number - SONG_FIRST;
}

int ChooseSong() {
  ShowMenuLines(prompts[TEXT_SONG_PROMPT], nullptr);
  song_choice = -1;
  // The chooser can run on top of another menu. Its handlers clear menu_running, which would end
  // the outer menu too if the three values were not put back.
  const MenuSTRUCT* saved_menu = crnt_menu;
  int saved_items = menuitems, saved_running = menu_running;
  RunMenu(&song_menu, SING_SONGS + 2, 0, 1);
  crnt_menu = saved_menu;
  menuitems = saved_items;
  menu_running = saved_running;
  return song_choice;
}
