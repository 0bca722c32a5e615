// Stand-ins for communication and transfer until they are built: no ports.
#include "comm/comm.h"

int doing_xfr = 0;

void InitSwitchInputs() {}
void ProgramSwitchTimers() {}
void InitSerialOutput() {}
int SerialOutputText(const char*, int, int) { return 0; }
void AppendToReviewFile(const char*) {}
void CloseIrdaLink() {}
void LoadToolbox() {}
