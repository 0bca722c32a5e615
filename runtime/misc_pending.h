// Calls of the device runtime into Parts of it that are not built yet.
#pragma once

#include "runtime/textentry.h"  // in_text_entry
extern int qwerty_mode;
enum { N_QWRTY_KEYS = 67 };

void InitHelpBuffers(int first);
void FreeHelpBuffers();
void DataLogAdd(const char* tag, const char* text);
void DataLogSave();
void SaveOpenNotebook();
