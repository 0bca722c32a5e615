// The rich-text document of the vocabulary display: device characters and
// pictures, one position each, with a selection. The device code edits it; a
// backend only shows it (Host::ShowRichText), so the headless run and the window
// hold the same document and every position means the same thing in both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// A picture: RGB bytes, rows top down, 3 bytes a pixel.
struct RichPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

class RichText {
 public:
  enum : int32_t { PARAGRAPH = '\r' };  // a paragraph mark: one position

  // Cells: 0..255 a device character (PARAGRAPH ends a paragraph), -1 - n
  // picture n of pictures().
  const std::vector<int32_t>& cells() const { return cells_; }
  const std::vector<RichPicture>& pictures() const { return pictures_; }
  int Length() const { return static_cast<int>(cells_.size()); }
  bool IsPicture(int pos) const { return pos >= 0 && pos < Length() && cells_[pos] < 0; }

  // The selection, start <= end. SetSel takes -1 as the end of the text and
  // orders and clamps both.
  void GetSel(int& start, int& end) const {
    start = sel_start_;
    end = sel_end_;
  }
  void SetSel(int start, int end);

  // Replaces the selection by text; "\r\n", a lone "\r" and a lone "\n" each
  // become one paragraph mark. The caret ends after it.
  void ReplaceSel(const std::string& text);
  // Replaces the selection by a picture (one position).
  void InsertPicture(RichPicture picture);
  // Deletes the selection.
  void DeleteSel();
  // The selection as device text, paragraph marks as "\r\n", pictures left out.
  std::string SelectedText() const;
  std::string Text(int start, int end) const;
  // [start, end) as plain text (a copy's text, a saved text file): device
  // characters, paragraph marks as "\r\n", and each run of key pictures and
  // the blanks about them one blank, so the words between read as a sentence.
  std::string PlainText(int start, int end) const;

  // One step of undo: the document as it was before the last change.
  bool CanUndo() const { return has_undo_; }
  void Undo();
  void ForgetUndo() { has_undo_ = false; }
  void Clear();

  // The first match of what in [from, to) searching down (to -1: the end), or
  // the last match starting before from searching up; -1 when none. Whole-word
  // matches have no letter, digit or '_' beside them; without match_case ASCII
  // letters compare without case.
  int Find(const std::string& what, int from, bool down, bool whole_word, bool match_case) const;

  // A position that follows the edits: where a view's own lines end and the
  // user's text begins. Text put at it comes after it; a deletion across it
  // brings it to the deletion's start (all of the lines gone: 0). -1 none.
  int mark = -1;

  bool read_only = false;
  bool modified = false;
  // Changes are remembered for undo; off while a program writes a whole view.
  bool keep_undo = true;
  // Counts every change, so a backend can tell when to show the document anew.
  uint64_t version = 0;

 private:
  void Remember();
  void Changed();
  // The mark after [start, end) became inserted cells.
  void MoveMark(int start, int end, int inserted);

  std::vector<int32_t> cells_;
  std::vector<RichPicture> pictures_;
  int sel_start_ = 0, sel_end_ = 0;
  bool has_undo_ = false;
  std::vector<int32_t> undo_cells_;
  std::vector<RichPicture> undo_pictures_;
  int undo_start_ = 0, undo_end_ = 0, undo_mark_ = -1;
};

// How the display looks while it is shown.
struct RichTextLook {
  uint32_t background = 0xFFFFFF;  // 0x00RRGGBB
  int left_margin = 5;
  int caret_width = 1;  // 0 none (read-only)
  bool grey_caret = false;
};

}  // namespace plat
