// Communication, infrared and memory transfer as the rest of the device sees
// them: switch inputs, serial text output, the I/O board and battery, the
// infrared names and setup, the transfer menu.
#pragma once

#include <cstdint>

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
// Not built yet: stand-ins in comm/pending.cpp.

void InitSwitchInputs();
void ProgramSwitchTimers();
// The main port's receive thread reports its modem lines as switch bits.
void OnSwitchLinesChanged(int bits);
void CloseIrdaLink();
// The IrDA output link's text sender: -1 (no IrDA device on the desktop).
int IrdaSendText(const char* text, int len);
// The infrared link's port: never open on the desktop.
int bIrLinkPortOpen();
void CloseIrLinkPort();
int SetIrLinkBaud(int baudIdx);
int SendIrData(char* data, int len, int owned);
// The IrDA transfer link: 1 connected, 0 none found.
int OpenIrdaTransferLink();
void CloseIrdaTransferLink();

// The battery monitor.
class CBattery {
 public:
  int bIsLow();
  int bIsOnCharger();
};
extern CBattery battery;
void CheckBattery();

// Infrared: names (at most 15 characters; 1 when found), the function chooser
// (-1 on Cancel), the setup menu.
int GetIrDeviceName(int device, char* name);
int GetIrFunctionName(int device, int function, char* name);
int ChooseIrFunction(int device);
void RunIrSetupMenu();
// Infrared signals of the sibling device: converts the record in place
// (the buffer holds 8192 bytes).
void ImportIrSignal(char* record, int* length);
// The built-in signal record of a function number 0..31 (null when none) and
// its length in bytes.
const uint8_t* BuiltInIrSignal(int function, int* length);
