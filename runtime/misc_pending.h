// Calls of the device runtime into Parts of it that are not built yet.
#pragma once

extern int in_text_entry;
extern int qwerty_mode;
enum { N_QWRTY_KEYS = 67 };

void InitHelpBuffers(int first);
void FreeHelpBuffers();
void StartTouchTimer();
void AllocateRepeatTimer();
void ApplyHighlightColor();
int QwertyEntry(int key, int& code_byte, int& next_byte);   // 0 when key is outside the table
int QwertyShifted(int c);                                   // 0 when none
void DataLogAdd(const char* tag, const char* text);
void DataLogSave();
void SaveOpenNotebook();
