// Message lines and the message window.
#pragma once

void RefreshMessageLines();
void ShowMessage(int row, const char* text, int centred);
void ClearMessageWindowLines();
void CreateMessageWindow();
