// The infrared database (area 4): device names under {254, device}, functions
// under {device, function}, three-byte tombstones for deleted numbers; learning
// a signal through the transceiver and sending a stored one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "comm/infrared.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "platform/infrared.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "screen/lcd.h"
#include "vocab/database.h"

// IR_NONE (255) lies outside 0..249, so the range checks below also reject "no current device".
int ir_device = IR_NONE, ir_function = IR_NONE;

namespace {

enum {
  TEXT_LEARNING = 817,
  TEXT_REMOTE_BUTTON = 819,
  TEXT_NO_SIGNAL = 821,
  TEXT_AIM_REMOTE = 829,
  LEARN_LINE_MAX = 51,
  LEARN_WAIT_MS = 8000,  // how long the receiver waits for the remote
  LEARN_END_SPACE_US = 200000,
  LEARN_MAX_US = 500000,
};

const char kTombstone[] = " ";

// The record data of a key; false when there is none.
bool Lookup(const uint8_t* key, int klen, std::string& data) {
  char* message = nullptr;
  // The result is the message's length (function data holds NULs), or below 0.
  int r = LookupMessage(IR_AREA, key, klen, &message);
  bool found = r >= 0 && message;
  // Copied by length, not as a C string, because a signal record follows the name's NUL.
  if (found) data.assign(message, static_cast<size_t>(r));
  // The block is released on the failure path too, whenever one was handed out.
  if (message) BufFree(&message);
  return found;
}

// Copies the text before the first NUL, cut to 15 characters; name must have room for 16 bytes.
int CopyName(const std::string& data, char* name) {
  size_t n = std::min(data.find('\0'), static_cast<size_t>(IRNAMELEN));
  std::memcpy(name, data.data(), n);
  name[n] = 0;
  return 1;
}

}  // namespace

std::vector<int> IrNumbers(int prefix) {
  DbLock lock(db_lock);
  // The prefix search keeps its position in shared globals. They are saved here and put back
  // below, under the lock, so that a walk already under way in a caller is not disturbed.
  CSecondaryLink saved_iter = prefix_iter;
  int saved_icon = prefix_iter_icon;
  std::vector<int> out;
  const uint8_t p[1] = {static_cast<uint8_t>(prefix)};
  if (PredictNextIcons(p, 1, nullptr, IR_AREA) > 0) {
    uint8_t key[DB_MAX_KEY];
    int len = 0;
    while (NextPrefixMatch(p, 1, key, &len) == 1)
      if (len == 2) out.push_back(key[1]);
  }
  prefix_iter = saved_iter;
  prefix_iter_icon = saved_icon;
  return out;
}

// Holds db_lock across the count and both searches. IrNumbers takes the same lock again inside, so
// the lock has to stay re-entrant for one thread.
int FindFreeIrSlot(int kind) {
  int prefix, limit, first;
  if (kind == 1) {
    prefix = IR_NAME_KEY, limit = IR_MAX_DEVICES, first = IR_FIXED_DEVICES;
  } else if (kind == 0) {
    if (ir_device < 0 || ir_device >= IR_NUMBERS) return -1;
    prefix = ir_device, limit = IR_MAX_FUNCTIONS, first = 0;
  } else {
    return -1;
  }
  DbLock lock(db_lock);
  // Tombstones are not counted, so the limit applies to live entries: deleting one of 48 functions
  // makes room for another.
  if (static_cast<int>(IrNumbers(prefix).size()) >= limit) return IR_SLOT_LIMIT;
  for (int n = first; n < IR_NUMBERS; n++) {
    const uint8_t key[2] = {static_cast<uint8_t>(prefix), static_cast<uint8_t>(n)};
    // Any result but zero rules the number out, not just FOUND_EXACT: a tombstone {prefix, n, 0}
    // begins with this key and must keep its number out of use during the first pass.
    if (!FindSequence(IR_AREA, key, 2)) return n;
  }
  // Every number has been used once: the first deleted one is taken again.
  for (int n = first; n < IR_NUMBERS; n++) {
    const uint8_t key[3] = {static_cast<uint8_t>(prefix), static_cast<uint8_t>(n), 0};
    if (FindSequence(IR_AREA, key, 3) & FOUND_EXACT) {
      // The tombstone has to go before the number is given out, or the number would be both live
      // and marked deleted.
      DeleteMessage(IR_AREA, key, 3);
      return n;
    }
  }
  return -1;
}

int GetIrDeviceName(int device, char* name) {
  if (!name) return 0;
  name[0] = 0;
  if (device < 0 || device >= IR_NUMBERS) return 0;
  const uint8_t key[2] = {IR_NAME_KEY, static_cast<uint8_t>(device)};
  std::string data;
  return Lookup(key, 2, data) ? CopyName(data, name) : 0;
}

int GetIrFunctionName(int device, int function, char* name) {
  if (!name) return 0;
  name[0] = 0;
  if (device < 0 || device >= IR_NUMBERS || function < 0 || function >= IR_NUMBERS) return 0;
  const uint8_t key[2] = {static_cast<uint8_t>(device), static_cast<uint8_t>(function)};
  std::string data;
  return Lookup(key, 2, data) ? CopyName(data, name) : 0;
}

// Answers 1 for unusable input, so a caller that refuses used names refuses that as well. The
// comparison is case-sensitive, and as names are read back cut to 15 characters, a longer one
// never matches.
int bIsIrNameUsed(int kind, const char* name) {
  if (!name || !*name || (kind != 0 && kind != 1)) return 1;
  char other[IRNAMELEN + 1];
  if (kind == 1) {
    for (int d : IrNumbers(IR_NAME_KEY))
      if (GetIrDeviceName(d, other) && std::strcmp(other, name) == 0) return 1;
    return 0;
  }
  if (ir_device < 0 || ir_device >= IR_NUMBERS) return 0;
  for (int f : IrNumbers(ir_device))
    if (GetIrFunctionName(ir_device, f, other) && std::strcmp(other, name) == 0) return 1;
  return 0;
}

// One array serves both keys: its first two bytes are the entry, all three the tombstone. The
// tombstone is written only after a successful delete, so a number that was never stored stays
// unused. The lock keeps the two steps together.
void DeleteIrEntry(int a, int b) {
  const uint8_t key[3] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), 0};
  DbLock lock(db_lock);
  if (DeleteMessage(IR_AREA, key, 2) == DB_OK)
    StoreMessage(IR_AREA, key, 3, kTombstone, 1, nullptr, nullptr, 0, 0, nullptr, 0);
}

void DeleteIrDevice(int device) {
  // Every function stored under the device, whatever its number.
  for (int f : IrNumbers(device)) DeleteIrEntry(device, f);
  // The name goes last; the loop above works on a list made beforehand, so its deletions do not
  // upset it.
  DeleteIrEntry(IR_NAME_KEY, device);
}

// Names of up to 9 characters stay on one line. For longer ones the search runs back from index 8
// for a separator, but not below len - 10, so neither line passes 9 characters. "LIVING ROOM TV"
// (14) is searched from 8 down to 4, finds the space at 6 and gives "LIVING " and "ROOM TV".
// Without a separator the first line takes 9 characters.
std::string WrapIrName(const char* name) {
  if (!name) return "";
  int len = static_cast<int>(std::strlen(name));
  if (len > IRNAMELEN) {
    ProgramError("namelen < sizeof(buf) - 1", __FILE__, __LINE__);
    len = IRNAMELEN;
  }
  std::string s(name, static_cast<size_t>(len));
  if (len <= 9) return s;
  int cut = 8;
  for (int i = 8; i >= std::max(0, len - 10); i--) {
    if (std::strchr("- /,._", s[i])) {
      cut = i;
      break;
    }
  }
  return s.substr(0, cut + 1) + "\n" + s.substr(cut + 1);
}

std::string IrFunctionData(int device, const std::string& name, const std::string& second, const char* record,
                           int record_bytes) {
  std::string data = name.substr(0, IRNAMELEN);
  data += '\0';
  if (bFixedIrDevice(device)) {
    data += second;
    data += '\0';
  }
  if (device != 0 && record && record_bytes > 0) {
    // Rounds the offset up to a multiple of 4: "POWER" and its NUL take 6 bytes, so the record
    // starts at 8. IrFunctionSignal repeats this rounding to find the record, so the two must
    // change together.
    data.resize((data.size() + 3) & ~size_t{3}, '\0');
    data.append(record, static_cast<size_t>(record_bytes));
  }
  return data;
}

// Walks the layout IrFunctionData writes: past the name, past the second text for device 1, then
// up to the next multiple of 4. Device 0 is refused at once because its functions carry no signal.
std::string IrFunctionSignal(int device, int function) {
  if (device <= 0 || device >= IR_NUMBERS || function < 0 || function >= IR_NUMBERS) return "";
  const uint8_t key[2] = {static_cast<uint8_t>(device), static_cast<uint8_t>(function)};
  std::string data;
  if (!Lookup(key, 2, data)) return "";
  size_t at = data.find('\0');
  if (at == std::string::npos) return "";
  at++;
  if (bFixedIrDevice(device)) {
    at = data.find('\0', at);
    if (at == std::string::npos) return "";
    at++;
  }
  at = (at + 3) & ~size_t{3};
  if (at >= data.size()) return "";
  // The record's own length decides how much is returned; bytes stored after it are left out.
  int n = IrRecordBytes(data.data() + at, static_cast<int>(data.size() - at));
  return n ? data.substr(at, static_cast<size_t>(n)) : "";
}

// Builds a bitmap with one bit per sample, highest bit first, where 1 is pulse and 0 is space.
// Spaces before the first pulse are ignored, and a timeout word or a full capture ends the
// conversion.
std::vector<uint32_t> Mode2ToCapture(const std::vector<uint32_t>& mode2) {
  std::vector<uint32_t> capture;
  const int64_t max_samples = static_cast<int64_t>(LIR_MAX_SIGNAL) * 32;
  int64_t at = 0;
  bool started = false;
  for (uint32_t w : mode2) {
    uint32_t type = w & plat::MODE2_TYPE;
    // Rounds to the nearest sample; the 64-bit product keeps long durations from overflowing.
    int64_t samples = (static_cast<int64_t>(w & plat::MODE2_VALUE) * IR_SAMPLE_HZ + 500000) / 1000000;
    if (type == plat::MODE2_TIMEOUT) break;
    if (type == plat::MODE2_PULSE) {
      started = true;
      int64_t end = std::min(at + samples, max_samples);
      if (static_cast<int64_t>(capture.size()) * 32 < end) capture.resize(static_cast<size_t>((end + 31) / 32), 0);
      // A pulse may cross words: 3 samples from position 30 set the two lowest bits of word 0 and
      // the top bit of word 1.
      for (int64_t i = at; i < end; i++) capture[static_cast<size_t>(i / 32)] |= 0x80000000u >> (i % 32);
      at = end;
    } else if (type == plat::MODE2_SPACE && started) {
      at = std::min(at + samples, max_samples);
    }
    if (at >= max_samples) break;
  }
  if (!started) return {};
  // The last pulse is followed by space to the end of the capture.
  size_t words = static_cast<size_t>(std::min<int64_t>((at + 32 + 31) / 32, LIR_MAX_SIGNAL));
  capture.resize(words, 0);
  return capture;
}

// Repeats prompt, capture and question until a signal compresses into a record, the user declines
// another try, or the program is closing. The caller owns the returned block.
char* LearnIrSignal(const char* name) {
  char device[IRNAMELEN + 1] = "";
  GetIrDeviceName(ir_device, device);
  char line[LEARN_LINE_MAX + 1];
  int n = std::snprintf(line, sizeof line, "%s%s, %s", prompts[TEXT_REMOTE_BUTTON], device, name ? name : "");
  if (n >= static_cast<int>(sizeof line)) ProgramError("strlen(buffer) < sizeof(buffer)", __FILE__, __LINE__);
  for (;;) {
    SetLcdLine(0, -1, prompts[TEXT_AIM_REMOTE], 0, 1, 0);
    SetLcdLine(1, -1, line, 0, 0, 0);
    // Drops keys pressed earlier, which could otherwise end the new wait at once.
    FlushKeys();
    std::string error;
    // Opened anew for each try, so a receiver that turns up between tries can be used.
    std::shared_ptr<plat::InfraredDevice> ir = plat::OpenInfrared(&error);
    if (ir && ir->CanReceive()) {
      CMenuMessage box;
      box.Open(prompts[TEXT_LEARNING], 1);
      // A PC key, the box's Cancel or a close of the window ends the wait.
      bool stopped = false;
      // Runs during the capture: Idle keeps the program going, and stopped stays set once a key or
      // a close has been seen.
      auto stop = [&stopped] {
        Idle();
        int key = PollKey();
        if (key == 0 || key == MSGBOX_CANCEL_KEY || quit_flag) stopped = true;
        return stopped;
      };
      std::vector<uint32_t> mode2;
      bool got = ir->Capture(mode2, LEARN_WAIT_MS, LEARN_END_SPACE_US, LEARN_MAX_US, stop);
      box.Close();
      if (quit_flag) return nullptr;
      // A capture the user stopped is discarded even if it holds a signal. One that does not
      // compress leads to the same question as no signal.
      if (got && !stopped) {
        std::vector<uint32_t> capture = Mode2ToCapture(mode2);
        if (char* rec = CompressIrSignal(capture.data(), static_cast<int>(capture.size()))) return rec;
      }
    }
    Idle();  // a close of the window is seen
    if (quit_flag) return nullptr;
    if (ShowMessageBox(MSGBOX_YESNO, prompts[TEXT_NO_SIGNAL]) != MSGBOX_RESULT_YES || quit_flag) {
      if (crnt_menu) RedrawMenu();
      return nullptr;
    }
  }
}

int SendIrFunction(int device, int function) {
  std::string rec = IrFunctionSignal(device, function);
  if (rec.empty()) return 0;
  std::vector<uint32_t> us;
  int hz = 0;
  if (!IrRecordPulses(rec.data(), static_cast<int>(rec.size()), us, &hz)) return 0;
  // Written before the transmitter is looked for, so the transcript shows the command even when
  // nothing can be sent. Its numbers count from 1, as the IR command's arguments do.
  plat::Transcript("ir " + std::to_string(device + 1) + " " + std::to_string(function + 1));
  std::string error;
  std::shared_ptr<plat::InfraredDevice> ir = plat::OpenInfrared(&error);
  if (!ir || !ir->CanSend()) return 0;  // no transmitter: nothing goes out
  return ir->Send(us, hz) ? 1 : 0;
}
