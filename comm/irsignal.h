// Infrared signal records: a learned capture (the receiver line sampled at
// IR_SAMPLE_HZ, 32 samples a word, first sample in the top bit, 1 = carrier)
// compressed into a carrier record (a regular carrier cut into bursts) or a
// raw record (mark and space lengths); both are arrays of 32-bit integers,
// stored little-endian. Also the built-in records of the fixed remote-control
// device, and the turning of a record into pulse lengths for a transmitter.
#pragma once

#include <cstdint>
#include <vector>

enum : int {
  LIR_MAX_SIGNAL = 57600,  // longest capture in words: 0.5 s
  IR_SAMPLE_HZ = 3686400,  // the sample clock of captures and records
  IR_RECORD_BYTES = 8192,  // a record's pool block
  IR_RECORD_MAX = 8163,    // longest record stored after a function name
  IR_RAW_RECORD = 0,
  IR_CARRIER_RECORD = 1,
  IR_CARRIER_HEADER = 6,     // integers before the first burst
  IR_BURST_MAX_INTS = 2019,  // integers the bursts may take
  IR_RAW_MAX_PAIRS = 1009,   // pairs after the header pair
  IR_MAX_SPACE = 0xB4000,    // a longer space ends the signal (0.2 s)
  IR_CARRIER_OWNER = 52,
  IR_RAW_OWNER = 53,
  IR_BUILTIN_SIGNALS = 16,
  IR_BUILTIN_FUNCTIONS = 32,  // ON and OFF of each record
  IR_BUILTIN_INTS = 53,
  IR_RAW_CARRIER_HZ = 38000,  // a raw record carries no carrier of its own
};
constexpr uint32_t IR_BURST_MARK = 0xFF000000u;
constexpr uint32_t IR_END_MARK = 0xAA000000u;
constexpr uint32_t IR_COUNT_MASK = 0x00FFFFFFu;

// Samples equal to level from the current position (*IRPtr, bit *StartBit):
// 0 when the current sample is not level, -1 when the capture ends first or a
// space passes IR_MAX_SPACE. Moves the position past the run.
int RunLength(const uint32_t** IRPtr, const uint32_t* IREnd, int* StartBit, int level);
// 1 when the capture is a regular carrier: at least ten pulses whose periods
// (pairs 5..9) stay within 3 samples of the mean of pairs 4..9.
int bIsCarrierSignal(const uint32_t* capture, int words);
// The record of a capture in a pool block the caller frees; null for no
// signal (all space), a record that does not fit, or a capture longer than
// LIR_MAX_SIGNAL (a program error).
char* CompressIrSignal(const uint32_t* capture, int words);

// The integer at index i of a record's bytes (little-endian).
int32_t IrRecordInt(const void* record, int i);
void SetIrRecordInt(void* record, int i, int32_t value);
// The record's length in bytes when the bytes hold a sound record (its
// integer count fits and, for a carrier record, it ends with an end mark);
// else 0.
int IrRecordBytes(const void* record, int available);

// A record as the transmitter sends it: alternating pulse and space lengths
// in microseconds, starting and ending with a pulse, and the carrier
// frequency (the record's period for a carrier record, IR_RAW_CARRIER_HZ for
// a raw one). False for a record that is not sound.
bool IrRecordPulses(const void* record, int bytes, std::vector<uint32_t>& us, int* carrier_hz);

// The built-in record of function 0..31 (units 1..16, ON and OFF share one),
// with its length in bytes; null for another number.
const uint8_t* BuiltInIrSignal(int function, int* length);
// The built-in name of function 0..31 ("EZ,UC1 ON." ...); null for another.
const char* BuiltInIrName(int function);
