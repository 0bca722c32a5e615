/*
 * Edits the cells of a rich-text document, searches them and turns them into text, then passes
 * copies to the clipboard. Each edit first saves the undo state, then moves the mark by the old
 * selection, changes the cells, and finally raises the version. The erase and insert calls rely on
 * the selection staying ordered and within the cells. The clipboard functions use installed hooks,
 * or a process-wide string where a hook is not set.
 */
#include "platform/richtext.h"
#include "platform/clipboard.h"

#include <algorithm>

namespace plat {

namespace {

// Pictures are negative, so they count as word boundaries; every cell from 0xC0 up counts as a
// letter.
bool IsWordCell(int32_t c) {
  return c >= 0 &&
         ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0xC0);
}

int32_t Lower(int32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

}  // namespace

void RichText::SetSel(int start, int end) {
  int n = Length();
  // Both ends are resolved before ordering: with 10 cells, SetSel(-1, 3) selects 3 to 10.
  if (start < 0 || start > n) start = n;
  if (end < 0 || end > n) end = n;
  if (start > end) std::swap(start, end);
  sel_start_ = start;
  sel_end_ = end;
}

void RichText::Remember() {
  if (!keep_undo) {
    // An older step must go too, since restoring it would also discard the edits made without
    // undo.
    has_undo_ = false;
    return;
  }
  undo_cells_ = cells_;
  undo_pictures_ = pictures_;
  undo_start_ = sel_start_;
  undo_end_ = sel_end_;
  undo_mark_ = mark;
  has_undo_ = true;
}

void RichText::MoveMark(int start, int end, int inserted) {
  if (mark < 0 || mark <= start) return;
  // With the mark at 10, replacing 4 to 7 by 5 cells gives 10 + 5 - 3 = 12; a mark at 6 or 7 falls
  // back to 4.
  mark = mark > end ? mark + inserted - (end - start) : start;
}

void RichText::Changed() {
  modified = true;
  version++;
}

void RichText::ReplaceSel(const std::string& text) {
  Remember();
  std::vector<int32_t> in;
  in.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    // Without the unsigned cast, a byte above 127 could become negative and be read as a picture.
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') i++;
      in.push_back(PARAGRAPH);
    } else if (c == '\n') {
      in.push_back(PARAGRAPH);
    } else {
      in.push_back(c);
    }
  }
  MoveMark(sel_start_, sel_end_, static_cast<int>(in.size()));
  cells_.erase(cells_.begin() + sel_start_, cells_.begin() + sel_end_);
  cells_.insert(cells_.begin() + sel_start_, in.begin(), in.end());
  sel_start_ += static_cast<int>(in.size());
  sel_end_ = sel_start_;
  Changed();
}

void RichText::InsertPicture(RichPicture picture) {
  Remember();
  pictures_.push_back(std::move(picture));
  // Taken after the push, so the first picture gives -1. Deleting cells leaves pictures_ alone,
  // which keeps the other indices valid.
  int32_t cell = -static_cast<int32_t>(pictures_.size());
  MoveMark(sel_start_, sel_end_, 1);
  cells_.erase(cells_.begin() + sel_start_, cells_.begin() + sel_end_);
  cells_.insert(cells_.begin() + sel_start_, cell);
  sel_start_++;
  sel_end_ = sel_start_;
  Changed();
}

void RichText::DeleteSel() {
  // An empty selection leaves the undo step and version untouched.
  if (sel_start_ == sel_end_) return;
  Remember();
  MoveMark(sel_start_, sel_end_, 0);
  cells_.erase(cells_.begin() + sel_start_, cells_.begin() + sel_end_);
  sel_end_ = sel_start_;
  Changed();
}

std::string RichText::Text(int start, int end) const {
  std::string s;
  start = std::clamp(start, 0, Length());
  // An end before start, -1 included, gives an empty string.
  end = std::clamp(end, start, Length());
  for (int i = start; i < end; i++) {
    int32_t c = cells_[i];
    if (c == PARAGRAPH)
      s += "\r\n";
    else if (c >= 0)
      s += static_cast<char>(c);
  }
  return s;
}

std::string RichText::PlainText(int start, int end) const {
  std::string s;
  start = std::clamp(start, 0, Length());
  end = std::clamp(end, start, Length());
  for (int i = start; i < end;) {
    int32_t c = cells_[i];
    if (c < 0 || c == ' ') {
      // A run of blanks and pictures: as it is without a picture, else one blank.
      int j = i;
      bool picture = false;
      for (; j < end && (cells_[j] < 0 || cells_[j] == ' '); j++) picture = picture || cells_[j] < 0;
      // Blank, picture, blank becomes one blank; three plain blanks stay three.
      s.append(picture ? 1 : static_cast<size_t>(j - i), ' ');
      i = j;
      continue;
    }
    if (c == PARAGRAPH)
      s += "\r\n";
    else
      s += static_cast<char>(c);
    i++;
  }
  return s;
}

std::string RichText::SelectedText() const { return Text(sel_start_, sel_end_); }

void RichText::Undo() {
  if (!has_undo_) return;
  // Swapping keeps the replaced state, so a second Undo redoes the change.
  cells_.swap(undo_cells_);
  pictures_.swap(undo_pictures_);
  std::swap(sel_start_, undo_start_);
  std::swap(sel_end_, undo_end_);
  std::swap(mark, undo_mark_);
  Changed();
}

void RichText::Clear() {
  cells_.clear();
  pictures_.clear();
  sel_start_ = sel_end_ = 0;
  mark = -1;
  has_undo_ = false;
  modified = false;
  // Counts on instead of restarting, so a backend comparing versions notices the emptied document.
  version++;
}

int RichText::Find(const std::string& what, int from, bool down, bool whole_word, bool match_case) const {
  int n = Length(), m = static_cast<int>(what.size());
  if (m == 0 || m > n) return -1;
  from = std::clamp(from, 0, n);
  auto matches_at = [&](int p) {
    for (int i = 0; i < m; i++) {
      int32_t c = cells_[p + i], w = static_cast<uint8_t>(what[i]);
      if (c < 0) return false;
      if (match_case ? c != w : Lower(c) != Lower(w)) return false;
    }
    if (whole_word && ((p > 0 && IsWordCell(cells_[p - 1])) || (p + m < n && IsWordCell(cells_[p + m])))) return false;
    return true;
  };
  if (down) {
    for (int p = from; p + m <= n; p++)
      if (matches_at(p)) return p;
  } else {
    // Starts where the whole text still fits: 3 characters in 10 cells start at 7 at most. The
    // match may reach past from.
    for (int p = std::min(from - 1, n - m); p >= 0; p--)
      if (matches_at(p)) return p;
  }
  return -1;
}

}  // namespace plat

namespace plat {

namespace {

ClipboardHooks g_clipboard_hooks;
std::string g_own_clipboard;  // a host without a desktop's

}  // namespace

void SetClipboardHooks(const ClipboardHooks& hooks) { g_clipboard_hooks = hooks; }

void SetClipboard(const RichText& doc, int start, int end) {
  if (g_clipboard_hooks.set) g_clipboard_hooks.set(doc, start, end);
  else g_own_clipboard = doc.PlainText(start, end);
}

std::string ClipboardText() { return g_clipboard_hooks.text ? g_clipboard_hooks.text() : g_own_clipboard; }

}  // namespace plat
