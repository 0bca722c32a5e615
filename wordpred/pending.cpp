// Stand-ins for word prediction until it is built: English, no dictionary, no
// predictions; the strip's place shows the normal selection strip.
#include <cstring>

#include "runtime/shims.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "wordpred/wordpred.h"

void InitLangDefs() {}
void InitWpDictionary(int) {}
void FreeWpDictionary() {}
int LoadWpDictionary(const char*) { return 1; }
void LoadDefaultWpDictionary() {}
void PrepareForKey() {}
bool bPredictionStripShown() { return false; }
char* AcceptPrediction(int) { return nullptr; }
void SyncPredictionStrip(int) {}

int LANG = 0;
int LangSynthKind() { return 0; }
int get_wfc(int c) {
  c = LowerChar(static_cast<unsigned char>(c));
  return c == '\'' ? 0 : c == '-' ? 1 : (c >= 'a' && c <= 'z') ? c - 'a' + 2 : -1;
}
void SetWordPredictionDefaults(StatusSTRUCT& r) {
  r.set_wp_on(0);
  r.set_wp_recent(5);
  r.set_wp_large(0);
  r.set_wp_highlight(245);
  r.set_wp_text(0);
  std::memset(r.wp_delete_cmd(), 0, 20);
  std::strcpy(r.wp_delete_cmd(), "\033BACKSPACE.");
}
int wp_changed = 0;
int SaveWpDictionary() { return 1; }
int wp_word_changed = 0;
void WpTextChanged(int) {}
int ClearPredictions(int) { return 0; }
void SetWordPredictionDisplay(int, int) {}
int bPredictionsHeld() { return 0; }
int PredictionKeyAt(int, int) { return -1; }
void DrawPredictions() {}
void DrawPredictionStripFrame() {}
void ClearPredictionStrip() {
  DrawBevelBox(5, 69, 378, 70);
  FillScreenRect(9, 73, 378, 134, COLOR_WHITE);
}
void HidePredictionStrip() {}
void ShowPredictionStrip() {}
int wp_frame_redraw = 0;
int WordPredictionMenu() { return 0; }
