// Stand-ins for communication that is not built yet: no infrared; the IrDA
// links are never open, so nothing arrives over them (every read times out) and nothing is sent.
#include "comm/comm.h"
#include "comm/xfr.h"

void CloseIrdaLink() {}
int IrdaSendText(const char*, int) { return -1; }
int bIrLinkPortOpen() { return 0; }
void CloseIrLinkPort() {}
int SetIrLinkBaud(int) { return 0; }
int SendIrData(char*, int, int) { return 0; }
int OpenIrdaTransferLink() { return 0; }
void CloseIrdaTransferLink() {}


namespace {

class CClosedLink : public CXfrLink {
 public:
  int ReadByte(int) override { return -1; }
  int WriteByte(uint8_t) override { return 0; }
  int WriteString(const char*, int) override { return 0; }
  void FlushInput() override {}
};

CClosedLink closed_irda;

}  // namespace

CXfrLink* xfr_irda = &closed_irda;
