// The key views of the vocabulary display: the core key assignments with each
// key's rationale, one activity, one page. Keys appear as pictures drawn with
// the device's key drawing, followed by their details; a right-button press on
// a picture shows the key's details, a double click on a core key edits its
// rationale.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/commands.h"
#include "desktop/desktop.h"
#include "desktop/lookup.h"
#include "input/textentry.h"
#include "platform/files.h"
#include "platform/script.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/globals.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "vocab/activity.h"
#include "vocab/database.h"
#include "vocab/keyfaces.h"
#include "vocab/pages.h"
#include "vocab/userarea.h"
#include "vocab/vocfiles.h"

// Builds the key views in the shared document voc_doc and answers mouse actions on them
// afterwards. The choosers set the selected activity or page and call ShowVocView, which starts a
// new view, runs the builder for the command, then finishes the view or closes the display.
// Builders paste text and pictures at the caret and keep a node per key with the document position
// of its picture. KeyDetailAt and EditRationaleAt find a key by comparing a position with those
// nodes, so node lists and document must come from the same build.
char selected_page_name[33] = "";
// Stays -1 until RunActivityChooser stores a choice. Unlike the page name, ShowVocView does not
// clear it after use.
int selected_activity_id = -1;

namespace {

// The instruction lines of the views.
const char kL1[] = "*\tHold the right mouse button down over a key to view key details.\r\n ";
// Pasted by the core key view alone; activity and page nodes carry no rationale.
const char kL2[] = "*\tDouble-click on a key to edit rationale information.\r\n ";
const char kL3[] = "*\tScroll down(using the scroll bar) to view details text.\r\n ";
const char kL4[] =
    "*\tGo to File->Save and Open to save this information for editing, printing,\r\n\tor to copy and paste into a "
    "PowerPoint\xAE presentation.\r\n\r\n ";
const char kL5[] = "(Read Only)\r\n\r\n ";

// A rationale is split over two stored records of at most RATIONALE_PART bytes, and the dialog
// accepts RATIONALE_MAX bytes. A text of 200 bytes becomes records of 127 and 73 bytes.
enum { RATIONALE_PART = 127, RATIONALE_MAX = 253 };

// One core key as last listed. The location packs row and column as row << 4 | column, counted
// from zero, so it also serves as the index into keytab. The position stays -1 when the list was
// built without a display.
struct CoreKeyNode {
  int pos = -1;
  KeyFaceSTRUCT face{};
  int colour = 0;
  int icon = 0;
  int tool = 0;
  int location = 0;
  bool has_rationale = false;
  std::string rationale;
};
// Holds the key's place but not its message, which ActivityKeyDetail reads again from the database
// when the text is needed.
struct ActivityKeyNode {
  int pos = -1;
  KeyFaceSTRUCT face{};
  int row = 0, key = 0;
};
struct ActivityNode {
  int id = -1;
  int pos = -1;
  KeyFaceSTRUCT face{};
  std::vector<ActivityKeyNode> keys;
};
// The face supplies the row and column for the page lookup; the blue value is kept so that the
// details section draws the key the same way as the overview.
struct PageKeyNode {
  int pos = -1;
  KeyFaceSTRUCT face{};
  int blue = 0;
};
struct PageNode {
  int page = 0;
  char name[PAGE_NAME_BYTES] = "";
  std::vector<PageKeyNode> keys;
};

std::vector<CoreKeyNode> core_keys;
ActivityNode activity_node;
// Guards the use of activity_node, because a default node would otherwise look like an activity
// without keys.
bool have_activity = false;
PageNode page_node;
bool have_page = false;
// Bounds of the core view's details section, or -1 when none is written. EditRationaleAt replaces
// exactly this range after a change.
int details_start = -1, details_end = -1;
int links_heading = -1;  // the position of the word "Links" in the view's last heading

// Returns the start of the selection, which is the insertion point when nothing is selected.
int Caret() {
  int s, e;
  voc_doc.GetSel(s, e);
  return s;
}

// Returns an empty string for a key without a picture, whether the field is blank or holds the
// word "NULL" in any case. The length is bounded because the field may be filled without a
// terminating zero.
std::string PictureName(const KeyFaceSTRUCT& face) {
  std::string name(face.picture, strnlen(face.picture, DB_MAX_PICTURE));
  if (name.empty() || CompareNoCase(name.c_str(), "NULL") == 0) return "";
  return name;
}

// ".P84" on the 84-key layout when the small picture file can be read, else ".DZC".
const char* PictureExtension(const std::string& name) {
  if (status.locations() == 5 && !name.empty()) {
    const char* file = IconPictureFile(name.c_str(), 1);
    if (file[0] && plat::FileExists(file)) return ".P84";
  }
  return ".DZC";
}

// Tries the icon's own name, then the key's label, then its picture name, and last a numbered
// fallback. The mask keeps the table index within 0 to 127, while the fallback prints the number
// unmasked.
std::string IconName(const CoreKeyNode& n) {
  const IconTabSTRUCT& ic = icontab[n.icon & 0x7F];
  const KeyTabSTRUCT& k = keytab[n.location];
  if (ic.name[0]) return std::string(ic.name, strnlen(ic.name, sizeof ic.name));
  if (k.label[0]) return std::string(k.label, strnlen(k.label, sizeof k.label));
  if (k.picture[0]) return std::string(k.picture, strnlen(k.picture, sizeof k.picture));
  return FormatText("Icon #%d", n.icon);
}

// The key's label as text: a function token names its function.
std::string LabelText(const KeyFaceSTRUCT& face) {
  // A first label byte of 252 or more marks a token, and the second byte is then the index into
  // func_names. The casts matter: with a signed char, the first test would never be true. An index
  // beyond the table gives an empty label.
  if (static_cast<uint8_t>(face.label[0]) >= 252) {
    int code = static_cast<uint8_t>(face.label[1]);
    return code < N_FUNCTIONS ? func_names[code] : "";
  }
  return std::string(face.label, strnlen(face.label, LABELLEN));
}

std::string DisplayText(const char* message) { return message ? ShownText(message, 255) : ""; }

// Picks the picture type for a details entry: 1 for a large drawing, otherwise the number of
// locations of the current layout.
int LargeType(bool large) { return large ? 1 : status.locations(); }

// Places the pop-up at the right edge of the picture at pos.
void Popup(const std::string& text, int pos) {
  int left = 0, top = 0;
  int x = 0, y = 0, nx = 0, ny = 0;
  // The character after the picture gives its right edge if it is on the same line. At a line end
  // the width is estimated from the preceding character instead: with the picture at x 300 and its
  // predecessor at 200, the edge is taken as 2 * 300 - 200 = 400. With no predecessor the
  // picture's own x is used.
  if (plat::HaveHost() && plat::host().RichTextPointFromChar(pos, x, y)) {
    if (plat::host().RichTextPointFromChar(pos + 1, nx, ny) && ny == y)
      left = nx;
    else
      left = x * 2 - (pos > 0 && plat::host().RichTextPointFromChar(pos - 1, nx, ny) ? nx : x);
    top = y;
    left--;
    top--;
  }
  ShowKeyDetailPopup(text.c_str(), left, top, 799, 599);
}

// ---------------------------------------------------------------------------
// Core keys.

std::string CoreKeyDetail(const CoreKeyNode& n, bool inText) {
  // Builds the same facts in two shapes: plain line feeds for the pop-up, or indented text with
  // paragraph breaks for the document. The rationale line is left out when there is none. Row and
  // column are unpacked from the location and shown from one, so location 0x25 reads as R3C6.
  std::string name = IconName(n), pic = PictureName(n.face);
  const char* ext = PictureExtension(pic);
  const char* kind = n.tool ? "TOOL" : "ICON";
  int r = n.location >> 4, c = n.location & 15;
  if (!inText) {
    if (n.has_rationale)
      return pic.empty()
                 ? FormatText("Icon Name:%s\nIcon or Tool?:%s\nRationale:%s\n\nLocation:(R%dC%d)\nIcon File:", name.c_str(),
                          kind, n.rationale.c_str(), r + 1, c + 1)
                 : FormatText("Icon Name:%s\nIcon or Tool?:%s\nRationale:%s\n\nLocation:(R%dC%d)\nIcon File:%s%s",
                          name.c_str(), kind, n.rationale.c_str(), r + 1, c + 1, pic.c_str(), ext);
    return pic.empty() ? FormatText("Icon Name:%s\nIcon or Tool?:%s\nLocation:(R%dC%d)\nIcon File:", name.c_str(), kind,
                                r + 1, c + 1)
                       : FormatText("Icon Name:%s\nIcon or Tool?:%s\nLocation:(R%dC%d)\nIcon File:%s%s", name.c_str(), kind,
                                r + 1, c + 1, pic.c_str(), ext);
  }
  if (n.has_rationale)
    return pic.empty()
               ? FormatText("\r\n Icon Name:%s\n Icon or Tool?:%s\n Rationale:%s\n Location:(R%dC%d)\n Icon File:\n\n ",
                        name.c_str(), kind, n.rationale.c_str(), r + 1, c + 1)
               : FormatText("\r\n Icon Name:%s\n Icon or Tool?:%s\n Rationale:%s\n Location:(R%dC%d)\n Icon File:%s%s\n\n ",
                        name.c_str(), kind, n.rationale.c_str(), r + 1, c + 1, pic.c_str(), ext);
  return pic.empty() ? FormatText("\r\n Icon Name:%s\n Icon or Tool?:%s\n Location:(R%dC%d)\n Icon File:\n\n ",
                              name.c_str(), kind, r + 1, c + 1)
                     : FormatText("\r\n Icon Name:%s\n Icon or Tool?:%s\n Location:(R%dC%d)\n Icon File:%s%s\n\n ",
                              name.c_str(), kind, r + 1, c + 1, pic.c_str(), ext);
}

// Draws from a copy, so the drawing call cannot alter the stored face. The position of this second
// picture is not recorded, so a press on it finds no node; only the picture in the key grid
// answers.
void WriteCoreKeyDetail(CoreKeyNode& n) {
  bool large = status.locations() == 5;
  KeyFaceSTRUCT face = n.face;
  DrawVocKeyFace(8, &face, 0, large);
  InsertKeyPicture(LargeType(large));
  PasteText(CoreKeyDetail(n, true));
}

// Writes at the current caret, so the caller must place it first. Both bounds are taken anew here,
// because a changed rationale changes the length of the section.
void WriteCoreDetails() {
  details_start = Caret();
  for (CoreKeyNode& n : core_keys) WriteCoreKeyDetail(n);
  details_end = Caret();
}

CoreKeyNode* CoreNodeAt(int pos) {
  // Nodes that were never drawn carry -1, so a negative position must be refused before the
  // comparison or it would match one of them.
  if (pos < 0) return nullptr;
  for (CoreKeyNode& n : core_keys)
    if (n.pos == pos) return &n;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Activities.

std::string ActivityLabelOf(int id) {
  char label[LABELLEN + 1] = "";
  ActivityLabel(id, label, sizeof label);
  return label;
}

// Describes either the activity itself, when the position is that of its heading picture, or one
// of its keys, given by the node. Callers that want a key's text whatever the position pass -1. An
// empty result means that there is no node or that its record could not be read.
std::string ActivityKeyDetail(int position, const ActivityNode& act, const ActivityKeyNode* node, bool inText) {
  std::string label = ActivityLabelOf(act.id);
  // The test for a negative position keeps -1 from matching an activity whose heading picture was
  // never inserted.
  if (position >= 0 && position == act.pos) {
    std::string pic = PictureName(act.face);
    int where = GetActivityPosition(act.id);
    return pic.empty() ? FormatText("Activity Name: %s\nActivity Position: %d\nActivity ID: %d\nIcon File: none",
                                label.c_str(), where, act.id)
                       : FormatText("Activity Name: %s\nActivity Position: %d\nActivity ID: %d\nIcon File: %s%s",
                                label.c_str(), where, act.id, pic.c_str(), PictureExtension(pic));
  }
  if (!node) return "";
  char* message = nullptr;
  char picture[DB_MAX_PICTURE + 1] = "", key_label[LABELLEN + 1] = "";
  int recorded = 0, colour = 0;
  uint8_t extra[8] = {};
  int len = ReadActivityKey(act.id, node->row, node->key, &message, picture, key_label, &recorded, &colour, extra);
  // A failed read may still have handed out a buffer, so it is released on this path as well.
  if (len < 0) {
    if (message) BufFree(&message);
    return "";
  }
  std::string text = DisplayText(message);
  if (message) BufFree(&message);
  std::string shown_label = LabelText(node->face);
  std::string pic = PictureName(node->face);
  const char* ext = PictureExtension(pic);
  if (!inText)
    return pic.empty() ? FormatText("Activity Name:%s\nKey Label:%s\nIcon File:\nRow %d; Key %d\n%s", label.c_str(),
                                shown_label.c_str(), node->row + 1, node->key + 1, text.c_str())
                       : FormatText("Activity Name:%s\nKey Label:%s\nIcon File:%s%s\nRow %d; Key %d\n%s", label.c_str(),
                                shown_label.c_str(), pic.c_str(), ext, node->row + 1, node->key + 1, text.c_str());
  return pic.empty()
             ? FormatText("\r\n Activity Name: %s\n Key Label: %s\n Icon File: none\n Row %d; Key %d\n%s\n\n ",
                      label.c_str(), shown_label.c_str(), node->row + 1, node->key + 1, text.c_str())
             : FormatText("\r\n Activity Name: %s\n Key Label: %s\n Icon File: %s%s\n Row %d; Key %d\n%s\n\n ",
                      label.c_str(), shown_label.c_str(), pic.c_str(), ext, node->row + 1, node->key + 1, text.c_str());
}

// The format must begin with two paragraph breaks followed by "Links", since the stored position
// is worked out from that.
void PasteLinksHeading(const char* format, const char* name) {
  int before = Caret();
  PasteText(FormatText(format, name));
  // A paragraph break counts as one position although it is written as two characters: with the
  // caret at 500 before the paste, "Links" begins at 502.
  links_heading = before + 2;  // after the two paragraph marks
}

// Puts "NO " before the heading's "Links" when the link search found nothing.
void MarkNoLinks() { ReplaceHeadingWithNo("Links", links_heading); }

// With no display it just collects the activity's keys, leaving their positions at -1. With a
// display it also draws the key grid, and withDetails adds the instructions, the details section
// and the links heading. The result is the number of keys found.
int ShowActivityDefinition(ActivityNode& act, plat::RichText* display, bool withDetails) {
  act.keys.clear();
  std::string label = ActivityLabelOf(act.id);
  if (display && withDetails) {
    ShowPleaseWait("Please wait for Activities info display.");
    PasteText(kL1);
    PasteText(kL3);
    PasteText(kL4);
    PasteText(kL5);
    MarkViewBodyStart();
    PasteText(FormatText("%s - Activity %s Definition\r\n\r\n ", ViewAreaName().c_str(), label.c_str()));
  }
  if (display) {
    DrawVocKey(3, &act.face, -1, -1, act.id, nullptr, 0, 1);
    act.pos = InsertKeyPicture(1);
    int shown = 0, no_predict = 0, rows = 0, colour = 0;
    char icon[DB_MAX_PICTURE + 1], lab[LABELLEN + 1], prompt[128];
    ReadActivityHeader(act.id, &shown, &no_predict, &rows, icon, lab, prompt, &colour);
    PasteText(shown ? "\r\n " : "  (HIDDEN)\r\n ");
  }
  int per_row = KEYS_PER_FRAME;
  int layout = status.locations();
  for (int row = 0; row < 16; row++) {
    // Gaps are filled so that keys keep their column. With keys at 2 and 5, blanks go to 0 and 1,
    // key 2 sets this to 3, blanks go to 3 and 4, and after key 5 the remaining positions up to
    // per_row are blanked.
    int next = 0;  // the first position of the row not drawn yet
    // A row without a single key produces no line at all, not a line of blanks.
    bool any = false;
    for (int key = 0; key < per_row; key++) {
      char* message = nullptr;
      char picture[DB_MAX_PICTURE + 1] = "", key_label[LABELLEN + 1] = "";
      int recorded = 0, colour = 0;
      uint8_t extra[8] = {};
      int len = ReadActivityKey(act.id, row, key, &message, picture, key_label, &recorded, &colour, extra);
      // Only the existence of the key matters here, so the message is released before the length
      // is tested; that covers a failed read too.
      if (message) BufFree(&message);
      if (len < 0) continue;
      any = true;
      ActivityKeyNode node;
      node.row = row;
      node.key = key;
      if (display) {
        for (; next < key; next++) DrawBlankKey(3, nullptr, 0);
        DrawVocKey(3, &node.face, row, key, act.id, nullptr, 0, 0);
        node.pos = InsertKeyPicture(layout);
        next = key + 1;
      } else {
        // Fills the face without drawing it, so the node can still be described later.
        VocKeyFace(3, &node.face, row, key, act.id, nullptr, 0, nullptr);
      }
      act.keys.push_back(node);
    }
    if (any && display) {
      for (; next < per_row; next++) DrawBlankKey(3, nullptr, 0);
      PasteText("\r\n ");
    }
  }
  if (display && withDetails) {
    PasteText("\r\n ");
    for (const ActivityKeyNode& node : act.keys) {
      KeyFaceSTRUCT face = node.face;
      // Runs as a second pass because the details must follow the complete grid in the document.
      DrawVocKeyFace(3, &face, 0, 0);
      InsertKeyPicture(layout);
      PasteText(ActivityKeyDetail(-1, act, &node, true));
    }
    PasteLinksHeading("\r\n\r\nLinks to Activity %s\r\n ", label.c_str());
  }
  return static_cast<int>(act.keys.size());
}

// ---------------------------------------------------------------------------
// Pages.

int FindPageByName(const char* name) {
  // Starts at 1 because 0 is the result for "not found". The comparison ignores case, which the
  // page chooser relies on when it passes an upper-case name.
  for (int p = 1; p < MAX_PAGES; p++)
    if (page_names[p][0] && CompareNoCase(page_names[p], name) == 0) return p;
  return 0;
}

// Rebuilds the packed location from the face's row and column and reads the message afresh. When
// the read yields no message, the pointer stays null and the text part is empty.
std::string PageKeyDetail(const PageNode& pg, const PageKeyNode& node, bool inText) {
  char* message = nullptr;
  int recorded = 0;
  int location = node.face.row << 4 | node.face.col;
  ReadPageKey(pg.page, location, &message, &recorded);
  std::string text = DisplayText(message);
  if (message) BufFree(&message);
  std::string label = LabelText(node.face), pic = PictureName(node.face);
  const char* ext = PictureExtension(pic);
  int r = node.face.row + 1, c = node.face.col + 1;
  if (!inText)
    return pic.empty() ? FormatText("Page Name:%s\nKey Label:%s\nIcon File:\nLocation:(R%dC%d)\n%s", pg.name, label.c_str(),
                                r, c, text.c_str())
                       : FormatText("Page Name:%s\nKey Label:%s\nIcon File:%s%s\nLocation:(R%dC%d)\n%s", pg.name,
                                label.c_str(), pic.c_str(), ext, r, c, text.c_str());
  return pic.empty() ? FormatText("\r\n Page Name: %s\n Key Label: %s\n Icon File: none\n Location: (R%dC%d)\n %s\n\n ",
                              pg.name, label.c_str(), r, c, text.c_str())
                     : FormatText("\r\n Page Name: %s\n Key Label: %s\n Icon File: %s%s\n Location: (R%dC%d)\n %s\n\n ",
                              pg.name, label.c_str(), pic.c_str(), ext, r, c, text.c_str());
}

void ShowPageDefinition(const char* name) {
  // Both are reset before the lookup, so an unknown page name leaves no keys of an earlier page
  // behind.
  page_node = PageNode{};
  have_page = false;
  ShowPleaseWait("Please wait for Pages info display.");
  int page = FindPageByName(name);
  PasteText(kL1);
  PasteText(kL3);
  PasteText(kL4);
  PasteText(kL5);
  MarkViewBodyStart();
  PasteText(FormatText("%s - Page %s Definition\r\n\r\n ", ViewAreaName().c_str(), name));
  // An unknown page ends with the instructions and title alone: no grid, no details and no links
  // heading.
  if (page <= 0) return;
  have_page = true;
  page_node.page = page;
  // Keeps the stored spelling for the key details, while the title and the links heading use the
  // name as passed in.
  std::snprintf(page_node.name, sizeof page_node.name, "%s", page_names[page]);
  int layout = 0;
  ReadPageHeader(page, &layout, nullptr);
  int rows = 0, cols = 0;
  GetOverlayRowsCols(layout, &rows, &cols);
  // Layout numbers outside 1 to 5 fall back to picture type 1, so a header that leaves the layout
  // at 0 still gets a valid type.
  int type = layout >= 1 && layout <= 5 ? layout : 1;
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < cols; c++) {
      PageKeyNode node;
      int blue = 0;
      VocKeyFace(6, &node.face, r, c, page, nullptr, 0, &blue);
      node.blue = blue;
      DrawVocKeyFace(6, &node.face, blue, 0);
      node.pos = InsertKeyPicture(type);
      page_node.keys.push_back(node);
    }
    PasteText("\r\n ");
  }
  PasteText("\r\n ");
  for (const PageKeyNode& node : page_node.keys) {
    KeyFaceSTRUCT face = node.face;
    DrawVocKeyFace(6, &face, node.blue, 0);
    InsertKeyPicture(type);
    PasteText(PageKeyDetail(page_node, node, true));
  }
  PasteLinksHeading("\r\n\r\nLinks to Page %s\r\n ", name);
}

// Tells whether at least one record in the area starts with the prefix, by starting a prefix
// search and asking for its first match.
bool AnyRecordWithPrefix(int area, const uint8_t* prefix, int len) {
  // The search state is global. The lock is held until the function returns, so saving, searching
  // and restoring happen as one step.
  DbLock lock(db_lock);
  // Saved and put back below; without that, a prefix search already in progress elsewhere would
  // continue from this one's place.
  CSecondaryLink saved_iter = prefix_iter;
  int saved_icon = prefix_iter_icon;
  bool any = false;
  if (PredictNextIcons(prefix, len, nullptr, area) > 0) {
    uint8_t key[DB_MAX_KEY];
    int klen = 0;
    any = NextPrefixMatch(prefix, len, key, &klen) == 1;
  }
  prefix_iter = saved_iter;
  prefix_iter_icon = saved_icon;
  return any;
}

// The key's picture (or "BLANK" when it has none) for the rationale dialog.
plat::RichPicture PreviewPicture(const std::string& name) {
  plat::RichPicture pic;
  std::vector<uint8_t> pixels(static_cast<size_t>(PictureStride(PICTURE_W)) * PICTURE_H, COLOR_WHITE);
  const char* file = IconPictureFile(name.empty() ? "BLANK" : name.c_str(), 0);
  // Without a readable file the picture is returned as constructed, with no pixels; the dialog is
  // still shown.
  if (!file[0] || !ReadIconPicture(file, pixels.data(), PICTURE_W, PICTURE_H)) return pic;
  pic.width = PICTURE_W;
  pic.height = PICTURE_H;
  pic.rgb.reserve(static_cast<size_t>(PICTURE_W) * PICTURE_H * 3);
  for (int y = 0; y < PICTURE_H; y++)
    for (int x = 0; x < PICTURE_W; x++) {
      // Rows are addressed by the stride, which may be wider than the picture. The palette entry
      // is then split from the top byte down: 0x112233 gives red 0x11, green 0x22 and blue 0x33.
      uint32_t c = device_palette[pixels[static_cast<size_t>(y) * PictureStride(PICTURE_W) + x]];
      pic.rgb.push_back(static_cast<uint8_t>(c >> 16));
      pic.rgb.push_back(static_cast<uint8_t>(c >> 8));
      pic.rgb.push_back(static_cast<uint8_t>(c));
    }
  return pic;
}

}  // namespace

// ---------------------------------------------------------------------------

void FreeKeyDetailLists() {
  // Invalidates any CoreKeyNode pointer obtained from CoreNodeAt and sets the remembered positions
  // back to -1.
  core_keys.clear();
  activity_node = ActivityNode{};
  have_activity = false;
  page_node = PageNode{};
  have_page = false;
  details_start = details_end = links_heading = -1;
}

// Joins the two records, whose keys are '4' or '5' followed by the location byte. A negative
// length ends the loop, so a first part that cannot be read also hides the second. With no records
// the result is empty.
std::string ReadRationale(int location) {
  std::string text;
  for (uint8_t part : {'4', '5'}) {
    uint8_t key[2] = {part, static_cast<uint8_t>(location)};
    char* message = nullptr;
    int len = LookupMessage(SPELL_AREA, key, 2, &message);
    if (len > 0 && message) text.append(message, strnlen(message, static_cast<size_t>(len)));
    if (message) BufFree(&message);
    if (len < 0) break;
  }
  // Twice RATIONALE_PART, the most that two full records hold.
  if (text.size() > 254) text.resize(254);
  return text;
}

// Replaces the stored rationale and returns 1, or returns 0 after telling the user that it did not
// fit. An empty text simply deletes both records and counts as success.
int StoreRationale(int location, const std::string& text) {
  uint8_t key4[2] = {'4', static_cast<uint8_t>(location)}, key5[2] = {'5', static_cast<uint8_t>(location)};
  // Must be read before the first store call, which deletes both records.
  std::string old = ReadRationale(location);
  auto store = [&](const std::string& t) {
    DeleteMessage(SPELL_AREA, key4, 2);
    DeleteMessage(SPELL_AREA, key5, 2);
    int n = static_cast<int>(t.size());
    // The tail is written before the head. For 200 bytes, '5' receives the last 73 and then '4'
    // the first 127.
    if (n > RATIONALE_PART) {
      std::string rest = t.substr(RATIONALE_PART);
      if (StoreMessage(SPELL_AREA, key5, 2, rest.c_str(), static_cast<int>(rest.size()), "", "", 0, 0, nullptr, 0) < 0)
        return false;
    }
    if (n > 0) {
      std::string first = t.substr(0, std::min(n, static_cast<int>(RATIONALE_PART)));
      if (StoreMessage(SPELL_AREA, key4, 2, first.c_str(), static_cast<int>(first.size()), "", "", 0, 0, nullptr, 0) <
          0)
        return false;
    }
    return true;
  };
  if (store(text)) return 1;
  // The failed attempt has already deleted the old records, so the old text is written again.
  store(old);
  if (plat::HaveHost())
    plat::host().MessageBox("The rationale could not be stored: the vocabulary is full.\nThe old rationale is kept.",
                            "Icon Rationale", plat::BOX_OK, plat::BOX_ICON_NONE);
  return 0;
}

// Returns nonzero when there is nothing to show for the kind. Kinds 3, 6 and 8 are the same
// numbers that the key drawing calls here use for activities, pages and core keys. An unknown kind
// counts as empty.
int VocViewIsEmpty(int kind) {
  switch (kind) {
    case 6:
      for (int p = 1; p < MAX_PAGES; p++)
        if (page_names[p][0]) return 0;
      return 1;
    case 3: return NumberOfActivities() == 0;
    case 7: {
      const uint8_t zero = '0';
      return !AnyRecordWithPrefix(SPELL_AREA, &zero, 1);
    }
    case 8:
      // There is no single prefix that covers the whole area, so each first byte from 0 to 127 is
      // tried until one has a record.
      for (int i = 0; i < 128; i++) {
        uint8_t icon = static_cast<uint8_t>(i);
        if (AnyRecordWithPrefix(PCT_AREA, &icon, 1)) return 0;
      }
      return 1;
    default: return 1;
  }
}

// With a display, positions without a drawn key are skipped. Without one, every position of the
// layout gets a node, drawn or not, so the list can be used for its data alone.
void ShowCoreKeyAssignments(plat::RichText* display) {
  core_keys.clear();
  details_start = details_end = -1;
  if (display) {
    ShowPleaseWait("Please wait for Icons info display.");
    PasteText(kL1);
    PasteText(kL2);
    PasteText(kL3);
    PasteText(kL4);
    PasteText(kL5);
    MarkViewBodyStart();
    PasteText(FormatText("%s - Core Key Assignment Information\r\n\r\n ", ViewAreaName().c_str()));
  }
  int layout = status.locations();
  int rows = 0, cols = 0;
  GetOverlayRowsCols(layout, &rows, &cols);
  // Layouts 1 and 5 leave out row 0, but locations keep the true row number, so the first row
  // listed there is R2.
  for (int r = (layout == 1 || layout == 5) ? 1 : 0; r < rows; r++) {
    for (int c = 0; c < cols; c++) {
      CoreKeyNode node;
      node.location = r << 4 | c;
      bool drawn = VocKeyFace(8, &node.face, r, c, 0, nullptr, 0, nullptr);
      if (display) {
        if (!drawn) continue;
        KeyFaceSTRUCT face = node.face;
        DrawVocKeyFace(8, &face, 0, 0);
        node.pos = InsertKeyPicture(layout);
      }
      const KeyTabSTRUCT& k = keytab[node.location];
      node.colour = k.color;
      node.icon = k.icon;
      // A key counts as a tool when its table entry has a function.
      node.tool = k.func != 0;
      node.rationale = ReadRationale(node.location);
      node.has_rationale = !node.rationale.empty();
      core_keys.push_back(node);
    }
    if (display) PasteText("\r\n ");
  }
  if (display && !core_keys.empty()) {
    // The details are written at the caret, so it is moved before the section begins.
    voc_doc.SetSel(-1, -1);
    PasteText("\r\n ");
    WriteCoreDetails();
  }
}

// Returns 1 when the view is on the screen and 0 when it could not be started or built.
int ShowVocView(int commandId) {
  // An existing core key view is reused and merely shown again if hidden. The other views depend
  // on a selection or a search, so they are built anew each time.
  if (commandId == CMD_VIEW_CORE_KEYS && voc_view_id == CMD_VIEW_CORE_KEYS && bVocabDisplayExists()) {
    if (!bVocabDisplayShown()) ToggleVocabularyDisplay();
    return 1;
  }
  plat::RichText* doc = BeginNewView();
  if (!doc) return 0;
  // Switched off for the whole build. The failure branch below switches it back on itself; the
  // success path ends in FinishView instead.
  device_paint_enabled = 0;
  bool ok = true;
  switch (commandId) {
    case CMD_VIEW_CORE_KEYS: ShowCoreKeyAssignments(doc); break;
    case CMD_VIEW_ACTIVITY:
      activity_node = ActivityNode{};
      activity_node.id = selected_activity_id;
      have_activity = true;
      ShowActivityDefinition(activity_node, doc, true);
      // The heading must already be in the document: ShowLinks adds what it finds after it, and
      // MarkNoLinks uses the position noted when the heading was pasted.
      if (!ShowLinks(1, ActivityLabelOf(activity_node.id).c_str())) MarkNoLinks();
      break;
    case CMD_VIEW_PAGE:
      ShowPageDefinition(selected_page_name);
      if (!ShowLinks(3, selected_page_name)) MarkNoLinks();
      break;
    case CMD_CORE_STARTS_WITH:
    case CMD_CORE_ENDS_WITH:
    case CMD_CORE_CONTAINS: ok = ShowCoreSequences(commandId) != 0; break;
    case CMD_DYNAMIC_STARTS_WITH:
    case CMD_DYNAMIC_ENDS_WITH:
    case CMD_DYNAMIC_CONTAINS: ok = ShowDynamicActivities(commandId) != 0; break;
    default: ok = false; break;
  }
  // The three definition views are made read-only. The search views keep whatever voc_read_only
  // holds at this point.
  if (commandId == CMD_VIEW_CORE_KEYS || commandId == CMD_VIEW_ACTIVITY || commandId == CMD_VIEW_PAGE) {
    voc_read_only = 1;
    doc->read_only = true;
  }
  // A page choice serves one view; the next page view needs a new one.
  selected_page_name[0] = 0;
  // Set after the build, and KeyDetailAt uses it to decide which node list a position belongs to.
  voc_view_id = commandId;
  if (ok) {
    FinishView(voc_read_only != 0);
  } else {
    device_paint_enabled = 1;
    CloseVocabularyDisplay(false);
  }
  return ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Pop-ups and the rationale dialog.

void KeyDetailAt(int pos) {
  // Undrawn nodes and an undrawn activity heading carry -1, so a negative position must not reach
  // the comparisons.
  if (pos < 0) return;
  if (voc_view_id == CMD_VIEW_CORE_KEYS) {
    if (CoreKeyNode* n = CoreNodeAt(pos)) Popup(CoreKeyDetail(*n, false), pos);
  } else if (voc_view_id == CMD_VIEW_ACTIVITY && have_activity) {
    // The heading picture describes the activity and has no key node, so it is checked before the
    // keys.
    if (pos == activity_node.pos) {
      Popup(ActivityKeyDetail(pos, activity_node, nullptr, false), pos);
      return;
    }
    for (const ActivityKeyNode& k : activity_node.keys)
      if (k.pos == pos) {
        std::string text = ActivityKeyDetail(pos, activity_node, &k, false);
        // The key's record is read at the moment of the press. If that fails the text is empty and
        // no pop-up appears.
        if (!text.empty()) Popup(text, pos);
        return;
      }
  } else if (voc_view_id == CMD_VIEW_PAGE && have_page) {
    for (const PageKeyNode& k : page_node.keys)
      if (k.pos == pos) {
        Popup(PageKeyDetail(page_node, k, false), pos);
        return;
      }
  }
}

void EditRationaleAt(int pos) {
  // A view of another area's keys never writes into this area.
  if (VocDisplayArea() != user_area) return;
  CoreKeyNode* n = CoreNodeAt(pos);
  if (!n) return;
  std::string name = IconName(*n), pic = PictureName(n->face);
  int r = n->location >> 4, c = n->location & 15;
  plat::DialogModel model;
  model.id = 183;
  model.title = "Icon Rationale";
  model.text = pic.empty()
                   ? FormatText("Icon Name:%s\nIcon File:\nLocation:(R%dC%d)\nRationale:", name.c_str(), r + 1, c + 1)
                   : FormatText("Icon Name:%s\nIcon File:%s%s\nLocation:(R%dC%d)\nRationale:", name.c_str(), pic.c_str(),
                            PictureExtension(pic), r + 1, c + 1);
  model.edits.push_back({"Rationale:", n->rationale, RATIONALE_MAX, true});
  model.picture = PreviewPicture(pic);
  bool ok = plat::HaveHost() ? plat::host().RunDialog(model) : plat::ScriptedDialog(model);
  // The display may have closed meanwhile (an area switch): its key is gone.
  if (!ok || !bVocabDisplayExists() || VocDisplayArea() != user_area) return;
  std::string text = model.edits[0].text;
  // The limit is applied again to the returned text, whatever the dialog let through.
  if (static_cast<int>(text.size()) > RATIONALE_MAX) text.resize(RATIONALE_MAX);
  bool had = n->has_rationale;
  std::string old = n->rationale;
  n->rationale = text;
  n->has_rationale = !text.empty();
  // Nothing before and nothing now: the database and the document are left alone.
  if (!had && !n->has_rationale) return;
  int location = n->location;
  // On failure the node gets its former values back, so the details written below match the
  // rationale that was there before the edit.
  if (!StoreRationale(location, text)) {
    n->rationale = old;
    n->has_rationale = had;
  }
  // The details section is written anew with the rationale in it.
  if (details_start >= 0 && details_end >= details_start) {
    // The view is read-only for the user, so the flag is lifted for the rewrite and then put back
    // as it was. Undo is suspended so that the user cannot step back into a half-replaced section.
    bool ro = voc_doc.read_only;
    voc_doc.read_only = false;
    voc_doc.keep_undo = false;
    // Deleting the selection leaves the caret at the old start, where WriteCoreDetails then writes
    // and notes the new bounds. The grid pictures lie before this range, so the stored key
    // positions stay valid.
    voc_doc.SetSel(details_start, details_end);
    voc_doc.DeleteSel();
    WriteCoreDetails();
    voc_doc.keep_undo = true;
    voc_doc.read_only = ro;
    // The program's own rewrite must not count as an unsaved edit.
    voc_doc.modified = false;
  }
  RefreshVocDisplay();
}

void RunActivityChooser() {
  struct Entry {
    int id;
    std::string label;
  };
  std::vector<Entry> entries;
  // Positions are read in order until the first one without an activity, with 4000 as an upper
  // bound.
  for (int position = 0; position < 4000; position++) {
    int id = GetActivityAt(position);
    if (id < 0) break;
    std::string label = ActivityLabelOf(id);
    // Activities without a label are left out of the list. The dialog items are built from these
    // entries in the same order, so a selected index applies to both.
    if (!label.empty()) entries.push_back({id, label});
  }
  // Sorted by label without case, from the first letter or digit of each.
  auto key = [](const std::string& s) {
    // Skips leading punctuation, so "*Food" sorts as "Food". A label without any letter or digit
    // is compared whole.
    size_t i = 0;
    while (i < s.size() && !std::isalnum(static_cast<unsigned char>(s[i]))) i++;
    return i < s.size() ? s.substr(i) : s;
  };
  // The stable sort keeps activities with equal labels in their position order.
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    return CompareNoCase(key(a.label).c_str(), key(b.label).c_str()) < 0;
  });
  plat::DialogModel model;
  model.id = 181;
  model.title = "Activities";
  plat::DialogChoice choice;
  choice.label = "Select an activity ";
  for (const Entry& e : entries) {
    choice.items.push_back(e.label);
    model.item_pictures.push_back(ActivityListPicture(e.id));
  }
  // An empty list has no selection; the -1 is then caught by the range check after the dialog.
  choice.selected = choice.items.empty() ? -1 : 0;
  model.fields.push_back(choice);
  bool ok = plat::HaveHost() ? plat::host().RunDialog(model) : plat::ScriptedDialog(model);
  int sel = model.fields[0].selected;
  if (!ok || sel < 0 || sel >= static_cast<int>(entries.size())) return;
  selected_activity_id = entries[sel].id;
  // The view to open comes from the menu command that was recorded last, not from the chooser.
  ShowVocView(last_menu_command);
}

void RunPageChooser() {
  std::vector<int> pages;
  for (int p = 0; p < MAX_PAGES; p++)
    if (page_names[p][0]) pages.push_back(p);
  std::stable_sort(pages.begin(), pages.end(),
                   [](int a, int b) { return CompareNoCase(page_names[a], page_names[b]) < 0; });
  plat::DialogModel model;
  model.id = 180;
  model.title = "Pages";
  plat::DialogChoice choice;
  choice.label = "Select a page ";
  for (int p : pages) {
    std::string name = page_names[p];
    // The name is shown and passed on in upper case, which still finds the page because
    // FindPageByName ignores case.
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    choice.items.push_back(name);
  }
  choice.selected = choice.items.empty() ? -1 : 0;
  model.fields.push_back(choice);
  // Cleared before the dialog, so cancelling leaves no earlier page selected.
  selected_page_name[0] = 0;
  bool ok = plat::HaveHost() ? plat::host().RunDialog(model) : plat::ScriptedDialog(model);
  int sel = model.fields[0].selected;
  if (!ok || sel < 0 || sel >= static_cast<int>(choice.items.size())) return;
  // Copies at most 32 characters plus the terminating zero; a longer name is cut.
  std::snprintf(selected_page_name, sizeof selected_page_name, "%s", choice.items[sel].c_str());
  ShowVocView(last_menu_command);
}
