// Word prediction as the rest of the device sees it.
#pragma once

void InitLangDefs();
void InitWpDictionary(int first);
void FreeWpDictionary();
int LoadWpDictionary(const char* name);
void LoadDefaultWpDictionary();
void PrepareForKey();
bool bPredictionStripShown();
char* AcceptPrediction(int key);
void SyncPredictionStrip(int redraw);
