// Text output: the message text converted for the line (line ends, the
// device characters that stand for others) and queued in the transmit ring of
// the cable port, which the receive thread drains; a full ring shows a wait
// box until there is room, and a key stops the output. Also the review-file
// log, where serial output goes while a vocabulary review is exported, and the
// SERIAL-MARKER section.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "comm/comm.h"
#include "comm/serial.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"

char review_file_name[REVIEW_FILE_NAME_SIZE] = "";

namespace {

enum { OWNER_AUTO_LF = 44, OWNER_NO_LF = 49, OWNER_MARKER = 43, MARKER_BLOCK = 256 };
enum { TEXT_XOFF = 414, TEXT_NOT_ACCEPTING = 416, TEXT_BUSY = 418 };
enum { TOKEN_LEAD = 252, FUNC_SERIAL_MARKER_CODE = 120 };
enum : uint8_t { CH_NUL_OUT = 250, CH_LIT252 = 130, CH_LIT176 = 131 };

uint8_t OutputChar(uint8_t c) {
  switch (c) {
    case CH_NUL_OUT: return 0;
    case CH_LIT252: return 252;
    case CH_LIT176: return 176;
    default: return c;
  }
}

// The text as it goes out into out (null: only counted): with Auto Line Feed
// every CR not followed by LF gets one, without it an LF after a CR is dropped.
int ConvertText(const char* text, int len, bool auto_lf, char* out) {
  int n = 0;
  for (int i = 0; i < len; i++) {
    bool cr_before = i > 0 && text[i - 1] == '\r';
    if (!auto_lf && text[i] == '\n' && cr_before) continue;
    if (out) out[n] = static_cast<char>(OutputChar(static_cast<uint8_t>(text[i])));
    n++;
    if (auto_lf && text[i] == '\r' && (i + 1 >= len || text[i + 1] != '\n')) {
      if (out) out[n] = '\n';
      n++;
    }
  }
  return n;
}

// A port that cannot be opened is named to the user, and the message being
// output goes on without serial output; the Output setting stays as it is, so
// the next message tries the port again.
void ReportPortFailure() {
  const std::string& why = main_port.OpenError();
  if (why.empty()) return;  // the user cancelled or chose another port
  // "COM1 (/dev/ttyS0): there is no such device": the port, then the cause.
  size_t colon = why.rfind(": ");
  std::string port = colon == std::string::npos ? why : why.substr(0, colon);
  std::string cause = colon == std::string::npos ? "" : ": " + why.substr(colon + 2);
  // The device node may be long: it is shortened, the port's name and the cause kept.
  size_t open = port.find(" (");
  std::string head = "The serial port ", tail = " cannot be used" + cause + ".\nThis text was not sent.";
  if (open != std::string::npos && port.back() == ')') {
    head += port.substr(0, open + 2);
    tail = ")" + tail;
    port = port.substr(open + 2, port.size() - open - 3);
  }
  std::string text = FitListInBox(head, {port}, tail);
  serial_out_active = 0;
  ShowMessageBox(MSGBOX_OK, text.c_str());
}

// Queues the converted text in the transmit ring of the cable port.
int SendOverCable(const char* data, int len) {
  if (!main_port.bIsOpen()) {
    if (bIrLinkPortOpen()) CloseIrLinkPort();
    if (!main_port.OpenConfigured()) {
      ReportPortFailure();
      return 0;
    }
  }
  CMenuMessage box;
  bool box_open = false;
  int shown = -1;
  for (int i = 0; i < len; i++) {
    while (TxRingRoom() == 0) {
      StartTransmitter(0);
      if (!box_open) {
        box.Open("", 1);
        box_open = true;
      }
      int text = serial_xoff_paused ? TEXT_XOFF : main_port.bIsCtsOn() ? TEXT_BUSY : TEXT_NOT_ACCEPTING;
      if (text != shown) {
        box.SetText(prompts[text]);
        shown = text;
      }
      int key = PollKey();
      // A PC key, the box's Cancel or a touch of the message window: what is
      // not sent yet is dropped.
      if (key == 0 || key == MSGBOX_CANCEL_KEY || key == KEY_DISPLAY) {
        EmptyTxRing();
        box.Close();
        return -1;
      }
      if (key > 0 && !(key & KEY_RELEASE)) ErrorBeep(0);
      Idle();
      RestartPowerDownTimer();
    }
    TxRingPut(static_cast<uint8_t>(data[i]));
  }
  if (box_open) box.Close();
  StartTransmitter(1);
  plat::Transcript("serial " + plat::Quote(std::string(data, static_cast<size_t>(len))));
  return 1;
}

// The review file, opened to append; its folders are made when it cannot be.
std::FILE* OpenReviewFile() {
  auto open = [] () -> std::FILE* {
    std::optional<std::string> host = plat::ResolvePath(review_file_name);
    return host ? plat::OpenHostStream(*host, true) : nullptr;
  };
  if (std::FILE* f = open()) return f;
  std::optional<std::string> top = plat::ResolvePath("VocabReview");
  if (!top) return nullptr;
  if (!plat::MakeHostFolders(*top)) return nullptr;
  for (int area = 1; area <= 6; area++) {
    std::optional<std::string> sub = plat::ResolvePath("VocabReview\\" + std::to_string(area));
    if (sub) plat::MakeHostFolders(*sub);
  }
  return open();
}

}  // namespace

void InitSerialOutput() {
  EmptyTxRing();
  FlushSerialInput();
  serial_out_active = static_cast<uint8_t>(status.output_on());
}

int SerialOutputText(const char* text, int len, int owned) {
  if (!text) {
    ProgramError("buf", __FILE__, __LINE__);
    return 0;
  }
  auto release = [&] {
    if (!owned) return;
    char* block = const_cast<char*>(text);
    BufFree(&block);
  };
  if (len <= 0) {
    ProgramError("count", __FILE__, __LINE__);
    release();
    return 0;
  }
  const bool auto_lf = status.auto_lf();
  int out_len = ConvertText(text, len, auto_lf, nullptr);
  if (out_len > SERIAL_OUT_MAX) {
    // Two halves, each by the same rules; a CR LF pair stays in one of them.
    int half = len / 2;
    if (text[half - 1] == '\r' && text[half] == '\n') half++;
    int r = SerialOutputText(text, half, 0);
    if (r > 0) r = SerialOutputText(text + half, len - half, 0);
    release();
    return r;
  }
  char* copy = BufAlloc(auto_lf ? OWNER_AUTO_LF : OWNER_NO_LF, SERIAL_OUT_MAX);
  if (!copy) {
    ProgramError("data", __FILE__, __LINE__);
    release();
    return 0;
  }
  ConvertText(text, len, auto_lf, copy);
  release();
  int result;
  switch (status.out_method()) {
    case OUT_IRDA: result = IrdaSendText(copy, out_len); break;
    case OUT_INFRARED:
      if (!bIrLinkPortOpen() && main_port.bIsOpen()) main_port.Close(0);
      // Without a receiver's line named in the port table nothing is sent.
      result = bIrLinkPortOpen() || OpenIrLinkPort() ? SendIrData(copy, out_len, 0) : 0;
      break;
    default: result = SendOverCable(copy, out_len); break;
  }
  BufFree(&copy);
  return result;
}

int SerialOutputChar(int ch) {
  char c = static_cast<char>(ch);
  return SerialOutputText(&c, 1, 0);
}

int AppendToReviewFile(const char* text) {
  if (!text || !review_file_name[0]) return 0;
  std::FILE* f = OpenReviewFile();
  if (!f) return 0;
  size_t written = 0;
  const char* rest = text;
  if (text[0] == '\r' || text[0] == '\n') {
    // A line end at the start is written as CR LF, and the text goes on after it.
    written += std::fwrite("\r\n", 1, 2, f);
    rest += (text[0] == '\r' && text[1] == '\n') ? 2 : 1;
  }
  size_t n = std::strlen(rest);
  if (n) written += std::fwrite(rest, 1, n, f);
  bool ok = std::fclose(f) == 0;
  return ok && written > 0 ? 1 : 0;
}

char* OutputSerialMarkerText(char* position) {
  if (!position) return position;
  char* piece = BufAlloc(OWNER_MARKER, MARKER_BLOCK);
  char* p = position;
  auto plain = [](char c) { return c && static_cast<uint8_t>(c) < TOKEN_LEAD; };
  while (plain(*p)) {
    int n = 0;
    while (n < SERIAL_MARKER_PIECE && plain(p[n])) n++;
    if (piece) {
      std::memcpy(piece, p, static_cast<size_t>(n));
      piece[n] = 0;
      if (status.output_on()) AppendToReviewFile(piece);
    }
    p += n;
  }
  if (static_cast<uint8_t>(p[0]) == TOKEN_LEAD && static_cast<uint8_t>(p[1]) == FUNC_SERIAL_MARKER_CODE) p += 2;
  if (piece) BufFree(&piece);
  return p;
}
