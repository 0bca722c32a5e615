// The infrared remote control: the database of devices and their functions
// (area 4), learning a signal, the setup menus and the function picker,
// sending a function's signal, and the import of the sibling device's records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comm/irsignal.h"

enum {
  IRNAMELEN = 15,
  IR_NAME_KEY = 254,  // {254, device}: the device's name
  IR_NONE = 255,      // no current device or function
  IR_NUMBERS = 250,   // device and function numbers 0..249
  IR_MAX_DEVICES = 16,
  IR_MAX_FUNCTIONS = 48,
  IR_FIXED_DEVICES = 2,  // devices 0 (phone) and 1 (unit controller)
  IR_SLOT_LIMIT = -10,
  IR_PICKER_KEYS = 36,
  IR_PICKER_OWNER = 70,
  IR_IMPORT_OWNER = 252,
  IR_IMPORT_CARRIER_OWNER = 67,
  IR_IMPORT_RAW_OWNER = 126,
  IR_LEARN_OWNER = 51,
};

// The setup menus' current device and function (IR_NONE when none).
extern int ir_device, ir_function;

inline bool bFixedIrDevice(int device) { return device >= 0 && device < IR_FIXED_DEVICES; }

// A free device (kind 1) or function of ir_device (kind 0) number: the first
// never used; after all 250 have been used, the first deleted one (its
// tombstone removed). IR_SLOT_LIMIT when 16 devices or 48 functions exist, -1
// when none is free or for another kind. Devices 0 and 1 are never given out.
int FindFreeIrSlot(int kind);
// 1 and the name (at most 15 characters and a NUL) when found, else 0 and "".
int GetIrDeviceName(int device, char* name);
int GetIrFunctionName(int device, int function, char* name);
// 1 when a device (kind 1) or a function of ir_device (kind 0) already has
// exactly that name; 1 also for another kind or no name.
int bIsIrNameUsed(int kind, const char* name);
// Deletes {a, b} and, when it existed, leaves the tombstone {a, b, 0}.
void DeleteIrEntry(int a, int b);
// Deletes the device and every function stored under it.
void DeleteIrDevice(int device);
// The numbers stored with a one-byte prefix (254: devices), tombstones left out.
std::vector<int> IrNumbers(int prefix);
// The name split into two label lines ("\n" between); at most 15 characters.
std::string WrapIrName(const char* name);
// A function's record data: the name, NUL, [the second text, NUL for devices
// 0 and 1], and for devices other than 0 a signal record after padding to 4.
std::string IrFunctionData(int device, const std::string& name, const std::string& second, const char* record,
                           int record_bytes);
// The signal of a stored function: its record's bytes (empty when none).
std::string IrFunctionSignal(int device, int function);

// Learns a signal for the function name of ir_device: a pool block with the
// record, or null (no device, nothing seen and the user gave up, closed).
char* LearnIrSignal(const char* name);
// Turns LIRC mode2 words (pulse and space lengths in microseconds) into a
// capture at IR_SAMPLE_HZ: at most LIR_MAX_SIGNAL words, ending in space.
std::vector<uint32_t> Mode2ToCapture(const std::vector<uint32_t>& mode2);
// Sends the stored signal of the function (the IR command with arguments
// device + 1, function + 1): 1 sent, 0 nothing to send or no transmitter.
int SendIrFunction(int device, int function);

// IR SETUP MENU (menu 1008, with its function menu 1007), the ADVANCED
// INFRARED SETUP MENU (1009), and the picker of the IR command's arguments: device -1
// lists the devices, else that device's functions; the chosen number or -1.
void RunIrSetupMenu();
void RunAdvancedIrSetupMenu();
int ChooseIrFunction(int device);

// The sibling device's function record (name, NUL, a big-endian signal) into
// this device's form, in place (the buffer holds 8192 bytes); *length updated.
// A signal that cannot be read leaves the name alone and is counted.
void ImportIrSignal(char* record, int* length);
extern int ir_import_dropped;
