// The prediction strip: its frame, the words on it, touches and choosing one.
#include "wordpred/strip.h"

#include <cstring>

#include "access/access.h"
#include "comm/comm.h"
#include "input/keys.h"
#include "menus/editor.h"
#include "menus/msglines.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "screen/gauges.h"
#include "screen/keydraw.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "vocab/sequence.h"
#include "wordpred/predict.h"

uint8_t wp_shown = 0;
int wp_strip_drawn = 0;
int wp_words_drawn = 0;
int wp_frame_redraw = 0;
int wp_more_request = 0;
int wp_first_slot_drawn = 0;
WpSerialOut wp_serial_out = SerialOutputText;

namespace {

constexpr int kTouchLeft = 4, kTouchRight = 670, kTouchTop = 61, kTouchTopLarge = 5, kTouchBottom = 134;
constexpr const char* kMore = "->";

void RestartScanIfAuto() {
  if (scan_settings.auto_restart()) RequestScanStart();
}

// Fills the slots from a root word's rule, in the case the word was typed.
void BuildDerivatives() {
  char word[WP_MAX_WORD + 1];
  WpHeader header;
  if (!WpGetWord(wp_root, &header, word)) return;
  char tag[WP_MAX_TAG + 1] = "";
  if (char* brace = std::strchr(word, WP_END_LETTER)) {
    *brace = 0;
    std::strncat(tag, brace + 1, WP_MAX_TAG);
  }
  std::memset(wp_slots, 0, sizeof wp_slots);
  int root_type = WpRootType(header);
  if (root_type > WP_MAX_ROOT_TYPE) root_type = 0;
  const char* cursor = WpRuleString(WpRuleIndex(header));
  int slot = 0;
  while (*cursor && slot < TOTAL_WP_WORDS) {
    WpSlotSTRUCT& s = wp_slots[slot];
    int len = 0;
    cursor = MakeDerivative(cursor, root_type, word, tag, s.text, &len);
    if (len == 0) continue;
    ApplyTypedCase(s.text);
    s.word_number = 0;
    slot++;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The band.

void DrawPredictionStripFrame() {
  HideScanHighlight();
  DrawBevelBox(5, WP_STRIP_TOP, 670, 70);
  DrawBevelBox(675, WP_STRIP_TOP, 120, 70);
  FillScreenRect(9, 73, WP_WELL_RIGHT, 134, COLOR_WHITE);
  wp_strip_drawn = 1;
  RestoreScanHighlight();
}

void ClearPredictionStrip() {
  wp_strip_drawn = 0;
  FillScreenRect(0, WP_STRIP_TOP, 799, WP_STRIP_BOTTOM, COLOR_WHITE);
  DrawBevelBox(5, WP_STRIP_TOP, 378, 70);
  FillScreenRect(9, 73, WP_NORMAL_RIGHT, 134, COLOR_WHITE);
  DrawStatusPanel();
  RedrawStatusPanel();
  DrawClock();
}

void SyncPredictionStrip(int) {
  if (wp_shown) return;
  if (wp_strip_drawn) ClearPredictionStrip();
}

bool bPredictionStripShown() { return wp_shown != 0; }

int bPredictionsHeld() { return wp_words_drawn; }

void SetWordPredictionDisplay(int oldState, int newState) {
  if (choice_strip_shown) return;
  wp_shown = static_cast<uint8_t>(newState ? 1 : 0);
  wp_word_changed = newState ? 1 : 0;
  if ((oldState != 0) == (newState != 0)) {
    if (newState)
      DrawPredictions();
    else
      FillScreenRect(9, 73, WP_NORMAL_RIGHT, 134, COLOR_WHITE);
  } else if (newState) {
    DrawPredictionStripFrame();
  } else {
    ClearPredictionStrip();
  }
  RedrawStatusPanel();
}

// Hiding a strip that is not shown leaves the top strip as it is.
void HidePredictionStrip() {
  if (wp_shown) SetWordPredictionDisplay(1, 0);
}
void ShowPredictionStrip() { SetWordPredictionDisplay(wp_shown, 1); }

// ---------------------------------------------------------------------------
// Words.

void DrawPredictions() {
  if (!wp_shown || !(wp_word_changed || wp_more_request)) return;
  StopScanning();
  ClearPredictions(0);
  wp_more_request = 0;
  if (wp_more_pos < 0) {
    if (!wp_root) {
      PredictCurrentWord();
      if (wp_last_blank && !wp_root) {
        RestartScanIfAuto();
        return;
      }
    }
    if (wp_root) BuildDerivatives();
  }
  int start = 0;
  if (wp_more_pos >= 0) {
    start = wp_more_pos;
    for (int i = 0; i <= wp_more_pos && i < TOTAL_WP_WORDS; i++) wp_slots[i].x_start = wp_slots[i].x_end = 0;
  }
  if (status.wp_highlight() == 0 && status.wp_text() == 0) {
    status.set_wp_highlight(WP_DEFAULT_HIGHLIGHT);
    status.set_wp_text(COLOR_BLACK);
  }
  HideScanHighlight();
  wp_first_slot_drawn = start;
  int x = WP_WORD_X, count = 0;
  for (int i = start; i < TOTAL_WP_WORDS && wp_slots[i].text[0]; i++) {
    WpSlotSTRUCT& s = wp_slots[i];
    int len = static_cast<int>(std::strlen(s.text));
    count += len;
    s.more = 0;
    if (!wp_root && count > WP_MAX_SHOWN) break;
    const char* shown = s.text;
    if (wp_root && count >= WP_MORE_AT) {
      shown = kMore;
      s.more = 1;
    }
    int shown_len = static_cast<int>(std::strlen(shown));
    if (s.more) {
      s.x_start = x - WP_CHAR_W;
      s.x_end = x + 59;
    } else {
      s.x_start = x;
      s.x_end = x + WP_CHAR_W * shown_len - 1;
    }
    if (wp_frame_redraw) {
      DrawPredictionStripFrame();
      wp_frame_redraw = 0;
    }
    char upper[WP_TEXT_SIZE];
    int n = 0;
    for (; shown[n] && n < WP_TEXT_SIZE - 1; n++)
      upper[n] = static_cast<char>(UpperChar(static_cast<uint8_t>(shown[n])));
    upper[n] = 0;
    DrawLcdText(x, WP_WORD_Y, status.wp_highlight(), status.wp_text(), FONT_LARGE, upper);
    wp_words_drawn = 1;
    if (s.more) break;
    x += WP_CHAR_W * len + WP_CHAR_W;
    count += 1;
  }
  RestoreScanHighlight();
  RestartScanIfAuto();
}

int PredictionKeyAt(int x, int y) {
  if (!wp_shown) return -1;
  int top = status.wp_large() ? kTouchTopLarge : kTouchTop;
  if (!(x > kTouchLeft && x < kTouchRight && y >= top && y < kTouchBottom)) return -1;
  for (int i = 0; i < TOTAL_WP_WORDS && wp_slots[i].text[0]; i++)
    if (wp_slots[i].x_start <= x && x <= wp_slots[i].x_end) return KEY_PRED_FIRST + i;
  return -1;
}

char* AcceptPrediction(int code) {
  int idx = code - KEY_PRED_FIRST;
  if (!DEV_ASSERT(idx >= 0 && idx < TOTAL_WP_WORDS)) return nullptr;
  WpSlotSTRUCT& slot = wp_slots[idx];
  if (slot.x_start == 0) return nullptr;
  if (slot.more) {
    wp_more_pos = idx;
    wp_more_request = 1;
    return nullptr;
  }
  EditSTRUCT* w = crnt_edit;
  int blank_after_root = 0;
  if (wp_root) {
    // A derivative: the root and the blank after it give way to it. A root
    // typed in full has no blank after it.
    WpTouchWord(wp_root);
    wp_root = 0;
    wp_more_pos = -1;
    if (w && w->cursor > w->begin && (func_class[static_cast<uint8_t>(w->cursor[-1])] & CLASS_BLANK)) {
      w->cursor--;
      if (w->cursor_col > 0) w->cursor_col--;
      blank_after_root = 1;
    }
  } else if (slot.word_number) {
    wp_root = slot.word_number;
    WpTouchWord(wp_root);
  } else {
    wp_more_pos = -1;
  }
  wp_new_key = 0;
  char* block = BufAlloc(WP_OWNER_ACCEPT, WP_ACCEPT_SIZE);
  if (!block) return nullptr;
  int typed = GetCurrentWord(block);

  int delete_len = static_cast<int>(strnlen(status.wp_delete_cmd(), 19));
  if (status.output_on() && !status.output_delayed() && serial_out_active && delete_len) {
    // A send that fails or is stopped ends serial output for this word.
    int times = typed + blank_after_root;
    for (int i = 0; i < times && serial_out_active; i++)
      if (wp_serial_out(status.wp_delete_cmd(), delete_len, 0) <= 0) serial_out_active = 0;
  }
  if (w) EditorDeleteWord(w, 1);

  int len = static_cast<int>(std::strlen(slot.text));
  if (len <= WP_MAX_TAIL) {
    int n = 0;
    if (w && w->cursor > w->begin && static_cast<uint8_t>(w->cursor[-1]) == CH_SOFT_BLANK) {
      // The soft blank before the word stays in front of it.
      EditorDeleteChar(w);
      block[n++] = static_cast<char>(CH_SOFT_BLANK);
    }
    char* text = block + n;
    std::memcpy(text, slot.text, len);
    text[len] = ' ';
    text[len + 1] = 0;
    if (bWpCapitalise(slot.header)) wp_caps[0] = 1;
    for (int i = 0; i < len; i++) {
      if (status.caps_lock() || (i < WP_MAX_CURRENT && wp_caps[i]))
        text[i] = static_cast<char>(UpperChar(static_cast<uint8_t>(text[i])));
    }
  }
  if (!wp_root) std::memset(wp_caps, 0, sizeof wp_caps);
  ClearPredictions(0);
  return block;
}
