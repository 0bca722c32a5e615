// Communication, infrared and memory transfer as the rest of the device sees
// them: switch inputs, serial text output, the I/O board and battery, the
// infrared names and setup, the transfer menu.
#pragma once

#include <atomic>
#include <cstdint>

#include "comm/infrared.h"

extern int doing_xfr;

// Output channels (status.out_method).
enum { OUT_RS232 = 0, OUT_INFRARED = 1, OUT_PARALLEL = 2, OUT_IRDA = 3 };

// ---------------------------------------------------------------------------
// Text output.

enum {
  SERIAL_OUT_MAX = 8192,      // a longer converted text goes as two halves
  REVIEW_FILE_NAME_SIZE = 260,
  SERIAL_MARKER_PIECE = 255,  // a marked section reaches the review file in pieces of this
};

// Path of the vocabulary-review file (a device path, ".\VocabReview\..."); empty
// when no review export runs.
extern char review_file_name[REVIEW_FILE_NAME_SIZE];

// Power-on: empties both rings, clears the flow-control flags and takes
// serial_out_active from status.output_on.
void InitSerialOutput();
// Sends a message text through the output channel of status.out_method: 1
// queued, 0 nothing sent, -1 the user stopped it with a key. With owned the
// text is a pool block this call frees. Line ends follow status.auto_lf;
// device characters 250, 130 and 131 go out as 0, 252 and 176.
int SerialOutputText(const char* text, int len, int owned);
int SerialOutputChar(int ch);
// Sends the message text from position up to the next token to the review
// file only (the SERIAL-MARKER section); returns the position after it.
char* OutputSerialMarkerText(char* position);
// Appends text to the review file: 1 written, 0 not (no file, or it cannot be
// written). A text that starts with a line end starts with CR LF.
int AppendToReviewFile(const char* text);
// The port after a transfer (action 2: back to text output), before one (1),
// for text output (0).
int SetBaud(int baudIdx, int action);

// The transfer menu (menu 1014).
void RunTransferMemoryMenu();

// ---------------------------------------------------------------------------
// The infrared output link and IrDA (comm/irlink.h has the classes).

void CloseIrdaLink();
// The IrDA output link's text sender: -1 (no IrDA device on the desktop).
int IrdaSendText(const char* text, int len);
// The infrared receiver's line, open only when the port table names it.
int bIrLinkPortOpen();
int OpenIrLinkPort();
void CloseIrLinkPort();
int SetIrLinkBaud(int baudIdx);
int SendIrData(char* data, int len, int owned);
// The IrDA transfer link: 1 connected, 0 none found.
int OpenIrdaTransferLink();
void CloseIrdaTransferLink();


// ---------------------------------------------------------------------------
// Switch inputs: the main port's modem lines (a line that is off is a switch
// press) and four inputs that stand for the device's buttons, each debounced
// by its own software timer.

enum {
  SWITCH_INPUTS = 9,       // 5 lines (bits 16, 8, 4, 2, 1), then OFF, TOOLS, user keys 1 and 2
  SWITCH_LINE_INPUTS = 5,
  TOOLS_HOLD_UNITS = 400,  // TOOLS under the system lock acts after a 4 s hold
};

// Power-on: the nine timers; every input starts released.
void InitSwitchInputs();
// The lines take status.accept_time to be accepted as pressed and
// status.release_time as released; the buttons 30 ms.
void ProgramSwitchTimers();
// The main port's receive thread reports its lines as switch bits; the other
// inputs take the same bits (256 OFF, 32 TOOLS, 64 and 128 the user keys).
void OnSwitchLinesChanged(int bits);
// The debounced words of the lines and of the buttons.
int SwitchLineWord();
int SwitchButtonWord();
// TOOLS under the system lock waits for a hold (communication mode, a menu,
// or a page other than the toolbox).
bool bToolsWaitsForHold();
// A switch line changed: the host's screen saver is told of user activity.
void WakeScreen();
extern std::atomic<int> screen_wakes;

// ---------------------------------------------------------------------------
// The I/O board: buttons, switch jacks, battery reports and a pointer, as
// messages of a sync byte 255, a type byte and data bytes.

enum {
  BOARD_SYNC = 255,
  BOARD_BUTTON_UP = 32,
  BOARD_BUTTON_DOWN = 64,
  BOARD_BATTERY_STATUS = 128,
  BOARD_BATTERY_REPORT = 131,
  BOARD_BATTERY_MESSAGE = 132,
  BOARD_JACK_DOWN = 133,
  BOARD_JACK_UP = 134,
  BOARD_POINTER = 135,
  BOARD_DATA_MAX = 19,
};

// Board bytes into messages: a 255 starts one (also inside another); a type
// the board does not send is passed over up to the next 255.
class CIoBoardDecoder {
 public:
  // The message completed by this byte is handed to IoBoardMessage.
  void Feed(uint8_t byte);

 private:
  bool in_message_ = false;
  int type_ = 0, expected_ = 0, count_ = 0;
  uint8_t data_[BOARD_DATA_MAX] = {};
};

void IoBoardMessage(int type, const uint8_t* data);
// 1 for a battery message (128, 131, 132).
int UpdateBattery(int type, const uint8_t* data);
void StartToolsHold(int key);
void StopToolsHold();
// The board's held buttons: 1 TOOLS, 8 user key 1, 4 user key 2, 2 OFF.
extern std::atomic<int> board_held;
// While set the board's buttons, jacks and pointer are not acted on.
extern std::atomic<int> board_input_disabled;

// Opens the board's port ("IOBOARD" in the port table) when one is named.
void OpenIoBoardPort();
void CloseIoBoardPort();
bool bIoBoardPortOpen();

// ---------------------------------------------------------------------------
// The battery: the board's reports, else the host's power supply.

class CBattery {
 public:
  // The desktop always lets vocabulary be edited.
  int bCanSaveChanges() { return 1; }
  int bIsLow() { return low; }
  int bIsOnCharger() { return on_charger; }
  // The idle step: redraws the gauge on a change, saves unsaved changes while
  // low, and saves and turns off when dead off the charger.
  void Check();
  // Takes the host's power supply (read at most every 10 s).
  void TakeHostReading();
  // The start values: full, not low, not on the charger, nothing reported.
  void Reset();

  std::atomic<int> updated{0};
  float voltage = 0;
  int status_byte = 0;
  std::atomic<int> low{0}, dead{0}, on_charger{0};
  int charging_full = 0, third_state = 0;
  int millivolts = 12500;
  std::atomic<int> percent{100};
  int last_warned = 255;
  int level = 0;
  int spare = 0;
  // A board reported; from then on its reports rule.
  std::atomic<int> from_board{0};
  // A host battery was seen (else the device runs on mains).
  std::atomic<int> host_battery{0};
};
extern CBattery battery;
void CheckBattery();
// The battery gauge's bars, 0..20: 20 on mains, else one per 5 percent begun.
int BatteryGaugeBars();

