// Help, the manual and the lesson viewer.
#pragma once

// ---------------------------------------------------------------------------
// Not built yet: stand-ins in applets/pending.cpp.

void InitHelpBuffers(int first);
void FreeHelpBuffers();
int ShowHelp(int help_type, int menu, int item);
// While on, the message lines ask for the key to explain.
void HelpTitle(int on);
