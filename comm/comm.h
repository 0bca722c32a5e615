// Communication, infrared and memory transfer as the rest of the device sees them.
#pragma once

extern int doing_xfr;

void InitSwitchInputs();
void ProgramSwitchTimers();
void InitSerialOutput();
int SerialOutputText(const char* text, int len, int owned);
void AppendToReviewFile(const char* text);
void CloseIrdaLink();
void LoadToolbox();
