// Word prediction as the rest of the device sees it: the dictionary, the
// language's alphabet, the current word and the prediction strip.
#pragma once

#include "runtime/status.h"

void InitLangDefs();
void InitWpDictionary(int first);
void FreeWpDictionary();
int LoadWpDictionary(const char* name);
void LoadDefaultWpDictionary();
void PrepareForKey();
bool bPredictionStripShown();
char* AcceptPrediction(int key);
void SyncPredictionStrip(int redraw);

// ---------------------------------------------------------------------------
// Not built yet: stand-ins in wordpred/pending.cpp.

// The current language and the synthesizer kind it speaks with.
extern int LANG;
int LangSynthKind();
// The position of the lower-cased character in the current language's
// alphabet, -1 when it is not a letter of it.
int get_wfc(int c);
void SetWordPredictionDefaults(StatusSTRUCT& record);
// The dictionary changed since it was saved; saving it.
extern int wp_changed;
int SaveWpDictionary();
// The cursor moved since the last key.
extern int wp_word_changed;
// A character went into the text.
void WpTextChanged(int blank);
int ClearPredictions(int forgetRoot);
void SetWordPredictionDisplay(int oldState, int newState);
// The prediction strip holds words.
int bPredictionsHeld();
// The strip's key under (x, y), or -1.
int PredictionKeyAt(int x, int y);
void DrawPredictions();
void DrawPredictionStripFrame();
void ClearPredictionStrip();
// Menus hide the strip and show it again.
void HidePredictionStrip();
void ShowPredictionStrip();
// The next drawing of the prediction strip first redraws its empty frame.
extern int wp_frame_redraw;
int WordPredictionMenu();
