// Communication, infrared and memory transfer as the rest of the device sees
// them: switch inputs, serial text output, the I/O board and battery, the
// infrared names and setup, the transfer menu.
#pragma once

#include <cstdint>

extern int doing_xfr;

// ---------------------------------------------------------------------------
// Not built yet: stand-ins in comm/pending.cpp.

void InitSwitchInputs();
void ProgramSwitchTimers();
void InitSerialOutput();
int SerialOutputText(const char* text, int len, int owned);
// Sends the message text from position up to the next token to the serial
// output only; returns the position after it.
char* OutputSerialMarkerText(char* position);
void AppendToReviewFile(const char* text);
// The port after a transfer (action 2: back to text output).
int SetBaud(int baudIdx, int action);
void CloseIrdaLink();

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

void RunTransferMemoryMenu();
