// The device main loop, message output and power-off.
#pragma once

#include <cstdint>

// Values of status.sp_com.
enum { PAGE_MODE = 0, SPELL_MODE = 1, COMM_MODE = 2 };

enum { REC_SEQUENCE = 'M', REC_ACTIVITY = 'A', REC_PAGE = 'P' };

struct LastSelection {
  uint8_t head;        // set when a character was output in spelling mode
  uint8_t kind;        // REC_* or 0
  uint8_t codes[6];
  uint8_t count;
};

extern char* pending_msg;
extern char* msg_ptr;
extern uint8_t speak_output, display_output, serial_out_active;
extern uint8_t shift_pending, ctrl_pending, word_mode;
extern const char* delayed_sent;
extern const char* delayed_end;
extern const char* log_tag;
extern LastSelection last_selection;
extern uint8_t text_key_read;
extern int last_output_kind, last_output_result;
extern int quit_flag;

void RunDevice();
int OutputMessage(char* message, int length, int end_of_output);
// Parses one character or function token at p, never past a NUL; returns the
// position after it.
const char* ParseMessageToken(const char* p);
int ApplyModifiers(int c);
void InsertOutputText(const char* bytes, int count);
void SendDelayedSerial();
int KeepWordMode(int flag, int code);
void ToggleWordMode(int interactive);
void DeleteLastSelection();
char* AppendIconName(char* dest, char* buffer_start, int buffer_size, int icon);
[[noreturn]] void PowerOff();
// Resets the output flags from the settings (after every output and direct code).
void ResetOutputFlags();
