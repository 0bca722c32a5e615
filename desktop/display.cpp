// The vocabulary display: a rich-text document laid over the device screen
// that the views fill with text and key pictures. It has one life cycle for
// every view (begin, write, finish), F2 between it and the device, the keys and
// mouse rules of its window, the key pictures drawn with the device's own key
// drawing, and the search index the look-up tools read.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "comm/comm.h"
#include "desktop/commands.h"
#include "desktop/desktop.h"
#include "desktop/menustate.h"
#include "menus/menu.h"
#include "platform/files.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "vocab/activity.h"
#include "vocab/keyfaces.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"

// Cleared when FinishView or ToggleVocabularyDisplay brings the display up, set again when the
// toggle hides it or CloseVocabularyDisplay removes it.
int device_paint_enabled = 1;
plat::RichText voc_doc;
int voc_read_only = 0;
int voc_view_id = 0;
int view_body_start = 0;
// Character positions of the marked phrase, -1 while unset. F6 sets the start and clears the end,
// F7 sets the end, Escape clears both, and Look() turns the state into a caret shape.
int phrase_start = -1, phrase_end = -1, plural_wanted = 0;

namespace {

// The document can exist while hidden behind the device screen, so this is kept apart from
// voc_display_shown; bVocabDisplayShown needs both.
bool voc_exists = false;
int voc_area = 0;  // the user area of the view
int voc_display_shown = 0;
bool building = false;  // a view is being written: nothing is shown meanwhile

const char kReturnText[] = "Return to &Emulator\tF2";
const char kGoToText[] = "Go to &Vocabulary Display\tF2";

template <size_t N>
void CopyText(char (&dst)[N], const char* src, size_t max) {
  // Clearing dst first and copying at most N - 1 characters keeps the result terminated even when
  // max is as large as dst. A null src gives an empty text, and src needs no NUL within its first
  // max characters.
  std::memset(dst, 0, N);
  if (src) std::memcpy(dst, src, strnlen(src, max < N - 1 ? max : N - 1));
}

// The key cell that pictures are drawn in, and the screen that was under it:
// taken with io_lock held (before the display lock, as every drawer does), so
// no timer callback draws there meanwhile, and put back once the picture is
// copied, so the device screen never shows the drawn key.
enum { CELL_X = 5, CELL_Y = 146, CELL_MAX_W = 140, CELL_MAX_H = 130 };
std::unique_lock<std::recursive_mutex> cell_lock(io_lock, std::defer_lock);
CSavedArea cell_save;

// A second call while the cell is held does nothing, so the saved area stays the original screen
// and not a key drawn meanwhile. The lock stays held after the return, until ReleaseCell.
void HoldCell() {
  if (cell_lock.owns_lock()) return;
  cell_lock.lock();
  cell_save.Save(CELL_X, CELL_Y, CELL_MAX_W, CELL_MAX_H);
  ForgetCachedPicture(0, 0);
}

// Harmless when the cell was not taken, as when VocKeyFace found nothing to draw. The screen is
// put back before the lock goes, and IoLockReleased runs after it, with the lock no longer held by
// cell_lock.
void ReleaseCell() {
  if (!cell_lock.owns_lock()) return;
  cell_save.Restore();
  cell_save.Free();
  ForgetCachedPicture(0, 0);
  cell_lock.unlock();
  IoLockReleased();
}

bool FindDialogOpen() { return bFindDialogOpen(); }

// The progress message of the view being made (or of the display closing).
CMenuMessage* view_progress = nullptr;
int cursor_shape = CURSOR_ARROW;

// A screen rectangle as RGB bytes, with the locks in their order.
plat::RichPicture CopyScreenPicture(int x0, int y0, int w, int h) {
  // The rectangle is not clipped, so it must lie on the screen. Taking io_lock again here while
  // HoldCell owns it works because the mutex is recursive and the thread is the same.
  plat::RichPicture pic;
  pic.width = w;
  pic.height = h;
  // Three bytes a pixel: a 74 x 76 list picture takes 16872 bytes.
  pic.rgb.resize(static_cast<size_t>(w) * h * 3);
  IoLock lock(io_lock);
  CDisplayLock dc;
  uint8_t* out = pic.rgb.data();
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // Screen pixels are palette indexes, and a palette entry holds red in bits 16 to 23, green
      // in 8 to 15 and blue in 0 to 7.
      uint32_t c = device_palette[dc.m_pBits[y0 + y][x0 + x]];
      *out++ = static_cast<uint8_t>(c >> 16);
      *out++ = static_cast<uint8_t>(c >> 8);
      *out++ = static_cast<uint8_t>(c);
    }
  return pic;
}

// The index of a function name in func_names, skipping null entries; -1 when the name is not
// there, which cannot equal a label's byte code.
int MenuFunction(const char* name) {
  for (int i = 0; i < N_FUNCTIONS; i++)
    if (func_names[i] && std::strcmp(func_names[i], name) == 0) return i;
  return -1;
}

// The toolbox keys that open a settings menu have their text drawn blue.
bool IsBlueToolboxLabel(const char* label) {
  static const char* const kMenus[] = {"SETTINGS-MENU",    "AUDITORY-PROMPT-MENU",     "FEEDBACK-MENU",
                                       "OUTPUT-MENU",      "SELECTION-TECHNIQUE-MENU", "SPEECH-MENU",
                                       "WORD-PREDICT-MENU"};
  // A label whose first byte is 252 or more holds a function number in its second byte, the form
  // VocKeyFace writes for core keys without a label. Ordinary text such as "A" (65) stops here.
  if (static_cast<uint8_t>(label[0]) < 252) return false;
  int code = static_cast<uint8_t>(label[1]);
  for (const char* m : kMenus)
    if (MenuFunction(m) == code) return true;
  return false;
}

// The selection's two ends: where it was begun (the anchor) and where the
// caret is. A selection set otherwise (a view, Find, typing) has its caret at
// its end.
int sel_anchor = 0, sel_caret = 0;

// The document keeps just an ordered range, so the direction lives here. With anchor 9 and caret 4
// a document range of 4 to 9 still matches and the direction is kept; a different range means
// something else set the selection, and the ends are taken from it.
void SyncSelectionEnds() {
  int s, e;
  voc_doc.GetSel(s, e);
  if (std::min(sel_anchor, sel_caret) != s || std::max(sel_anchor, sel_caret) != e) sel_anchor = s, sel_caret = e;
}

// The caret to pos; extending keeps the anchor, so the text between is selected.
void MoveCaret(int pos, bool extend) {
  // The ends are synchronised first, or an extension would start from a stale anchor. The clamp
  // lets callers pass sel_caret - 1 at the start or sel_caret + 1 at the end without a check.
  SyncSelectionEnds();
  sel_caret = std::clamp(pos, 0, voc_doc.Length());
  if (!extend) sel_anchor = sel_caret;
  voc_doc.SetSel(sel_anchor, sel_caret);
}

// A move to the line above or below, each paragraph a line, the column kept
// as far as the line reaches. (The window lays the display out itself and
// gives its own moves as positions.)
int LineMove(int pos, bool down) {
  const std::vector<int32_t>& cells = voc_doc.cells();
  const int n = voc_doc.Length();
  auto start_of = [&](int p) {
    while (p > 0 && cells[p - 1] != plat::RichText::PARAGRAPH) p--;
    return p;
  };
  auto end_of = [&](int p) {
    while (p < n && cells[p] != plat::RichText::PARAGRAPH) p++;
    return p;
  };
  // In "abcdef" followed by a line "xy", position 5 has column 5. Down asks for 7 + 5 = 12 but
  // stops at 9, the end of "xy"; up from 8 (column 1) gives 1. On the first line up goes to 0, and
  // on the last line down goes to the document's end.
  const int start = start_of(pos), column = pos - start;
  if (!down) return start == 0 ? 0 : std::min(start_of(start - 1) + column, start - 1);
  const int end = end_of(pos);
  return end == n ? n : std::min(end + 1 + column, end_of(end + 1));
}

// The keys that move the caret, as in any editor: Shift selects as it moves,
// Ctrl+A selects everything.
void CaretKey(uint32_t key, int32_t mods) {
  SyncSelectionEnds();
  const bool shift = mods & plat::KEYMOD_SHIFT;
  const int s = std::min(sel_anchor, sel_caret), e = std::max(sel_anchor, sel_caret);
  switch (key) {
    // A plain A does nothing here, since its text arrives as MSG_CHAR. For Ctrl+A the first move
    // drops the old anchor to 0 and the second extends from there.
    case 'A':
      if (!(mods & plat::KEYMOD_CTRL)) return;
      MoveCaret(0, false);
      MoveCaret(voc_doc.Length(), true);
      return;
    // Without Shift an arrow first ends a selection at its own side.
    case plat::VK_LEFT: MoveCaret(shift || s == e ? sel_caret - 1 : s, shift); return;
    case plat::VK_RIGHT: MoveCaret(shift || s == e ? sel_caret + 1 : e, shift); return;
    case plat::VK_UP: MoveCaret(LineMove(sel_caret, false), shift); return;
    case plat::VK_DOWN: MoveCaret(LineMove(sel_caret, true), shift); return;
    default: return;
  }
}

plat::RichTextLook Look() {
  plat::RichTextLook look;
  look.background = device_palette[key_colors[voc_read_only ? 9 : 7]] & 0xFFFFFF;
  look.left_margin = 5;
  // The caret shows the phrase marking: none in a read-only view, wide once an end is set, wide
  // and grey while there is just a start. The end is tested first because a finished phrase has
  // both.
  if (voc_read_only)
    look.caret_width = 0;
  else if (phrase_end >= 0)
    look.caret_width = 4;
  else if (phrase_start >= 0)
    look.caret_width = 4, look.grey_caret = true;
  return look;
}

}  // namespace

void SetCursorShape(int shape) {
  // An unknown shape leaves the current one in force, and the host is told that one again.
  if (shape == CURSOR_WAIT || shape == CURSOR_ARROW) cursor_shape = shape;
  if (plat::HaveHost()) plat::host().SetBusyCursor(cursor_shape == CURSOR_WAIT);
}

int CursorShape() { return cursor_shape; }

// The caller must keep the returned pointer in place of the one it passed, since a null box is
// replaced by a new one on the heap. A box that exists but is no longer active is opened again
// rather than replaced.
CMenuMessage* OpenProgressMessage(CMenuMessage* box, const char* text, const char* text2) {
  char shown[PROGRESS_TEXT_MAX + 1];
  if (text && text2)
    std::snprintf(shown, sizeof shown, "%s %s", text, text2);
  else
    std::snprintf(shown, sizeof shown, "%s", text ? text : text2 ? text2 : "");
  if (box && box->m_bActive) {
    box->SetText(shown);
    return box;
  }
  if (!box) box = new CMenuMessage;
  box->Open(shown, 0);
  return box;
}

// Takes over the box and deletes it, so a pointer kept elsewhere, such as view_progress, must be
// set to null afterwards. Null is accepted.
void CloseProgressMessage(CMenuMessage* box) {
  if (!box) return;
  if (box->m_bActive) box->Close();
  delete box;
}

void ShowPleaseWait(const char* text) {
  view_progress = OpenProgressMessage(view_progress, text, "Clearing display area...");
  SetCursorShape(CURSOR_WAIT);
}

const CMenuMessage* ViewProgressMessage() { return view_progress; }

bool bVocabDisplayExists() { return voc_exists; }
bool bVocabDisplayShown() { return voc_exists && voc_display_shown; }
void OnVocabDisplayResize(int, int) {}
void FocusVocabDisplay() {}

// Hands the host the document, or null to take the display down. While a view is being built it
// also gets null, so a half-written document is not shown. Code that changes the text or the shown
// flag calls this for the window to follow.
void RefreshVocDisplay() {
  if (!plat::HaveHost()) return;
  if (voc_exists && voc_display_shown && !building)
    plat::host().ShowRichText(&voc_doc, Look());
  else
    plat::host().ShowRichText(nullptr, Look());
}

// Resets the document for a new view without showing it. Since voc_view_id goes back to 0 here, a
// view has to set its id after this call. With unsupported_os set there is no document and the
// result is null.
plat::RichText* CreateVocDisplay() {
  voc_view_id = 0;
  view_body_start = 0;
  if (unsupported_os) return nullptr;
  voc_doc.Clear();
  voc_doc.read_only = false;
  voc_exists = true;
  return &voc_doc;
}

// Null means the user cancelled or no display could be made, and the caller must then write
// nothing. The old display is taken down before the question is asked, so the box appears over the
// device screen.
plat::RichText* ReplaceDisplay() {
  bool was_shown = voc_display_shown;
  voc_display_shown = 0;
  RefreshVocDisplay();
  if (was_shown) InvalidateScreenRect(0, 0, SCREEN_W, SCREEN_H);
  if (voc_doc.modified && plat::HaveHost()) {
    int a = plat::host().MessageBox(
        "\tVocabulary Display is changing.\n\nDo you want to save the previous Vocabulary Display\n\tas a Word "
        "Processor document?",
        "Save Document", plat::BOX_YESNOCANCEL, plat::BOX_ICON_NONE);
    if (a == plat::ANSWER_CANCEL) {
      // On Cancel the old document has not been touched yet, so showing it again is enough to undo
      // the step.
      voc_display_shown = 1;
      RefreshVocDisplay();
      return nullptr;
    }
    if (a == plat::ANSWER_YES) SaveVocabularyDisplay(0, 1);
  }
  CMenuMessage* clearing = OpenProgressMessage(nullptr, "Clearing display area...", nullptr);
  SetCursorShape(CURSOR_WAIT);
  // Cleared before the new document is made, so that a refusal in CreateVocDisplay leaves no
  // display marked as existing.
  voc_exists = false;
  plat::RichText* doc = CreateVocDisplay();
  SetCursorShape(CURSOR_ARROW);
  CloseProgressMessage(clearing);
  return doc;
}

// Starts a view: on a non-null result the caller writes into the document and then calls
// FinishView, since building stays set until then and keeps the display hidden. On null nothing
// was begun and the cursor is already back.
plat::RichText* BeginNewView() {
  SetCursorShape(CURSOR_WAIT);
  plat::RichText* doc = voc_exists ? ReplaceDisplay() : CreateVocDisplay();
  if (!doc) {
    SetCursorShape(CURSOR_ARROW);
    return nullptr;
  }
  voc_read_only = 0;
  // Remembers which user area the view's keys come from, because user_area can change while the
  // display stays.
  voc_area = user_area;
  doc->read_only = false;
  // Undo is off while the view writes; FinishView turns it on again for the user's own edits.
  doc->keep_undo = false;
  building = true;
  if (plat::HaveHost()) plat::host().SetMenuItemText(CMD_RETURN_TO_DEVICE, kReturnText);
  UpdateVocabularyDisplayMenus(1);
  voc_display_shown = 0;
  return doc;
}

void FinishView(bool caretToStart) {
  UpdateVocabularyDisplayMenus(1);
  // Must be cleared before the RefreshVocDisplay below, which otherwise hands the host no
  // document.
  building = false;
  voc_display_shown = 1;
  device_paint_enabled = 0;
  // What the view wrote is not the user's change.
  voc_doc.modified = false;
  // Dropped before undo is kept again, so the user cannot undo the view's own text away.
  voc_doc.ForgetUndo();
  voc_doc.keep_undo = true;
  if (caretToStart) voc_doc.SetSel(0, 0);
  CloseProgressMessage(view_progress);
  // CloseProgressMessage has deleted the box, and a later ShowPleaseWait would otherwise write to
  // it.
  view_progress = nullptr;
  SetCursorShape(CURSOR_ARROW);
  RefreshVocDisplay();
}

// Swaps what is on the screen and leaves the document alone, so text and selection survive the
// trip to the device and back. The menu text names the place the next F2 leads to.
void ToggleVocabularyDisplay() {
  if (!voc_exists) return;
  if (voc_display_shown) {
    voc_display_shown = 0;
    device_paint_enabled = 1;
    if (plat::HaveHost()) plat::host().SetMenuItemText(CMD_RETURN_TO_DEVICE, kGoToText);
    UpdateVocabularyDisplayMenus(0);
    RefreshVocDisplay();
    InvalidateScreenRect(0, 0, SCREEN_W, SCREEN_H);
  } else {
    voc_display_shown = 1;
    device_paint_enabled = 0;
    if (plat::HaveHost()) plat::host().SetMenuItemText(CMD_RETURN_TO_DEVICE, kReturnText);
    UpdateVocabularyDisplayMenus(1);
    RefreshVocDisplay();
  }
}

void CloseVocabularyDisplay(bool freeLists) {
  // While the program is quitting the menus are left alone.
  if (!quit_flag) {
    UpdateVocabularyDisplayMenus(0);
    SetMenuCommandGrey(CMD_RETURN_TO_DEVICE, true);
  }
  // Worked out before the flags and the box are cleared, because a wait cursor may be left from
  // ShowPleaseWait even when no display exists yet.
  bool restore_cursor = voc_exists || view_progress;
  if (voc_exists) {
    bool was_shown = voc_display_shown;
    voc_display_shown = 0;
    voc_exists = false;
    building = false;
    // With the flags already cleared this hands the host null, so it no longer shows voc_doc when
    // the document is emptied below.
    RefreshVocDisplay();
    device_paint_enabled = 1;
    if (was_shown) InvalidateScreenRect(0, 0, SCREEN_W, SCREEN_H);
    // Reuses the box of a view that was being made, if there is one, so two messages do not stand
    // over the screen together.
    view_progress = OpenProgressMessage(view_progress, "Please wait while I clean up!", nullptr);
    SetCursorShape(CURSOR_WAIT);
    voc_doc.Clear();
  }
  if (freeLists) FreeKeyDetailLists();
  voc_view_id = 0;
  CloseProgressMessage(view_progress);
  view_progress = nullptr;
  if (restore_cursor) SetCursorShape(CURSOR_ARROW);
}

void FreeVocabularyDisplay() { CloseVocabularyDisplay(true); }

void CloseDisplayForVocabularyChange() {
  if (!voc_exists && !voc_view_id) return;
  // What the user typed into the display is offered for saving first: the
  // change cannot wait for a Cancel.
  if (voc_exists && voc_doc.modified && plat::HaveHost() &&
      plat::host().MessageBox("\tVocabulary Display is closing.\n\nDo you want to save the Vocabulary Display\n\tas a "
                              "Word Processor document?",
                              "Save Document", plat::BOX_YESNO, plat::BOX_ICON_NONE) == plat::ANSWER_YES)
    SaveVocabularyDisplay(0, 1);
  CloseVocabularyDisplay(true);
}

int VocDisplayArea() { return voc_area; }

// Nothing is redrawn here: a view's text appears with FinishView, and other callers need
// RefreshVocDisplay.
void PasteText(const std::string& text) {
  if (unsupported_os) return;
  voc_doc.ReplaceSel(text);
}
void PasteText(const char* text) { PasteText(std::string(text ? text : "")); }

// ---------------------------------------------------------------------------
// Key pictures.

int InsertKeyPicture(int keyType) {
  if (keyType < 0 || keyType >= KEYTYPES) keyType = 1;
  int w = key_geom[keyType].width + 3, h = key_geom[keyType].height + 3;
  // Limited to the area HoldCell saved, so the copy takes in nothing beyond the cell.
  if (w > CELL_MAX_W) w = CELL_MAX_W;
  if (h > CELL_MAX_H) h = CELL_MAX_H;
  int s, e;
  // The position is read before the insertion, because the picture moves the caret.
  voc_doc.GetSel(s, e);
  int result = s == e ? s : -1;
  plat::RichPicture pic = CopyScreenPicture(CELL_X, CELL_Y, w, h);
  ReleaseCell();
  voc_doc.InsertPicture(std::move(pic));
  return result;
}

// Leaves the key on the screen and the cell locked, so a call must be followed by InsertKeyPicture
// or KeyListPicture, which copy the key and release the cell. Other kinds return before the cell
// is taken.
void DrawVocKeyFace(int kind, KeyFaceSTRUCT* face, int blue, int large) {
  if (kind != 3 && kind != 6 && kind != 8) return;
  HoldCell();
  int saved_com = status.sp_com();
  int row = face->row, col = face->col, type = face->keytype;
  // Row and column 0 draw the key in the top-left cell wherever it really belongs. The face's
  // location and type and the status value are put back below, so the caller's face and the device
  // state come out unchanged.
  face->row = 0;
  face->col = 0;
  if (large && type == 5) face->keytype = 1;
  if (face->keytype < 1 || face->keytype > 5) face->keytype = 1;
  status.set_sp_com(kind == 3 ? COMM_MODE : 3);
  DrawKey(face, kind == 6 ? blue : 0);
  status.set_sp_com(saved_com);
  face->row = row;
  face->col = col;
  face->keytype = type;
}

// Fills the face without touching the screen. False means there is nothing to draw: an unknown
// kind, a location past the key table or a core key that opens an activity. The face is cleared
// first, so what a branch does not set stays zero.
bool VocKeyFace(int kind, KeyFaceSTRUCT* face, int row, int col, int id, const uint8_t* icons, int ilen, int* blue) {
  std::memset(face, 0, sizeof *face);
  if (blue) *blue = 0;
  int layout = status.locations();
  face->keytype = layout;
  if (kind == 3) {
    char picture[DB_MAX_PICTURE + 1] = {}, label[LABELLEN + 1] = {}, prompt[LABELLEN + 1 + 64] = {};
    int colour = 0;
    // A negative row or column asks for the activity's own key, read from its header; otherwise it
    // is one key inside the activity.
    if (row < 0 || col < 0) {
      int shown = 0, no_predict = 0, rows = 0;
      ReadActivityHeader(id, &shown, &no_predict, &rows, picture, label, prompt, &colour);
      face->state = FACE_COMPLETE;
    } else {
      char* message = nullptr;
      int recorded = 0;
      uint8_t extra[8] = {};
      int len = ReadActivityKey(id, row, col, &message, picture, label, &recorded, &colour, extra);
      // A key without a label shows the start of its message, cut to LABELLEN.
      if (!label[0] && message && len > 0) CopyText(label, message, LABELLEN);
      // A key counts as filled when it has message text or a recording; a recording alone is
      // enough.
      face->state = (len > 0 && message && message[0]) || recorded ? FACE_COMPLETE : FACE_NONE;
      face->custom_label = 1;
      if (message) BufFree(&message);
    }
    face->row = row;
    face->col = col;
    face->colour = colour;
    CopyText(face->label, label, LABELLEN);
    CopyText(face->picture, picture, DB_MAX_PICTURE);
    return true;
  }
  if (kind == 6) {
    int page_layout = 0;
    // A page may have its own layout; one outside 1 to 5 is ignored and the device's present
    // layout stays.
    if (ReadPageHeader(id, &page_layout, nullptr) && page_layout >= 1 && page_layout <= 5) face->keytype = page_layout;
    char* message = nullptr;
    char picture[DB_MAX_PICTURE + 1] = {}, label[LABELLEN + 1] = {};
    int recorded = 0, colour = 0;
    int len = ReadPageKey(id, row << 4 | col, &message, picture, label, &recorded, &colour);
    face->row = row;
    face->col = col;
    // When the key cannot be read the face keeps its location and type and nothing else, yet the
    // result is still true.
    if (len >= 0) {
      if (!label[0] && message) CopyText(label, message, LABELLEN);
      CopyText(face->label, label, LABELLEN);
      CopyText(face->picture, picture, DB_MAX_PICTURE);
      if (colour < NUM_KEY_COLORS) face->colour = colour;
      face->state = FACE_COMPLETE;
      face->custom_label = 1;
      if (blue && id == TOOLBOX_PAGE && IsBlueToolboxLabel(face->label)) *blue = 1;
    }
    if (message) BufFree(&message);
    return true;
  }
  if (kind != 7 && kind != 8) return false;
  // Row and column share one number, the column in the low four bits: row 3, column 10 is 58, and
  // 58 >> 4 and 58 & 15 give them back. A negative row or column means location 0.
  int location = (row < 0 || col < 0) ? 0 : (row << 4 | col);
  if (location >= N_KEYTAB) return false;
  const KeyTabSTRUCT& k = keytab[location];
  face->row = location >> 4;
  face->col = location & 15;
  face->colour = k.color;
  if (k.func == KEY_FN_ACTIVITY) return false;
  // The mask for a column has one bit for each row. A hidden key skips the lookups and keeps just
  // its location, type and colour.
  bool shown = (status.key_shown(face->col) >> face->row) & 1;
  if (shown) {
    if (k.func == KEY_FN_ICON) {
      int state = FACE_NONE;
      // With no icons chosen yet, the key shows what its icon can start. ScanFirstIcons fills a
      // table for the icons together, and the key takes the row of its own icon. Without a buffer
      // the state stays FACE_NONE and the icon's plain picture is used below.
      if (!icons || ilen <= 0) {
        char* block = BufAlloc(NEXT_ICON_OWNER, BUF8K_SIZE);
        if (block) {
          auto* table = reinterpret_cast<IconPredSTRUCT*>(block);
          std::memset(table, 0, sizeof(IconPredSTRUCT) * NEXT_ICON_ROWS);
          ScanFirstIcons(table);
          const IconPredSTRUCT& e = table[k.icon & 0x7F];
          state = e.flags & (NEXT_LONGER | NEXT_COMPLETE);
          // The flags left after the two state bits choose the label style: 4 gives 1, 8 gives 2,
          // and anything else, both together included, gives 0.
          int extra = e.flags & ~(NEXT_LONGER | NEXT_COMPLETE);
          face->custom_label = extra == 4 ? 1 : extra == 8 ? 2 : 0;
          CopyText(face->label, e.label, LABELLEN);
          CopyText(face->picture, e.picture, DB_MAX_PICTURE);
          if (e.flags & NEXT_COMPLETE) face->colour = e.colour;
          BufFree(&block);
        }
      } else {
        char* message = nullptr;
        char picture[DB_MAX_PICTURE + 1] = {}, label[LABELLEN + 1] = {};
        int colour = 0;
        int len = LookupMessage(PCT_AREA, icons, ilen, &message, picture, label, nullptr, &colour);
        // The key is complete when the sequence exists and ends with this key's icon; otherwise it
        // is treated as a step within a longer sequence.
        if (icons[ilen - 1] == k.icon && len >= 0) {
          state = FACE_COMPLETE;
          face->custom_label = 1;
          CopyText(face->picture, picture, DB_MAX_PICTURE);
          face->colour = colour;
        } else {
          state = FACE_LONGER;
        }
        if (!label[0] && message && len > 0) CopyText(label, message, LABELLEN);
        CopyText(face->label, label, LABELLEN);
        if (message) BufFree(&message);
      }
      // The icon's plain picture replaces a missing one, and also a found one when embellished
      // icons are off.
      if (!face->picture[0] || !status.embellished_icons()) {
        CopyText(face->picture, icontab[k.icon & 0x7F].picture, DB_MAX_PICTURE);
        if (CompareNoCase(face->picture, "TEXTICON") == 0 && state == FACE_LONGER)
          CopyText(face->label, icontab[k.icon & 0x7F].name, sizeof icontab[0].name - 1);
      }
      // Comes after the fallback above, which would otherwise put a picture back on a key that
      // leads nowhere.
      if (status.icon_pred() == 2 && state == FACE_NONE) {
        face->picture[0] = 0;
        face->colour = 0;
      }
    } else if (k.func == KEY_FN_LETTER) {
      // A letter key's text comes from the spelling area, under a two-byte sequence of 0 and the
      // location. The text must be non-empty with no NUL inside, or ProgramError is raised. A
      // label in the key table still wins over it.
      uint8_t key[2] = {0, static_cast<uint8_t>(location)};
      char* buf = nullptr;
      int len = LookupMessage(SPELL_AREA, key, 2, &buf);
      if (!(len > 0 && buf && len == static_cast<int>(std::strlen(buf))))
        ProgramError("len > 0 && len == (int)strlen((char *)buf)", __FILE__, __LINE__);
      if (k.label[0])
        CopyText(face->label, k.label, sizeof k.label - 1);
      else if (buf && len > 0)
        CopyText(face->label, buf, LABELLEN);
      if (buf) BufFree(&buf);
      CopyText(face->picture, k.picture, sizeof k.picture);
    } else {
      if (k.label[0]) {
        CopyText(face->label, k.label, sizeof k.label - 1);
      } else {
        // A function key without a label gets the marker byte 252 and its function number instead
        // of text.
        face->label[0] = static_cast<char>(252);
        face->label[1] = static_cast<char>(k.func);
      }
      CopyText(face->picture, k.picture, sizeof k.picture);
    }
  }
  // The local state above only steers picture, label and colour; the core key faces that reach
  // this line, hidden ones included, are marked complete.
  face->state = FACE_COMPLETE;
  return true;
}

void DrawVocKey(int kind, KeyFaceSTRUCT* face, int row, int col, int id, const uint8_t* icons, int ilen, int large) {
  int blue = 0;
  if (!VocKeyFace(kind, face, row, col, id, icons, ilen, &blue)) return;
  // Kind 7 shares kind 8's drawing. The blue flag can be set only for toolbox page keys.
  DrawVocKeyFace(kind == 7 ? 8 : kind, face, blue, large);
}

// Draws and inserts in one call, so the cell is already released when it returns.
void DrawBlankKey(int kind, const char* pictureName, int large) {
  KeyFaceSTRUCT face{};
  face.state = status.icon_pred();
  CopyText(face.picture, pictureName, DB_MAX_PICTURE);
  face.custom_label = 1;
  face.keytype = status.locations();
  DrawVocKeyFace(kind, &face, 0, large);
  InsertKeyPicture(large ? 1 : status.locations());
}

// Row and column -1 make VocKeyFace read the activity's header instead of one of its keys.
plat::RichPicture ActivityListPicture(int id) { return KeyListPicture(3, -1, -1, id, nullptr, 0); }

plat::RichPicture KeyListPicture(int kind, int row, int col, int id, const uint8_t* icons, int ilen) {
  KeyFaceSTRUCT face{};
  DrawVocKey(kind, &face, row, col, id, icons, ilen, 1);
  // The copied part lies inside the held cell: x 8 to 81 within 5 to 144, y 150 to 225 within 146
  // to 275. The picture goes to the caller, and the document is not touched.
  enum { LIST_X = 8, LIST_Y = 150, LIST_W = 74, LIST_H = 76 };
  plat::RichPicture pic = CopyScreenPicture(LIST_X, LIST_Y, LIST_W, LIST_H);
  ReleaseCell();
  return pic;
}

void ShowKeyDetailPopup(const char* text, int left, int top, int right, int bottom) {
  if (plat::HaveHost()) plat::host().DetailPopup(text ? text : "", left, top, right, bottom);
}

// ---------------------------------------------------------------------------
// The display's keys and mouse.

int VocDisplayMessage(uint32_t msg, uint32_t wParam, int32_t lParam) {
  if (!bVocabDisplayShown()) return 0;
  bool editable = !voc_read_only && !FindDialogOpen();
  switch (msg) {
    case plat::MSG_KEYDOWN: {
      if (editable) {
        int s, e;
        voc_doc.GetSel(s, e);
        switch (wParam) {
          case plat::VK_ESCAPE: phrase_start = phrase_end = -1; break;
          case plat::VK_F6:
            // A new start drops the old end, so a phrase is not left with an end from an earlier
            // marking.
            phrase_start = s;
            phrase_end = -1;
            break;
          case plat::VK_F7: phrase_end = s; break;
          case plat::VK_F8: plural_wanted = 1; break;
          default: CaretKey(wParam, lParam); break;
        }
        RefreshVocDisplay();
      }
      return 1;
    }
    case plat::MSG_KEYUP: return 1;
    case plat::MSG_CHAR: {
      if (!editable) return 1;
      int c = static_cast<int>(wParam & 0xFF);
      static const char kWordEnds[] = "\t !\",.:;?\r\n";
      // The test of c is needed because strchr also finds the terminating NUL, so a 0 would pass
      // as a word end. When the word end is taken the character is not typed here as well.
      if (voc_view_id == CMD_WRITE_WITH_ICONS && c && std::strchr(kWordEnds, c) && WriteWithIconsWordEnd(c)) return 1;
      int s, e;
      voc_doc.GetSel(s, e);
      if (c == 8) {
        // Backspace without a selection selects the character before the caret and deletes that;
        // at position 0 there is none to select.
        if (s == e && s > 0) voc_doc.SetSel(s - 1, s);
        voc_doc.DeleteSel();
      } else if (c == 13 || c == 9 || c >= 32) {
        voc_doc.ReplaceSel(std::string(1, static_cast<char>(c)));
      }
      RefreshVocDisplay();
      return 1;
    }
    case plat::MSG_MOUSEMOVE:
    case plat::MSG_LBUTTONDOWN:
    case plat::MSG_LBUTTONUP:
    case plat::MSG_RBUTTONDOWN:
    case plat::MSG_RBUTTONUP: return 1;  // the display covers the touch screen
    case plat::MSG_DISPLAY_MOUSE: {
      // Here wParam carries the mouse message and lParam the character position under the pointer.
      // Read-only views answer with key details or the rationale dialog, an editable one moves the
      // caret, and there a negative position moves nothing.
      int pos = lParam;
      if (wParam == plat::MSG_RBUTTONDOWN && voc_read_only &&
          (voc_view_id == CMD_VIEW_CORE_KEYS || voc_view_id == CMD_VIEW_ACTIVITY || voc_view_id == CMD_VIEW_PAGE))
        KeyDetailAt(pos);
      else if (wParam == plat::MSG_LBUTTONDBLCLK && voc_read_only && voc_view_id == CMD_VIEW_CORE_KEYS)
        EditRationaleAt(pos);
      else if ((wParam == plat::MSG_LBUTTONDOWN || wParam == plat::MSG_MOUSEMOVE) && editable && pos >= 0) {
        // A press puts the caret there; a drag, or a press with Shift, selects to there.
        MoveCaret(pos, wParam == plat::MSG_MOUSEMOVE);
        RefreshVocDisplay();
      }
      return 1;
    }
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// The search index.

std::vector<uint8_t> SearchIndexStore() {
  // Without an allocated store the result is empty.
  if (!ITAreaStart) return {};
  return std::vector<uint8_t>(ITAreaStart, EndOfIT - IT_LINK_SIZE);
}

int LoadSearchIndex(int area) {
  std::string path = IconTutorFileName(area, 1);
  if (path.empty() || !plat::FileExists(path)) return 0;
  std::vector<uint8_t> bytes;
  // The limit is one byte above IT_MAX_MEM, so that a file too large for the store can be told
  // from one that just fits.
  if (!plat::ReadWholeFile(path, bytes, IT_MAX_MEM + 1)) return 0;
  // A file that is not a sound index (cut short, too large for the store,
  // damaged) is refused, and the index is built anew.
  if (!LoadIconTutorImage(bytes.data(), static_cast<long>(bytes.size()))) return 0;
  it_dirty = 1;
  search_index_loaded = 1;
  // A build notes the plural sequences as it indexes them; a loaded index skips that work, so they
  // are gathered here.
  RememberPluralSequences();
  return 1;
}

// Fills the shared store with the search index, from the area's file when the vocabulary has not
// changed, else by a build. A shown display is hidden for the wait box and is not brought back
// here. It does nothing during a transfer or when the vocabulary tools are refused.
void EnsureSearchIndex() {
  if (doing_xfr || unsupported_os) return;
  ClearIndexedTables();
  if (bVocabDisplayShown()) ToggleVocabularyDisplay();
  CMenuMessage wait;
  wait.Open(prompts[201], 1);  // "Please Wait..."
  // The tutor index shares the store: it is written before the store is emptied.
  if (!search_index_loaded && it_dirty) SaveIconTutor();
  InitIconTutor(0);
  it_abort = 0;
  // A changed vocabulary makes the stored index out of date, so the file is not even tried. The
  // mark is cleared only after a build that succeeded.
  if (voc_changed || !LoadSearchIndex(user_area)) {
    if (BuildSearchIndexStore()) {
      voc_changed = 0;
      search_index_loaded = 1;
    }
  }
  // A stop counts even if the build returned success, so a partial index is not taken for a whole
  // one.
  if (it_abort) search_index_loaded = 0;
  if (!search_index_loaded) {
    // A stopped build leaves part of a search index in the store: the tutor
    // index comes back, so the next save does not write it over TUTOR.X.
    int changed = voc_changed;
    InitIconTutor(0);
    LoadIconTutor(user_area);
    voc_changed = changed;
  }
  wait.Close();
}
