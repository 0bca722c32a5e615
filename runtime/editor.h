// The message editor.
#pragma once

struct EditSTRUCT;
extern EditSTRUCT* crnt_edit;
extern EditSTRUCT* main_edit;

void ClearMark();
void EditorClear();
void EditorSetMark();
int EditorInsertChar(int c);
void EditorCutMarked();
int EditorCursorChar();               // the character under the cursor (0 at the end)
const char* EditorFirstShown();       // first character shown in the message window
bool bEditorIsMessageWindow();
