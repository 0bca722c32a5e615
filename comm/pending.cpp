// Stand-ins for communication and transfer until they are built: no ports,
// no serial output, a full battery, no infrared; the cable and IrDA transfer
// links are never open, so nothing arrives (every read times out) and nothing
// is sent.
#include "comm/comm.h"
#include "comm/xfr.h"

void InitSwitchInputs() {}
void ProgramSwitchTimers() {}
void InitSerialOutput() {}
int SerialOutputText(const char*, int, int) { return 0; }
char* OutputSerialMarkerText(char* p) {
  while (*p && static_cast<unsigned char>(*p) < 252) p++;
  return p;
}
void AppendToReviewFile(const char*) {}
int SetBaud(int, int) { return 0; }
void CloseIrdaLink() {}

CBattery battery;
int CBattery::bIsLow() { return 0; }
int CBattery::bIsOnCharger() { return 0; }
void CheckBattery() {}

int GetIrDeviceName(int, char* name) {
  if (name) name[0] = 0;
  return 0;
}
int GetIrFunctionName(int, int, char* name) {
  if (name) name[0] = 0;
  return 0;
}
int ChooseIrFunction(int) { return -1; }
void RunIrSetupMenu() {}
void ImportIrSignal(char*, int*) {}
const uint8_t* BuiltInIrSignal(int, int* length) {
  *length = 0;
  return nullptr;
}

void RunTransferMemoryMenu() {}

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
