// The prediction strip: its frame, the words on it, touches and choosing one.
#include "wordpred/strip.h"

#include <algorithm>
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

// What the last drawing left on the band: the frame as DrawPredictionStripFrame
// draws it, and on it a row of character cells (the words, 15 pixels a letter
// from WP_WORD_X). While the band on the screen is still that, pixel for pixel,
// the next drawing changes only the cells that differ; any other drawing over
// the band is seen by the comparison and the band is drawn whole again.
constexpr int kBandLeft = 5, kBandTop = WP_STRIP_TOP, kBandWidth = 790, kBandHeight = 70;
constexpr int kCells = (WP_WELL_RIGHT + 1 - WP_WORD_X) / WP_CHAR_W;  // cells wholly inside the well
constexpr int kCellHeight = 25;                                      // the large font's

struct StripCell {
  uint8_t ch = 0;  // 0: the white well
  uint8_t paper = 0, ink = 0;
  bool operator==(const StripCell&) const = default;
};

struct ShownBand {
  bool known = false;
  StripCell cells[kCells];
  uint8_t pixels[kBandHeight][kBandWidth];
};
ShownBand shown_band;

bool bBandAsLeft() {
  if (!shown_band.known) return false;
  for (int y = 0; y < kBandHeight; y++)
    if (std::memcmp(shown_band.pixels[y], &back_buffer[kBandTop + y][kBandLeft], kBandWidth) != 0) return false;
  return true;
}

// Copies n >= 8 pixels eight at a time, the last eight overlapping.
void CopyPixels(uint8_t* to, const uint8_t* from, int n) {
  uint64_t v;
  for (int i = 0; i < n - 8; i += 8) {
    std::memcpy(&v, from + i, 8);
    std::memcpy(to + i, &v, 8);
  }
  std::memcpy(&v, from + n - 8, 8);
  std::memcpy(to + n - 8, &v, 8);
}

void KeepBandCells(int first, int count) {
  int x = WP_WORD_X + first * WP_CHAR_W - kBandLeft;
  for (int y = WP_WORD_Y; y < WP_WORD_Y + kCellHeight; y++)
    CopyPixels(&shown_band.pixels[y - kBandTop][x], &back_buffer[y][x + kBandLeft], count * WP_CHAR_W);
}

// Draws the cells of want that differ from those on the band.
void DrawChangedCells(const StripCell* want) {
  for (int c = 0; c < kCells;) {
    if (want[c] == shown_band.cells[c]) {
      c++;
      continue;
    }
    // A run of changed cells of one kind: blanks, or letters in one colour.
    int end = c + 1;
    while (end < kCells && !(want[end] == shown_band.cells[end]) && (want[end].ch == 0) == (want[c].ch == 0) &&
           want[end].paper == want[c].paper && want[end].ink == want[c].ink)
      end++;
    int x = WP_WORD_X + c * WP_CHAR_W;
    if (want[c].ch == 0) {
      FillScreenRect(x, WP_WORD_Y, x + (end - c) * WP_CHAR_W - 1, WP_WORD_Y + kCellHeight - 1, COLOR_WHITE);
    } else {
      char text[kCells + 1];
      for (int i = c; i < end; i++) text[i - c] = static_cast<char>(want[i].ch);
      text[end - c] = 0;
      DrawLcdText(x, WP_WORD_Y, want[c].paper, want[c].ink, FONT_LARGE, text);
    }
    for (int i = c; i < end; i++) shown_band.cells[i] = want[i];
    KeepBandCells(c, end - c);
    c = end;
  }
}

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
  for (int y = 0; y < kBandHeight; y++)
    std::memcpy(shown_band.pixels[y], &back_buffer[kBandTop + y][kBandLeft], kBandWidth);
  for (StripCell& c : shown_band.cells) c = StripCell{};
  shown_band.known = true;
  RestoreScanHighlight();
}

void ClearPredictionWords() {
  HideScanHighlight();
  if (bBandAsLeft()) {
    // The frame with its letter cells blanked is the frame drawn afresh.
    const StripCell blank[kCells] = {};
    DrawChangedCells(blank);
    wp_strip_drawn = 1;
  } else {
    DrawPredictionStripFrame();
  }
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
  // With the band as the last drawing left it, the words are laid out as cells
  // and only the cells that differ are drawn: the same pixels as the frame
  // drawn afresh and every word drawn on it.
  const bool cells = !wp_frame_redraw && status.page() != TOOLBOX_PAGE && bBandAsLeft();
  // Words on the strip: the clearing below draws the frame afresh.
  const bool fresh = cells && wp_words_drawn;
  StripCell want[kCells];
  if (cells) {
    // The clearing is drawn with the words, as cells.
    if (!fresh) std::copy(shown_band.cells, shown_band.cells + kCells, want);
    wp_words_drawn = 0;
  }
  bool laid_out = true;  // every word fits the cells
  auto settle = [&] {
    if (!cells) return;
    if (laid_out) {
      HideScanHighlight();
      DrawChangedCells(want);
      RestoreScanHighlight();
    } else if (fresh) {
      // A word the cells do not hold: the frame afresh, then every word.
      DrawPredictionStripFrame();
      wp_frame_redraw = 0;
    }
  };
  ClearPredictions(0);
  wp_more_request = 0;
  if (wp_more_pos < 0) {
    if (!wp_root) {
      PredictCurrentWord();
      if (wp_last_blank && !wp_root) {
        settle();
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
  // The words and where they stand.
  struct Placed {
    int x;
    char text[WP_TEXT_SIZE];
  } placed[TOTAL_WP_WORDS];
  int n_placed = 0;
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
    Placed& p = placed[n_placed++];
    p.x = x;
    int k = 0;
    for (; shown[k] && k < WP_TEXT_SIZE - 1; k++) p.text[k] = static_cast<char>(UpperChar(static_cast<uint8_t>(shown[k])));
    p.text[k] = 0;
    if ((x - WP_WORD_X) / WP_CHAR_W + k > kCells) laid_out = false;
    if (s.more) break;
    x += WP_CHAR_W * len + WP_CHAR_W;
    count += 1;
  }
  if (n_placed) wp_words_drawn = 1;
  if (cells && laid_out) {
    const uint8_t paper = static_cast<uint8_t>(status.wp_highlight()), ink = static_cast<uint8_t>(status.wp_text());
    for (int i = 0; i < n_placed; i++)
      for (int k = 0, c = (placed[i].x - WP_WORD_X) / WP_CHAR_W; placed[i].text[k]; k++, c++)
        want[c] = {static_cast<uint8_t>(placed[i].text[k]), paper, ink};
    settle();
  } else {
    if (cells) settle();
    HideScanHighlight();
    for (int i = 0; i < n_placed; i++) {
      if (wp_frame_redraw) {
        DrawPredictionStripFrame();
        wp_frame_redraw = 0;
      }
      DrawLcdText(placed[i].x, WP_WORD_Y, status.wp_highlight(), status.wp_text(), FONT_LARGE, placed[i].text);
      // On a band drawn afresh the word stands in cells the next drawing knows.
      int c = (placed[i].x - WP_WORD_X) / WP_CHAR_W, len = static_cast<int>(std::strlen(placed[i].text));
      if (shown_band.known && c + len <= kCells) {
        for (int k = 0; k < len; k++)
          shown_band.cells[c + k] = {static_cast<uint8_t>(placed[i].text[k]), static_cast<uint8_t>(status.wp_highlight()),
                                     static_cast<uint8_t>(status.wp_text())};
        KeepBandCells(c, len);
      } else {
        shown_band.known = false;
      }
    }
    RestoreScanHighlight();
  }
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
