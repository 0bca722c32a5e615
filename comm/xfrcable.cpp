// A load over the cable. Each record is answered as it comes (ACK when good,
// NAK so that the sender writes it again), and the good records are gathered
// in a file; only when the stream has ended properly is that file loaded as
// any transfer file is, checked whole first. Noise, a peer that stops or
// aborts, or a stream without end leave the vocabulary as it was.
#include <cstdio>
#include <optional>
#include <string>

#include "comm/comm.h"
#include "comm/serial.h"
#include "comm/xfr.h"
#include "comm/xfrload.h"
#include "comm/xfrsave.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "platform/files.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "screen/lcd.h"

namespace {

enum { TEXT_IN_PROGRESS = 223, TEXT_MENU_TITLE = 230, TEXT_TRANSFER_ERROR = 235, TEXT_DISK_ERROR = 271 };

// The cable as the reader sees it, keeping the bytes of the record being read.
class CRecordingLink : public CXfrLink {
 public:
  explicit CRecordingLink(CXfrLink* inner) : inner_(inner) {}
  int ReadByte(int timeout) override {
    int b = inner_->ReadByte(timeout);
    if (b >= 0 && b != XFR_ENQ) bytes += static_cast<char>(b);
    return b;
  }
  int WriteByte(uint8_t byte) override { return inner_->WriteByte(byte); }
  int WriteString(const char* text, int length) override { return inner_->WriteString(text, length); }
  void FlushInput() override { inner_->FlushInput(); }
  std::string bytes;

 private:
  CXfrLink* inner_;
};

// Reads the stream into stage: END_OF_TX when it ended properly, else the
// code it ended with.
int GatherStream(CRecordingLink& link, std::FILE* stage) {
  long staged = 0;
  int bad_run = 0;
  xfr_last_block = 0;
  for (;;) {
    link.bytes.clear();
    int r = ReceiveXfrRecord();
    if (r < 0) return r;
    PumpMessage(0, 0);
    if (r == XFR_GOOD) {
      // The record from its letter on: whatever came before it was skipped.
      size_t at = link.bytes.find(static_cast<char>(xfr_letter));
      std::string record = at == std::string::npos ? link.bytes : link.bytes.substr(at);
      staged += static_cast<long>(record.size());
      if (staged > CABLE_STAGE_MAX || std::fwrite(record.data(), 1, record.size(), stage) != record.size())
        return XFR_DISK_ERROR;
      if (xfr_letter == 'N') xfr_last_block = 0;
      if (xfr_letter == 'n') xfr_last_block = xfr_block;
      bad_run = 0;
      SendXfrControl(XFR_ACK);
    } else {
      if (++bad_run >= CABLE_BAD_RUN_MAX) return XFR_BAD;
      SendXfrControl(XFR_NAK);
    }
    RestartPowerDownTimer();
  }
}

}  // namespace

int ReceiveXfrOverCable(int targetArea) {
  if (test_mode == TEST_MODE_RANDOM || !DEV_ASSERT(!doing_xfr)) return 0;
  xfr_target_area = targetArea;
  xfr_error = 0;
  std::optional<std::string> stage_path = plat::ResolveForWrite(CABLE_STAGE_FILE);
  std::FILE* stage = stage_path ? plat::OpenHostStream(*stage_path, false) : nullptr;
  if (!stage || !AllocXfrBuffers()) {
    if (stage) std::fclose(stage);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_DISK_ERROR]);
    return TEXT_DISK_ERROR;
  }
  if (!status.on_release()) CancelPendingTouch();
  xfr_file_mode = 0;
  int result = XFR_TIMEOUT;
  CXfrLink* cable = xfr_cable;
  if (SetBaud(status.xfr_baud(), SETBAUD_TRANSFER)) {
    CRecordingLink link(cable);
    xfr_cable = &link;
    CMenuMessage progress;
    progress.Open(prompts[TEXT_IN_PROGRESS], 0);
    doing_xfr = XFR_RUNNING;
    xfr_version = 0;
    xfr_foreign = 1;
    ResetXfrReader();
    result = GatherStream(link, stage);
    // The peer is told when this end gives up; a peer that aborted knows.
    if (result != END_OF_TX && result != XFR_ABORTED) FailureSignal();
    progress.Close();
    doing_xfr = XFR_IDLE;
    xfr_cable = cable;
  }
  // The stream ended properly: the gathered file ends as a whole file does.
  if (result == END_OF_TX) std::fputs("end\r\n", stage);
  bool written = std::fclose(stage) == 0;
  SetBaud(status.baud(), SETBAUD_AFTER_TRANSFER);
  xfr_file_mode = 1;
  FreeXfrBuffers();
  int text = 0;
  if (result == END_OF_TX && written) {
    text = LoadXfrFileFrom(targetArea, stage_path->c_str(), true);
  } else {
    if (result != XFR_ABORTED) text = result == XFR_DISK_ERROR || !written ? TEXT_DISK_ERROR : XfrLoadErrorText(result);
    SetLcdLine(0, 0, prompts[TEXT_MENU_TITLE], 0, 1, 0);
    if (text) ShowMessageBox(MSGBOX_OK, prompts[text]);
  }
  std::remove(stage_path->c_str());
  return text;
}
