// Stand-ins for the transfer links until the comm ports are built: the cable
// port and the IrDA transfer link are never open, so nothing arrives (every
// read times out) and nothing is sent.
#include "comm/xfr.h"

namespace {

class CClosedLink : public CXfrLink {
 public:
  int ReadByte(int) override { return -1; }
  int WriteByte(uint8_t) override { return 0; }
  int WriteString(const char*, int) override { return 0; }
  void FlushInput() override {}
};

CClosedLink closed_cable, closed_irda;

}  // namespace

CXfrLink* xfr_cable = &closed_cable;
CXfrLink* xfr_irda = &closed_irda;
