// The device main loop: start every subsystem in order, then read a key, turn it
// into a message or a function code, and output the result.
#include "runtime/device.h"

#include <cstring>

#include "access/access.h"
#include "applets/help.h"
#include "applets/notebook.h"
#include "applets/usagelog.h"
#include "comm/comm.h"
#include "comm/serial.h"
#include "desktop/desktop.h"
#include "input/decode.h"
#include "input/keys.h"
#include "menus/editor.h"
#include "menus/menu.h"
#include "menus/msglines.h"
#include "platform/paint.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "platform/files.h"
#include "runtime/filereports.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/poweron.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

// Takes each key through DispatchKey, which either runs a command directly or fetches a text and
// hands it to OutputMessage. OutputMessage splits the text with ParseMessageToken, runs embedded
// commands at their place and spreads the characters over the editor, speech, serial output and
// the data log. The variables below are shared by these steps: func_code and func_args carry the
// current command, pending_msg owns the text being output, and last_selection holds recorded
// speech that RunDevice queues once the key is handled. PowerOff ends the loop through quit_flag,
// then shuts the subsystems down and ends the process.
char* pending_msg = nullptr;
char* msg_ptr = nullptr;
uint8_t speak_output = 0, display_output = 1, serial_out_active = 0;
uint8_t shift_pending = 0, ctrl_pending = 0, word_mode = 0;
const char* delayed_sent = nullptr;
const char* delayed_end = nullptr;
const char* log_tag = "???";
LastSelection last_selection;
uint8_t text_key_read = 0;
int last_output_kind = 0, last_output_result = 0;
int quit_flag = 0;

namespace {

enum { OWNER_CHAR = 29, OWNER_LOG = 117, OWNER_EDIT_CHUNK = 4, OWNER_SERIAL_CHUNK = 5 };
enum { EDIT_CHUNK_MAX = 252, SERIAL_CHUNK_MAX = 60, LOG_MAX = 255 };
enum { SOFT_BLANK = 176, DEVICE_NUL = 250 };

// The lead byte also tells the number of arguments: 252 has none, 255 has three.
bool IsTokenLead(uint8_t b) { return b >= 252; }

// The plain function codes run directly from a key.
void RunDirectCode(int code) {
  func_code = code;
  ExecuteFunction(1);
  ResetOutputFlags();
}

// Splits the page number into its low six bits and the rest: page 200 gives 8 and 3.
int PageArgs(int page, uint8_t* codes) {
  codes[0] = static_cast<uint8_t>(page & 0x3F);
  codes[1] = static_cast<uint8_t>(page >> 6);
  return 2;
}

bool IsExactToken(const char* text, int code) {
  return text && static_cast<uint8_t>(text[0]) == 252 && static_cast<uint8_t>(text[1]) == code && text[2] == 0;
}

struct Chunk {
  char* buf = nullptr;
  int len = 0;
};

// The length goes back to 0 even without a buffer, so the caller can go on filling from the start.
void FlushEditorChunk(Chunk& c) {
  if (c.len > 0 && c.buf) InsertOutputText(c.buf, c.len);
  c.len = 0;
}

void FlushSerialChunk(Chunk& c) {
  if (c.len > 0 && c.buf) {
    // There is room for the NUL: the chunk is flushed at 60 characters and its buffer holds 64.
    c.buf[c.len] = 0;
    if (serial_out_active) AppendToReviewFile(c.buf);
  }
  c.len = 0;
}

}  // namespace

void ResetOutputFlags() {
  // Speech or serial output that was switched off after a failure gets another try with the next
  // output.
  speak_output = status.speech_on();
  display_output = 1;
  serial_out_active = status.output_on();
}

// Tells its caller the outcome through two globals: func_code is set for a command, crnt_char for
// a character, and both are 0 when the text ends. The bytes 253, 40, 7, 'a' give func_code 40 and
// func_args[0] 7, and the result points at 'a'.
const char* ParseMessageToken(const char* p) {
  func_code = 0;
  uint8_t c = static_cast<uint8_t>(*p);
  crnt_char = c;
  if (c == 0) return p;
  if (!IsTokenLead(c)) return p + 1;
  crnt_char = 0;
  int nargs = c - 252;
  uint8_t code = static_cast<uint8_t>(p[1]);
  // A command with fewer than three arguments finds 0 in the others, not values from the token
  // before.
  std::memset(func_args, 0, sizeof func_args);
  if (code == 0) {
    // A lead byte without its code: the message ends here.
    ProgramError("FALSE", __FILE__, __LINE__);
    return p + 1;
  }
  func_code = code;
  const char* q = p + 2;
  for (int i = 0; i < nargs; i++) {
    if (*q == 0) {  // cut short: the message ends, nothing is read past it
      // Without this the caller would run a command with part of its arguments.
      func_code = 0;
      return q;
    }
    func_args[i] = static_cast<uint8_t>(*q++);
  }
  return q;
}

// Shift and control each act on one character and are cleared as they are used; caps lock stays.
int ApplyModifiers(int c) {
  bool caps = status.caps_lock();
  if (shift_pending) {
    shift_pending = 0;
    int shifted = 0;
    if (qwerty_mode)
      for (int i = 0; i < N_QWRTY_KEYS; i++)
        if (qwerty[i].code == c && qwerty[i].code != QWERTY_FUNCTION) shifted = qwerty[i].shifted;
    // Outside the qwerty keyboard, shift with caps lock on leaves the character as it came, so a
    // lower-case letter stays lower-case.
    if (!caps) c = shifted ? shifted : UpperChar(c);
    else if (qwerty_mode && shifted) c = shifted;
  } else if (caps) {
    c = UpperChar(c);
  }
  if (ctrl_pending) {
    ctrl_pending = 0;
    // Keeps the low five bits, so both 'A' (65) and 'a' (97) become 1. Space and '@' have their
    // own codes below; '@' would otherwise become 0 and end the serial chunk, which is passed on
    // as a NUL-terminated string. Other characters beep and go out unchanged.
    if ((c >= 65 && c <= 95) || (c >= 97 && c <= 127)) c &= 0x1F;
    else if (c == ' ' || c == SOFT_BLANK) c = SOFT_BLANK;
    else if (c == '@') c = DEVICE_NUL;
    else ErrorBeep(0);
  }
  RedrawModifierLamps();
  return c;
}

// Goes one character at a time because each insertion can move the start of the message window,
// which is what SendDelayedSerial watches.
void InsertOutputText(const char* bytes, int count) {
  for (int i = 0; i < count; i++) {
    EditorInsertChar(crnt_edit, static_cast<uint8_t>(bytes[i]));
    SendDelayedSerial();
  }
}

// Delayed output sends text once it has left the top of the message window. If delayed_sent is at
// character 0 and the window now starts at character 40, the first 40 characters go out.
void SendDelayedSerial() {
  const char* first = EditorFirstShown();
  if (first && (!delayed_end || first > delayed_end)) delayed_end = first;
  if (bEditorIsMessageWindow() && status.output_on() && status.output_delayed() && serial_out_active &&
      delayed_sent && delayed_end && delayed_sent < delayed_end) {
    int r = SerialOutputText(delayed_sent, static_cast<int>(delayed_end - delayed_sent), 0);
    if (r < 0) serial_out_active = 0;
  }
  // Moves on even when nothing was sent, so text that left the window while output was off is not
  // sent later.
  delayed_sent = delayed_end;
}

// Word mode lasts only while the codes are 50 to 54; plain text, with code 0, ends it as well.
int KeepWordMode(int flag, int code) { return (code >= 50 && code <= 54) ? flag : 0; }

void ToggleWordMode(int interactive) {
  word_mode = !word_mode;
  if (interactive) ShowMessage(1, prompts[word_mode ? 208 : 209], 1);
}

// Undoes the last output according to last_output_kind: 2 after an icon key, 0 after text. The cut
// relies on the mark OutputMessage sets before it inserts anything.
void DeleteLastSelection() {
  if (last_output_kind == 2) {
    if (seq_state == 2) EditorCutMarked();
    if (last_output_kind == 2) DeleteLastIcon(0);
    return;
  }
  if (last_output_kind == 0 && last_output_result == 2) {
    EditorCutMarked();
    // Keeps a second call from cutting the same text again.
    last_output_result = 0;
    return;
  }
  if (status.sp_com() == COMM_MODE) DeleteLastIcon(0);
}

// Appends at dest and returns the new end, so calls can be chained. Names are cut to fit: a buffer
// of 8 takes at most 7 characters and the NUL. An icon that is neither 242 nor within 0..127 adds
// nothing, and a dest outside the buffer is returned untouched.
char* AppendIconName(char* dest, char* buffer_start, int buffer_size, int icon) {
  char* end = buffer_start + buffer_size - 1;  // room for the NUL
  if (dest < buffer_start || dest > end) return dest;
  auto put = [&](const char* s, int max) {
    for (int i = 0; i < max && s[i] && dest < end; i++) *dest++ = s[i];
  };
  if (icon == 242) {
    put(prompts[211], 64);
  } else if (icon >= 0 && icon < 128) {
    put(icontab[icon].name, 10);
    if (dest < end) *dest++ = ' ';
  }
  *dest = 0;
  return dest;
}

// Takes over message, which must come from the buffer allocator, and frees it through pending_msg.
// A length of 1 marks a typed character, which is spoken by SpeakTypedChar; the end of the text is
// found by its NUL, not by length.
int OutputMessage(char* message, int length, int end_of_output) {
  char* log = BufAlloc(OWNER_LOG, 256);
  Chunk edit{BufAlloc(OWNER_EDIT_CHUNK, 256)};
  Chunk serial{BufAlloc(OWNER_SERIAL_CHUNK, 64)};
  int log_len = 0;
  // When a command inside a message outputs a message of its own, this frees the outer one; the
  // outer loop then finds pending_msg null and stops.
  if (pending_msg) BufFree(&pending_msg);
  EditorSetMark();
  pending_msg = msg_ptr = message;
  while (msg_ptr && *msg_ptr) {
    msg_ptr = const_cast<char*>(ParseMessageToken(msg_ptr));
    if (func_code) {
      // Both chunks are emptied first, so the command acts on an editor and a serial output that
      // already hold the text before it.
      FlushEditorChunk(edit);
      FlushSerialChunk(serial);
      ExecuteFunction(1);
      if (!pending_msg) break;  // the command consumed or dropped the rest
      continue;
    }
    if (crnt_char == 0) break;  // the message ended inside a token
    int c = ApplyModifiers(crnt_char);
    bool speak = false;
    if (display_output) {
      speak = speak_output;
      if (edit.buf) edit.buf[edit.len++] = static_cast<char>(c);
      if (status.sp_com() == SPELL_MODE) {
        last_selection.head = 1;
        if (c == ' ') GotoPictolex(0);
      }
    } else {
      speak = speak_output;
    }
    if (speak) {
      if (EditorCursorChar() == SOFT_BLANK) SetSoftBlankFlag(1);
      if (length == 1) SpeakTypedChar(c);
      else if (SpeakChar(c) < 0) speak_output = 0;
    }
    // Collected here only when output is not delayed; delayed text is sent by SendDelayedSerial as
    // the editor takes it in, so nothing goes out twice.
    if (status.output_on() && !status.output_delayed() && serial_out_active && serial.buf)
      serial.buf[serial.len++] = static_cast<char>(c);
    // Only the first 255 characters are logged, which leaves room for the NUL; the output itself
    // goes on.
    if (log && global_settings[GS_DATALOGGING]->value && display_output && log_len < LOG_MAX) log[log_len++] = static_cast<char>(c);
    // The chunks are checked after every character, so neither can pass its limit: 252 of 256
    // bytes here and 60 of 64 below.
    if (edit.len >= EDIT_CHUNK_MAX) FlushEditorChunk(edit);
    if (serial.len >= SERIAL_CHUNK_MAX) FlushSerialChunk(serial);
  }
  FlushEditorChunk(edit);
  FlushSerialChunk(serial);
  if (edit.buf) BufFree(&edit.buf);
  if (serial.buf) BufFree(&serial.buf);
  if (pending_msg) BufFree(&pending_msg);
  pending_msg = nullptr;
  msg_ptr = nullptr;
  if (end_of_output) {
    SetSoftBlankFlag(0);
    FlushSpeechBuffer(1);
    ResetOutputFlags();
  }
  if (log) {
    if (log_len > 0) {
      DEV_ASSERT_AS(log_len < 256, "log - logbuf < BUF256");
      log[log_len] = 0;
      // Line breaks become blanks, so an entry stays on one line.
      for (int i = 0; i < log_len; i++)
        if (log[i] == '\r' || log[i] == '\n') log[i] = ' ';
      DataLogAdd(log_tag, log);
    }
    BufFree(&log);
  }
  return 1;
}

namespace {

// One selection: what the key gives, then its output.
void DispatchKey(int key) {
  // The tests run from special keys to general ones: user keys, toolbox, prediction strip, qwerty
  // keyboard, page keys, and last the keys of COMM_MODE by their entry in keytab. A text fetched
  // here is either passed to OutputMessage, which frees it, or freed before returning.
  char* text = nullptr;
  int length = 0;
  auto direct = [&](int code) {
    RunDirectCode(code);
  };
  if (key == 0 && pc_key) return;  // PC keys count only in text entry
  // Setting 105 switches this key on; 106 holds its command and 107 to 109 the arguments.
  if (key == KEY_USER2) {
    if (!status.raw(105)) return;
    func_code = status.raw(106);
    func_args[0] = status.raw(107);
    func_args[1] = status.raw(108);
    func_args[2] = status.raw(109);
    RunDirectCode(func_code);
    return;
  }
  if (key == KEY_USER1) {
    // This key's command is stored as a token, so it counts only when setting 111 holds a lead
    // byte.
    if (!IsTokenLead(status.raw(111))) return;
    func_code = status.raw(112);
    func_args[0] = status.raw(113);
    func_args[1] = status.raw(114);
    func_args[2] = status.raw(115);
    RunDirectCode(func_code);
    return;
  }
  if (key == KEY_TOOLS) {
    direct(FUNC_GOTO_TOOLBOX);
    return;
  }
  if (key >= KEY_PRED_FIRST && key <= KEY_PRED_LAST) {
    if (!bPredictionStripShown()) return;
    log_tag = "WPR";
    text = AcceptPrediction(key);
    if (text) OutputMessage(text, static_cast<int>(std::strlen(text)), 1);
    return;
  }
  if (qwerty_mode) {
    if (!DEV_ASSERT(key < N_QWRTY_KEYS) || key < 0) return;
    int code_byte = qwerty[key].code;
    if (code_byte == QWERTY_FUNCTION) {
      // A function key keeps its command code in the shifted field.
      direct(qwerty[key].shifted);
      return;
    }
    if (code_byte == 0) {
      if (!last_selection.kind) ErrorBeep(0);
      return;
    }
    func_code = 0;
    last_output_kind = 0;
    last_output_result = 2;
    text = BufAlloc(OWNER_CHAR, 64);
    if (!text) return;
    text[0] = static_cast<char>((code_byte == ' ' && ctrl_pending) ? SOFT_BLANK : code_byte);
    text[1] = 0;
    OutputMessage(text, 1, 1);
    return;
  }
  if (key > 107 || key < 0) return;
  if (status.sp_com() != COMM_MODE) {
    // A page key.
    log_tag = "PAG";
    int recorded = 0;
    length = ReadPageKey(status.page(), key, &text, &recorded);
    if (recorded) {
      last_selection.kind = REC_PAGE;
      int n = PageArgs(status.page(), last_selection.codes);
      last_selection.codes[n] = static_cast<uint8_t>(key);
      last_selection.count = 3;
      // The recording is played instead: RunDevice queues it after this key, so the synthesizer
      // must not speak the text too.
      speak_output = 0;
    }
    if (length < 1 || !text) {
      if (!recorded) ErrorBeep(0);
      if (text) BufFree(&text);
      return;
    }
    // A text that is just a command without arguments runs directly, so the mark and the last
    // output stay as they were.
    if (length == 2 && static_cast<uint8_t>(text[0]) == 252) {
      int code = static_cast<uint8_t>(text[1]);
      BufFree(&text);
      direct(code);
      return;
    }
    last_output_result = 2;
    last_output_kind = 0;
    text_key_read = 1;
    func_code = 0;
    OutputMessage(text, length, 1);
    return;
  }
  log_tag = "SEM";
  const KeyTabSTRUCT& k = keytab[key];
  switch (k.func) {
    case KEY_FN_ICON: {
      // text stays null while the icon yields no message; the result is still kept, because
      // DeleteLastSelection tests seq_state for 2 before it cuts text.
      last_output_result = AddIconToSequence(k.icon, key, &text, 0);
      length = text ? static_cast<int>(std::strlen(text)) : 0;
      last_output_kind = 2;
      seq_state = last_output_result;
      if (text) OutputMessage(text, length, 1);
      return;
    }
    case KEY_FN_LETTER: {
      uint8_t lkey[2] = {0, static_cast<uint8_t>(key)};
      length = LookupMessage(SPELL_AREA, lkey, 2, &text);
      if (!DEV_ASSERT_AS(length > 0, "len_buf > 0") || !text) {  // a missing letter record: nothing to output
        if (text) BufFree(&text);
        return;
      }
      text_key_read = 1;
      func_code = 0;
      OutputMessage(text, length, 1);
      return;
    }
    case KEY_FN_ACTIVITY: {
      log_tag = "ACT";
      int id, row;
      // With an activity set but no dynamic one shown, a tool key outputs its record and another
      // key selects within the activity's row.
      if (!bDynamicActivityShown()) {
        if (status.get_activity()) {
          if (bIsActTool(key)) {
            length = LookupToolRecord(key, &text);
            if (length < 1 || !text) {
              if (text) BufFree(&text);
              return;
            }
            if (IsExactToken(text, FUNC_DELETE_LAST_SELECTION)) {
              BufFree(&text);
              direct(FUNC_DELETE_LAST_SELECTION);
              return;
            }
            OutputMessage(text, length, 1);
          } else {
            SelectActivityRowKey(key);
          }
          return;
        }
      }
      ShownActivity(id, row);
      int recorded = 0;
      length = ReadActivityKey(id, row, k.icon, &text, nullptr, nullptr, &recorded, nullptr, nullptr);
      if (length < 0) length = 0;
      if (recorded) {
        last_selection.kind = REC_ACTIVITY;
        last_selection.codes[0] = static_cast<uint8_t>(id & 0x3F);
        last_selection.codes[1] = static_cast<uint8_t>(id >> 6);
        last_selection.codes[2] = static_cast<uint8_t>(row);
        last_selection.codes[3] = k.icon;
        last_selection.count = 4;
        speak_output = 0;
      }
      if (status.pict_pred()) CountActivityKeyUse(id, row, k.icon);
      if (!text) return;
      // Must not go through OutputMessage, which would set a new mark and leave nothing for the
      // deletion to cut.
      if (IsExactToken(text, FUNC_DELETE_LAST_SELECTION)) {
        BufFree(&text);
        direct(FUNC_DELETE_LAST_SELECTION);
        return;
      }
      // Without the keep flag the icon sequence is cleared before the text goes out; RunDevice
      // resets the flag for each key.
      if (bDynamicActivityShown() && bKeepsDynamicActivity(text)) dyn_act_keep = 1;
      else ClearSequence(1, 1);
      last_output_result = 2;
      last_output_kind = 0;
      OutputMessage(text, length, 1);
      return;
    }
    default:
      // Other func values are themselves command codes.
      direct(k.func);
      return;
  }
}

}  // namespace

void RunDevice() {
  InitDatabase(1);
  InitLangDefs();
  InitWpDictionary(1);
  InitHelpBuffers(1);
  InitDesktopShell();
  // A change of several files that a crash cut short was completed by the start.
  if (plat::CompletedInterruptedChange())
    ReportFileNote("The device was stopped in the middle of a change to its vocabulary. The change has been completed.");
  // The start's own files found too large to be what they are (a foreign or
  // damaged file under their names) were kept aside unread.
  for (const plat::SetAsideFile& f : plat::StartFilesSetAside()) {
    const std::string what = std::string(f.journal ? "The record of a change" : "The list of temporary files") +
                             " is too large to be one and ";
    const std::string nothing = f.journal ? ". No file was changed." : ". No file was removed.";
    // An empty kept name means the move failed, so the system's error text is shown instead.
    ReportFileNote(f.kept.empty() ? FitListInBox(what + "cannot be moved aside: ", {f.name},
                                                 " (" + std::string(std::strerror(f.error)) + ")" + nothing)
                                  : FitListInBox(what + "is kept as ", {f.kept}, nothing));
  }
  PowerOnInit();
  RecoverNotebookWords();  // words a crash left aside, told over the first screen
  StartSynthesizer();
  RegisterSpeechMessages();
  ClearMark();
  EditorClear();
  if (status.sp_com() == COMM_MODE) RefreshKeyboard(0);
  startup_flag = 0;
  ResetSerialOutput();
  CancelTemporaryPage();
  InitSpeechBuffers();
  plat::ShowHeldStartBoxes();  // the boxes asked for before the device's first screen, over it
  ToggleShowTips(1);
  ToggleShowLabels(1);
  ToggleShowSequenceChoices(1);
  SetMainWindowTitle();
  ShowFileReports();  // files found damaged while starting, over the device's first screen
  // The device may have been switched off during the start, before the first key.
  if (quit_flag) return;
  while (!quit_flag) {
    RefreshMessageLines();
    // Saves the code of the previous pass before it is cleared below; KeepWordMode needs it too.
    ret_func = func_code;
    word_mode = static_cast<uint8_t>(KeepWordMode(word_mode, func_code));
    std::memset(func_args, 0, sizeof func_args);
    PrepareForKey();
    int key = GetNextKey(0x3A);
    text_key_read = 0;
    func_code = 0;
    dyn_act_keep = 0;
    msg_ptr = nullptr;
    log_tag = "???";
    DispatchKey(key);
    if (last_selection.kind) {
      if (status.speech_on()) QueueRecordedSpeech(last_selection.codes, last_selection.count, last_selection.kind);
      // Cleared so that the recording is queued once and not again with the next key.
      last_selection.kind = 0;
    }
    UpdateTemporaryPage();
  }
}

namespace {

// Work that is not a thread's piece in hand: speech still being made or
// sounding, bytes still leaving on the serial line.
int bDeviceOutputBusy() {
  // A closed port does not count as busy, so it cannot hold up the power-off.
  return bSpeechEngineBusy() || (main_port.bIsOpen() && !main_port.bTxIdle()) ? 1 : 0;
}

}  // namespace

void PowerOff() {
  plat::Transcript("power off");
  {
    IoLock hold(io_lock);  // the tick's callbacks read it under the lock
    // The lock is released before the wait below, as running work may need it to finish.
    quit_flag = 1;
  }
  // Running work sees the flag: wait until it has stopped, never longer than
  // 500 ms (a stuck tick or a flooding peer does not hold the power-off).
  WaitForRunningWork(500, bDeviceOutputBusy);
  StopSynthesizer();
  HardwareHook();
  if (status.out_method() == 3) CloseIrdaLink();
  FreeDatabase();
  FreeWpDictionary();
  FreeHelpBuffers();
  FreeDisplayObjects();
  HardwareHook();
  UnloadMapi();
  FreeVocabularyDisplay();
  StopTimerThread();
  // Does not return, as the declaration of PowerOff promises.
  plat::ExitProcess(0);
}
