// Stand-ins for the message editor until it is built: no text yet.
#include "runtime/editor.h"

EditSTRUCT* crnt_edit = nullptr;
EditSTRUCT* main_edit = nullptr;
void ClearMark() {}
void EditorClear() {}
void EditorSetMark() {}
int EditorInsertChar(int) { return 1; }
void EditorCutMarked() {}
int EditorCursorChar() { return 0; }
const char* EditorFirstShown() { return nullptr; }
bool bEditorIsMessageWindow() { return true; }
