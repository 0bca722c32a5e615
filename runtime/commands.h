// The device's 152 function codes: their names, the class table shared by
// characters and codes, the token encoding inside stored messages, and the
// command executor that runs a code, hands it to its owner or hands it back.
#pragma once

#include <cstdint>

enum { N_FUNCTIONS = 152 };

// Function codes (the ones the device code refers to by name).
enum {
  FUNC_DICTIONARY_MENU = 2,
  FUNC_OUTPUT_MENU = 5,
  FUNC_SELECTION_TECHNIQUE_MENU = 7,
  FUNC_SPEECH_MENU = 10,
  FUNC_FEEDBACK_MENU = 11,
  FUNC_REVIEW_VOCAB_MENU = 12,
  FUNC_TRANSFER_MEMORY_MENU = 14,
  FUNC_SWAP_CORE_KEYS = 15,
  FUNC_ASSIGN_CORE_KEYS = 18,
  FUNC_SWAP_PAGE_KEYS = 19,
  FUNC_CHOOSE_OVERLAY_MENU = 20,
  FUNC_MAINT_MENU = 21,
  FUNC_HELP = 22,
  FUNC_SCAN_WORD_LIST = 23,
  FUNC_AUDITORY_PROMPT_MENU = 24,
  FUNC_WORD_PREDICT_MENU = 25,
  FUNC_WAIT_ANY_KEY = 28,
  FUNC_SING = 29,
  FUNC_ONLINE_MANUAL = 30,
  FUNC_EAR_VOLUME_DOWN = 33,
  FUNC_EAR_VOLUME_UP = 34,
  FUNC_SPEAKER_VOLUME_DOWN = 35,
  FUNC_SPEAKER_VOLUME_UP = 36,
  FUNC_AUDITORY_PROMPTS_ON = 37,
  FUNC_AUDITORY_PROMPTS_OFF = 38,
  FUNC_AUDITORY_PROMPTS_ON_OFF = 39,
  FUNC_SPEECH_ON = 40,
  FUNC_SPEECH_OFF = 41,
  FUNC_ACTIVITY_KEY = 42,
  FUNC_CHOOSE_ACTIVITY = 43,
  FUNC_MORE_ITEMS = 44,
  FUNC_OK = 45,
  FUNC_SET_PAGE = 46,
  FUNC_BACKLIGHT_UP = 47,
  FUNC_BACKLIGHT_DOWN = 48,
  FUNC_CREATE_PAGE = 49,
  FUNC_CHARACTER_WORD = 50,
  FUNC_CURSOR_UP = 51,
  FUNC_CURSOR_LEFT = 52,
  FUNC_CURSOR_RIGHT = 53,
  FUNC_CURSOR_DOWN = 54,
  FUNC_DELETE_CHARACTER = 55,
  FUNC_DELETE_WORD = 56,
  FUNC_DELETE_LAST_SELECTION = 57,
  FUNC_CLEAR_DISPLAY = 58,
  FUNC_MODIFY_PAGE = 59,
  FUNC_MODIFY_ACTIVITY = 60,
  FUNC_SET_PAGE_TEMPORARY = 61,
  FUNC_PAGE_MENU = 62,
  FUNC_PLURAL = 63,
  FUNC_IR_SETUP_MENU = 64,
  FUNC_IR = 65,
  FUNC_CREATE_ACTIVITY = 66,
  FUNC_SERIAL_ON = 67,
  FUNC_SERIAL_OFF = 68,
  FUNC_SERIAL_ON_OFF = 69,
  FUNC_BUILD_WORD_PREDICT = 70,
  FUNC_EDIT_CORE = 71,
  FUNC_SETTINGS_MENU = 72,
  FUNC_SETTINGS_1 = 73,
  FUNC_SETTINGS_2 = 74,
  FUNC_SETTINGS_3 = 75,
  FUNC_SWITCH_USER_AREA = 76,
  FUNC_DELETE_PAGE = 77,
  FUNC_SET_ACTIVITY = 78,
  FUNC_ERASE_CORE = 79,
  FUNC_SPEECH_ON_OFF = 80,
  FUNC_SPEAK_LAST_SELECTION = 81,
  FUNC_SPEAK_DISPLAY = 82,
  FUNC_SPEAK_SENTENCE = 83,
  FUNC_DYNAMIC_ACTIVITY_MENU = 84,
  FUNC_BEEP_ON = 85,
  FUNC_BEEP_OFF = 86,
  FUNC_BEEP_ON_OFF = 87,
  FUNC_ACTIVATE_KEY = 88,
  FUNC_SAVE_CHANGES = 89,
  FUNC_LESSON_PLAN = 90,
  FUNC_ASSIGN_ACTIVITY_KEYS = 91,
  FUNC_SPEAK_ALL = 93,
  FUNC_ICON_TUTOR = 94,
  FUNC_SPEAK_WORD = 95,
  FUNC_DISABLE_HEADPTR = 96,
  FUNC_CLOCK_MENU = 97,
  FUNC_SPEAK_TIME = 98,
  FUNC_SPEAK_DATE = 99,
  FUNC_SETUP_KEY = 101,
  FUNC_INSERT_TIME = 102,
  FUNC_INSERT_DATE = 103,
  FUNC_CANCEL = 112,
  FUNC_STORE_CORE = 114,
  FUNC_INSERT_TOOL = 115,
  FUNC_TEXT_MARKER = 116,
  FUNC_SPEECH_MARKER = 117,
  FUNC_TEXT_SPEECH_MARKER = 118,
  FUNC_SERIAL_MARKER = 120,
  FUNC_PRINT_NOTEBOOK = 122,
  FUNC_PROMPT_MARKER = 123,
  FUNC_NOTEBOOK_MENU = 124,
  FUNC_OPEN_NOTEBOOK = 125,
  FUNC_CLOSE_NOTEBOOK = 126,
  FUNC_SPEAK_NOTEBOOK = 127,
  FUNC_SAVE_NOTEBOOK = 128,
  FUNC_SPEAK_NEXT_SENTENCE = 129,
  FUNC_SHIFT = 130,
  FUNC_CTRL = 131,
  FUNC_GOTO_SPELL = 132,
  FUNC_GOTO_PICTOLEX = 133,
  FUNC_CAPS_LOCK = 137,
  FUNC_DELETE_ICON = 138,
  FUNC_SET_ACTIVITY_WIDE = 139,        // two argument bytes
  FUNC_SET_PAGE_WIDE = 140,            // two argument bytes
  FUNC_SET_PAGE_TEMPORARY_WIDE = 141,  // two argument bytes
  FUNC_ACTIVITY = 144,
  FUNC_POWER_OFF = 147,
  FUNC_CALL = 148,
  FUNC_GOTO_TOOLBOX = 149,
  FUNC_MP3_PLAYBACK = 150,
  FUNC_CALCULATOR = 151,
};

// The name of each code; a hyphen marks where a key label breaks its line,
// "UNKNOWN" a code with no function. Codes 51-54 are named by the device
// font's arrow glyphs.
extern const char* const func_names[N_FUNCTIONS];
// func_class bits, indexed by a byte read as a character or as a code.
enum {
  CLASS_BLANK = 0x01,   // 0, 32, 13 and the soft blank 176
  CLASS_ISFUNC = 0x02,  // a valid function code
  CLASS_TOKEN = 0x04,   // a token lead 252..255
  CLASS_PUNCT = 0x08,   // sentence punctuation: CR ! , . : ; ?
};
extern const uint8_t func_class[256];

// Device characters that stand for others (176, the soft blank, is CH_SOFT_BLANK).
enum {
  CH_LIT252 = 130,      // stands for the PC character 252
  CH_LIT176 = 131,      // stands for the PC character 176
  CH_NUL_OUT = 250,     // the device's NUL character, sent as byte 0
};

// A message token: lead byte TK_LEAD + n, the code (never 0), then n argument
// bytes (n = 0..3), none of them 0.
enum { TK_LEAD = 252, TK_LEAD_1ARG = 253, TK_LEAD_2ARGS = 254, TK_LEAD_3ARGS = 255 };
// The bytes of the token that starts with lead.
inline int TokenLength(uint8_t lead) { return (lead & 3) + 2; }

// Argument forms. Every decoder returns -1 for an argument byte of 0 (a token
// cut short or written wrongly); the value is not range-checked.
// Two bytes (number & 0x3F) + 1, (number >> 6) + 1.
int DecodeWideNumber(const uint8_t* args);
void EncodeWideNumber(int number, uint8_t* args);
// The page of SET-PAGE / SET-PAGE-TEMPORARY: the byte as stored for 46 and 61,
// the two-byte form for 140 and 141; -1 for another code.
int TokenPageNumber(int code, const uint8_t* args);
// The activity of SET-ACTIVITY: argument - 1 for 78, the two-byte form for
// 139; -1 for another code.
int TokenActivityId(int code, const uint8_t* args);
// SING: the index into the song table, the argument - 64.
int TokenSongIndex(const uint8_t* args);
// ACTIVATE-KEY: the key location, the argument - 1.
int TokenKeyLocation(const uint8_t* args);

// The ranges stored arguments are checked against before a command uses them:
// pages 1..3999, activities 0..3999, key locations row << 4 | column with rows
// 0..6 and columns 0..11, user areas 1..6.
int bValidPage(int page);
int bValidActivity(int id);
int bValidKeyLocation(int location);
int bValidUserArea(int area);

// Executor state: the token being run (set by the input decoder), the last
// code for the caller, and SETUP-KEY and WAIT-ANY-KEY while they wait.
extern int func_code;
extern uint8_t func_args[3];
extern int crnt_char;
extern int ret_func;
extern int setup_key_running;
extern int wait_any_key_active;  // the idle step then leaves switch events alone

// Whether a code is refused while the system lock is on: the lock, the mode is
// not COMM_MODE and the toolbox page is shown.
int bSystemLocked(int code);

// Runs func_code with func_args; interactive is 1 when a person chose it (key,
// message output) and 0 when another command calls it. Returns the code (HELP:
// the help viewer's result). For a code it does not run, ret_func holds it and
// the caller acts on it.
int ExecuteFunction(int interactive);
// GOTO-TOOLBOX: the toolbox page.
void GotoToolbox();
// WAIT-ANY-KEY: inside a message being output, speaks what came before and
// waits for a key or switch event, which is discarded.
void WaitAnyKey();
// SETUP-KEY: asks for a key and opens the editor of what it holds.
void SetupKey();
