// The IrDA links: the text output link and the memory-transfer link. Linux has
// no IrDA stack, so the device search finds nothing and the links answer as a
// device without the hardware: the user is asked to keep trying or to turn
// serial output off, and a transfer over IrDA finds no peer.
#include <cstdio>

#include "comm/comm.h"
#include "comm/irlink.h"
#include "menus/menu.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/status.h"

CIrdaLink irda_out_link;
CIrdaTransferLink irda_xfr_link;
CXfrLink* xfr_irda = &irda_xfr_link;

namespace {

const char kNoDeviceKeepTrying[] =
    "No compatible IrDA devices found. Select OK to continue trying. Select Cancel to turn off serial output.";
const char kNoDevice[] = "No compatible IrDA devices found.";

}  // namespace

void CIrdaLink::Close() {
  connected = 0;
  link = 0;
}

int CIrdaLink::FindAndConnect() {
  // The search finds no device.
  remembered = 0;
  device_name[0] = 0;
  if (this == &irda_out_link) {
    if (ShowMessageBox(MSGBOX_OKCANCEL, kNoDeviceKeepTrying) == MSGBOX_RESULT_CANCEL) {
      status.set_output_on(0);
      serial_out_active = 0;
    }
  } else {
    ShowMessageBox(MSGBOX_OK, kNoDevice);
  }
  return 0;
}

int CIrdaLink::EnsureConnected() {
  if (connected) return 1;
  if (remembered && Connect()) return connected = 1;
  remembered = 0;
  return FindAndConnect();
}

int CIrdaLink::SendText(char* text, int length, int bFreeText) {
  EnsureConnected();
  if (bFreeText && text) BufFree(&text);
  return -1;
}

int CIrdaTransferLink::Open() {
  if (status.out_method() == OUT_IRDA) irda_out_link.Close();
  transfers = 0;
  done = 0;
  return 0;  // no device to open
}

void CIrdaTransferLink::Close() {
  bool was_up = link != 0;
  CIrdaLink::Close();
  remembered = 0;
  if (transfers) done = 1;
  if (was_up && status.out_method() == OUT_IRDA && !irda_out_link.link) irda_out_link.Open();
}

void CloseIrdaLink() { irda_out_link.Close(); }
int IrdaSendText(const char* text, int len) { return irda_out_link.SendText(const_cast<char*>(text), len, 0); }
int OpenIrdaTransferLink() { return irda_xfr_link.Open(); }
void CloseIrdaTransferLink() { irda_xfr_link.Close(); }
