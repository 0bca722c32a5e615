// The parts the activity-key and page-key editors share: the key copy, the
// items for text, recording, icon, label and colour, the message box, record
// copies and the selection grid of the copy choosers.
#include "vocab/keyedit.h"

#include <algorithm>
#include <cstring>

#include "input/textentry.h"
#include "menus/menu.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/filereports.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "screen/keydraw.h"
#include "screen/lcd.h"
#include "speech/speech.h"
#include "vocab/vocab.h"
#include "vocab/vocfiles.h"

// Edits one key in memory through menu item handlers: each gets an event, changes the key that
// edit_key points to and calls edit_redraw to show the result. A new recording is only flagged
// there and stays in the temporary file until SettleEditRecording moves it, after the record is
// stored. The record functions copy database records whole, and CRecordingChange uses two of them
// to put records back when its commit fails. The selection grid is a separate menu whose handlers
// share state that RunSelectionGrid sets up and clears, so only one grid can run at a time.
EditKeySTRUCT* edit_key = nullptr;
void (*edit_redraw)() = RedrawMenu;
int edit_lines[2] = {123, 124};

namespace {

// TEXT_BOX_WIDTH is a width, not a text number like the other TEXT_ values.
enum {
  TEXT_SPELL_MESSAGE = 449,
  TEXT_LABEL_PROMPT = 462,
  TEXT_TEXT_TO_SPEAK = 548,
  TEXT_TEXT_TO_DISPLAY = 549,
  TEXT_DECTALK = 540,
  TEXT_RECORDED = 541,
  TEXT_CHOOSE_CATEGORY = 579,
  TEXT_HELP = 914,
  TEXT_MORE_ITEMS = 561,
  TEXT_CANCEL = 538,
  TEXT_OK = 537,
  TEXT_BOX_WIDTH = 496,
  GRID_KEYS = 36,
  GRID_COLUMNS = 9,
  GRID_KEY_TYPE = 1,
};

// Dereferences edit_key without a check, so an editor must set it before an item is drawn or
// selected.
EditKeySTRUCT& K() { return *edit_key; }

void EditMessage() {
  if (!K().message) return;
  // EditText works on a local length, so the stored length changes only when it returns nonzero.
  int length = K().length;
  if (EditText(EDIT_MESSAGE_MAX, K().message, &length, FUNC_OK, prompts[TEXT_SPELL_MESSAGE], nullptr, 1))
    K().length = length;
  edit_redraw();
}

}  // namespace

int AllocEditKey(EditKeySTRUCT& k) {
  // A block already held is kept and just emptied, so a second call does not take another one.
  if (!k.message) k.message = BufAlloc(EDIT_OWNER, BUF8K_SIZE);
  if (!k.message) return 0;
  k.message[0] = 0;
  k.length = 0;
  return 1;
}

void FreeEditKey(EditKeySTRUCT& k) {
  if (k.message) BufFree(&k.message);
  k.length = 0;
}

void ClearEditKey(EditKeySTRUCT& k) {
  if (k.message) k.message[0] = 0;
  k.length = 0;
  k.picture[0] = 0;
  k.label[0] = 0;
  k.colour = 0;
  // had_recording stays as it is: SettleEditRecording needs it to know that the stored record owns
  // a recording that may have to go.
  k.has_recording = 0;
  k.new_recording = 0;
}

void SettleEditRecording(EditKeySTRUCT& k) {
  // A key changed from recorded to text loses its old recording here. A key still recorded but
  // without a new recording passes both tests untouched and keeps the old one.
  if (k.had_recording && !k.recorded) DeleteRecording(k.codes, k.ncodes, k.letter);
  if (k.recorded && k.new_recording) {
    MoveTempRecording(0, k.codes, k.ncodes, k.letter);
    k.had_recording = 1;
  }
  // Also cleared for a text key: a recording made before the type was switched back is not moved
  // and no longer counts as waiting.
  k.new_recording = 0;
}

bool EditItemApplies(int event, int key, int keytype, int needs) {
  // Both sides are compared as truth values. For a text key (recorded 0), EDIT_TEXT gives false ==
  // false and applies, while EDIT_RECORDED gives true == false and does not.
  bool applies = needs == EDIT_ANY || (needs == EDIT_RECORDED) == (K().recorded != 0);
  if (event == MI_DRAW) {
    // The key byte holds the row in its high four bits and the column in its low four: 0x48 is row
    // 4, column 8.
    if (!applies) HatchKey(key >> 4, key & 15, keytype);
    return false;
  }
  if (event != MI_SELECT) return false;
  if (!applies) {
    ErrorBeep(0);
    return false;
  }
  return true;
}

int EditRecordItem(int event, int key) {
  if (!EditItemApplies(event, key, SM_MENU_KEY, EDIT_RECORDED)) return 1;
  // Both flags are set so that Listen is allowed and plays the temporary file instead of the
  // stored recording.
  if (RunRecordMenu()) K().has_recording = K().new_recording = 1;
  edit_redraw();
  return 1;
}

int EditListenItem(int event, int key) {
  if (!EditItemApplies(event, key, SM_MENU_KEY, EDIT_RECORDED)) return 1;
  if (!K().has_recording) {
    ErrorBeep(0);
    return 1;
  }
  // Until the key is settled, a new recording exists only in the temporary file; the codes and
  // letter still name the stored one.
  if (K().new_recording)
    PlayTempRecording(0);
  else
    QueueRecordedSpeech(K().codes, K().ncodes, K().letter);
  return 1;
}

// Edits the same text as EditSpellMessageItem; only the type of message they need differs, so one
// of the two is hatched while the other works.
int EditSpellDisplayItem(int event, int key) {
  if (EditItemApplies(event, key, SM_MENU_KEY, EDIT_RECORDED)) EditMessage();
  return 1;
}

int EditSpellMessageItem(int event, int key) {
  if (EditItemApplies(event, key, SM_MENU_KEY, EDIT_TEXT)) EditMessage();
  return 1;
}

int EditImportItem(int event, int key) {
  if (!EditItemApplies(event, key, SM_MENU_KEY, EDIT_RECORDED)) return 1;
  if (ImportSound(0)) {
    K().has_recording = K().new_recording = 1;
    SetLcdLine(0, 0, prompts[edit_lines[0]], 0, 1, 0);
    SetLcdLine(1, 0, prompts[edit_lines[1]], 0, 0, 0);
  }
  edit_redraw();
  return 1;
}

int EditIconItem(int event, int) {
  if (event != MI_SELECT) return 1;
  char picture[DB_MAX_PICTURE + 1] = {};
  char name[LABELLEN + 1] = {};
  // The choice goes into local buffers first, so a cancelled chooser leaves the key's picture
  // alone.
  if (ChooseIcon(-2, picture, name, LABELLEN, TEXT_CHOOSE_CATEGORY, 0)) {
    CopyText(K().picture, sizeof K().picture, picture);
    // An empty message says the icon's name.
    if (K().message && K().length == 0 && name[0]) {
      // The added space counts in the length: "dog" gives 4. snprintf returns the length it wanted
      // to write, or a negative value on error, hence the clamp.
      int n = std::snprintf(K().message, EDIT_MESSAGE_MAX + 1, "%s ", name);
      K().length = std::clamp(n, 0, static_cast<int>(EDIT_MESSAGE_MAX));
    }
    FlushKeyPictureCache();
  }
  edit_redraw();
  return 1;
}

int EditLabelItem(int event, int) {
  if (event != MI_SELECT) return 1;
  K().label[EDIT_LABEL_MAX] = 0;
  // The resulting length is dropped because the label is used as a terminated string, unlike the
  // message, which carries its own length.
  int length = 0;
  EditText(EDIT_LABEL_MAX, K().label, &length, FUNC_OK, prompts[TEXT_LABEL_PROMPT], nullptr, 0);
  edit_redraw();
  return 1;
}

int EditTypeItem(int event, int key) {
  if (event == MI_SELECT || event == MI_ALTERNATE) {
    int mode = event == MI_SELECT ? 1 : 0;
    // Switching the type touches neither the text nor a recording, so switching back loses
    // nothing. The redraw is needed because other items apply or stop applying with the type.
    if (mode != K().recorded) {
      K().recorded = mode;
      edit_redraw();
    }
    return 1;
  }
  DrawMenuValue(key, prompts[K().recorded ? TEXT_RECORDED : TEXT_DECTALK]);
  return 1;
}

int EditColourItem(int event, int) {
  if (event == MI_DRAW) {
    DrawEditPreview();
    return 1;
  }
  if (event != MI_SELECT) return 1;
  char text[LABELLEN + 1] = {};
  CopyText(text, sizeof text, K().label[0] ? K().label : K().message);
  int colour = ChooseKeyColor(text, K().picture);
  // A negative result keeps the old colour; 0 is stored like other colours.
  if (colour >= 0) K().colour = colour;
  edit_redraw();
  return 1;
}

void FillKeyFace(KeyFaceSTRUCT& face, int row, int col, int keyType, const char* picture, const char* label,
                 const char* message, int colour) {
  // Zeroing the whole face matters for the message copy below, which writes no terminator of its
  // own.
  face = KeyFaceSTRUCT{};
  face.state = FACE_COMPLETE;
  face.row = row;
  face.col = col;
  face.keytype = keyType;
  face.pic_kind = 1;
  face.colour = colour;
  CopyText(face.picture, sizeof face.picture, picture);
  if (label && label[0]) {
    CopyText(face.label, sizeof face.label, label);
    face.custom_label = 1;
  } else if (message) {
    std::memcpy(face.label, message, std::min<size_t>(LABELLEN, std::strlen(message)));
  }
}

void DrawEditMessageBox(int x, int y) {
  DrawMessageTextBox(x, y, TEXT_BOX_WIDTH, prompts[K().recorded ? TEXT_TEXT_TO_DISPLAY : TEXT_TEXT_TO_SPEAK],
                     K().message, nullptr);
}

void DrawEditPreview() { DrawPreviewKey(K().picture, K().label, K().message, K().colour); }

// ---------------------------------------------------------------------------
// Record copies.

bool CopyRecord(int area, const uint8_t* key, int ilen, CopiedRecord& out) {
  char* text = nullptr;
  int len =
      LookupMessage(area, key, ilen, &text, out.picture, out.label, &out.recorded, &out.colour, out.extra, &out.elen);
  // Zero is a record with an empty message; only a negative length means there is none.
  bool found = len >= 0;
  if (found) {
    out.key.assign(key, key + ilen);
    out.message.assign(text ? text : "", text ? std::max(len, 0) : 0);
  }
  // Freed outside the found test, so a block handed back with a failed look-up is released too.
  if (text) BufFree(&text);
  return found;
}

std::vector<CopiedRecord> CopyRecordsWithPrefix(int area, const uint8_t* prefix, int plen) {
  // rec points into the area's memory instead of holding a copy, so the lock must last until its
  // fields are copied.
  DbLock lock(db_lock);
  CSecondaryLink saved_iter = prefix_iter;
  int saved_icon = prefix_iter_icon;
  std::vector<CopiedRecord> out;
  if (PredictNextIcons(prefix, plen, nullptr, area) > 0) {
    uint8_t key[DB_MAX_KEY];
    int len = 0;
    // Each record is read where the iterator stands, as a look-up of its key reads it.
    for (CSecondaryLink rec = prefix_iter; NextPrefixMatch(prefix, plen, key, &len) == 1; rec = prefix_iter) {
      CopiedRecord r;
      r.key.assign(key, key + len);
      r.message.assign(reinterpret_cast<const char*>(rec.pMessage()), static_cast<size_t>(rec.iMsgLen()));
      // A trailing blank is held as a flag outside the stored text and has to be added back.
      if (rec.bBlank()) r.message += ' ';
      // The stored picture and label are counted bytes, so each copy gets its terminator here.
      int n = rec.iIconLen();
      std::memcpy(r.picture, rec.pPicture(), n);
      r.picture[n] = 0;
      n = rec.iLabelLen();
      std::memcpy(r.label, rec.pLabel(), n);
      r.label[n] = 0;
      r.recorded = rec.bRecorded() ? 1 : 0;
      r.colour = rec.iColour();
      r.elen = rec.iExtraLen();
      if (r.elen) std::memcpy(r.extra, rec.pExtra(), r.elen);
      out.push_back(std::move(r));
    }
  }
  prefix_iter = saved_iter;
  prefix_iter_icon = saved_icon;
  return out;
}

int StoreCopiedRecord(int area, const CopiedRecord& r) {
  return ReplaceMessage(area, r.key.data(), static_cast<int>(r.key.size()), r.message.data(),
                        static_cast<int>(r.message.size()), r.picture, r.label, r.recorded, r.colour,
                        r.elen > 0 ? r.extra : nullptr, r.elen);
}

// Only the failures of this change are told.
CRecordingChange::CRecordingChange() : change_(CVocabularyChange::kKeepForNextSave) { ClearWriteFailures(); }

void CRecordingChange::Keep(int area, const uint8_t* key, int ilen) {
  // An area is entered only at its first Keep, so the dirty flag remembered is the one from before
  // the change.
  if (std::none_of(areas_.begin(), areas_.end(), [&](const std::pair<int, int>& a) { return a.first == area; })) {
    RereadArea(area);  // a file whose read failed at the load may read now
    const int* dirty = DirtyFlag(area);
    areas_.emplace_back(area, dirty ? *dirty : 1);
  }
  Kept k{area, std::vector<uint8_t>(key, key + ilen), false, {}};
  // When no record exists yet, had is false and a failed Commit deletes the key, which undoes an
  // addition.
  k.had = CopyRecord(area, key, ilen, k.record);
  kept_.push_back(std::move(k));
}

int CRecordingChange::Commit(const char* not_done) {
  // Only the files the records live in go with them; the device's other
  // unsaved changes are saved as their own change by the next save.
  const bool sound = CheckDatabase();  // a damaged database is told there and not written
  if (sound)
    for (const auto& a : areas_) SaveArea(a.first);
  if (change_.Commit() == 1) {
    // If the database check failed, the areas were not saved, so their dirty flags stay set.
    for (const auto& a : areas_)
      if (int* dirty = DirtyFlag(a.first); dirty && sound) *dirty = 0;
    return 1;
  }
  // The records as they were, before the change was made, in reverse order.
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    // The reverse order matters when a key was kept twice: the copy from its first Keep is put
    // back last and wins. The dirty flags are restored after this loop, so nothing these calls do
    // to them remains.
    if (it->had)
      StoreCopiedRecord(it->area, it->record);
    else
      DeleteMessage(it->area, it->key.data(), static_cast<int>(it->key.size()));
  }
  // The area holds what its file does again, unless it had unsaved changes.
  for (const auto& [area, was_dirty] : areas_)
    if (int* dirty = DirtyFlag(area)) *dirty = was_dirty;
  ErrorBeep(0);
  ShowMessageBox(MSGBOX_OK, WriteFailureText(not_done).c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// The selection grid.

namespace {

// Borrowed from the caller of RunSelectionGrid and null outside it; the grid handlers use both
// pointers without a check.
const std::vector<SelectEntry>* grid_entries = nullptr;
std::vector<char>* grid_selected = nullptr;
int grid_first = 0;
int grid_ok = 0;

void DrawGridKey(int index) {
  // The index counts places on the screen, at counts entries. On the second page, place 13 is
  // entry 36 + 13 = 49, drawn at row 1, column 4.
  int at = grid_first + index;
  int row = index / GRID_COLUMNS, col = index % GRID_COLUMNS;
  if (at >= static_cast<int>(grid_entries->size())) return;
  const SelectEntry& e = (*grid_entries)[at];
  KeyFaceSTRUCT face;
  FillKeyFace(face, row, col, GRID_KEY_TYPE, e.picture.c_str(), e.name.c_str(), nullptr, e.colour);
  DrawKey(&face, 0);
  if ((*grid_selected)[at]) HatchKey(row, col, GRID_KEY_TYPE);
}

// With 40 entries the first page shows 36 and the second 4.
int GridKeysShown() {
  return std::clamp(static_cast<int>(grid_entries->size()) - grid_first, 0, static_cast<int>(GRID_KEYS));
}

int GridKeyItem(int event, int key) {
  // Undoes the packing in GridItems: key 0x23 is 2 * 9 + 3 = 21.
  int index = (key >> 4) * GRID_COLUMNS + (key & 15);
  if (event == MI_DRAW) {
    DrawGridKey(index);
    return 1;
  }
  if (event != MI_SELECT) return 1;
  int at = grid_first + index;
  if (at >= static_cast<int>(grid_entries->size())) return 1;
  (*grid_selected)[at] = !(*grid_selected)[at];
  // Drawing the whole face again is what removes the hatching when an entry is deselected.
  DrawGridKey(index);
  return 1;
}

int GridMoreItem(int event, int) {
  if (event != MI_SELECT) return 1;
  // Wraps to the start: with 40 entries it goes 0, 36, then 72, which is past the end and becomes
  // 0. Selections on other pages survive because they are stored by entry.
  grid_first += GRID_KEYS;
  if (grid_first >= static_cast<int>(grid_entries->size())) grid_first = 0;
  // The count hides unused places on a short last page. The 4 is the number of fixed items in
  // kGridItems, the only table that contains this item.
  menuitems = 4 + GridKeysShown();
  RedrawMenu();
  return 1;
}

int GridEndItem(int event, int key) {
  if (event == MI_SELECT) {
    // Cancel (0x47) and OK (0x48) share this handler, so the key code decides the result.
    grid_ok = key == 0x48;
    menu_running = 0;
  }
  return 1;
}

// The fixed items come first, so a smaller item count cuts off only grid keys at the end.
constexpr std::array<MenuItemSTRUCT, 4 + GRID_KEYS> GridItems() {
  std::array<MenuItemSTRUCT, 4 + GRID_KEYS> items{};
  items[0] = {HelpItem, -1, 1, 0x45, SM_MENU_KEY, TEXT_HELP, -1, 0, 0};
  items[1] = {GridEndItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0};
  items[2] = {GridEndItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, -1, 0, 0};
  items[3] = {GridMoreItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_MORE_ITEMS, -1, 0, 0};
  for (int i = 0; i < GRID_KEYS; i++)
    items[4 + i] = {
        GridKeyItem, -1, 1, static_cast<uint8_t>((i / GRID_COLUMNS) << 4 | (i % GRID_COLUMNS)), GRID_KEY_TYPE, -1,
        -1,          0,  0};
  return items;
}
constexpr std::array<MenuItemSTRUCT, 4 + GRID_KEYS> kGridItems = GridItems();
// Without More Items the keys follow the three fixed items.
constexpr std::array<MenuItemSTRUCT, 3 + GRID_KEYS> ShortGridItems() {
  // A count can only shorten a table from its end, so dropping the item at index 3 takes a second
  // table.
  std::array<MenuItemSTRUCT, 3 + GRID_KEYS> items{};
  for (int i = 0; i < 3; i++) items[i] = kGridItems[i];
  for (int i = 0; i < GRID_KEYS; i++) items[3 + i] = kGridItems[4 + i];
  return items;
}
constexpr std::array<MenuItemSTRUCT, 3 + GRID_KEYS> kShortGridItems = ShortGridItems();

}  // namespace

int RunSelectionGrid(const std::vector<SelectEntry>& entries, std::vector<char>& selected, int helpTopic,
                     int textIndex) {
  // Earlier contents are discarded. After Cancel the toggles made are still in selected, so
  // callers must go by the return value.
  selected.assign(entries.size(), 0);
  grid_entries = &entries;
  grid_selected = &selected;
  grid_first = 0;
  grid_ok = 0;
  SetLcdLine(0, 0, prompts[textIndex], 0, 1, 0);
  SetLcdCursor(0);
  // Exactly 36 entries still fit on one page and get no More Items key.
  bool more = entries.size() > GRID_KEYS;
  MenuSTRUCT menu = {helpTopic, more ? kGridItems.data() : kShortGridItems.data()};
  // 36 entries give 3 + 36 = 39 items, 40 entries give 4 + 36 = 40, and an empty list leaves just
  // the three fixed ones.
  RunChooserMenu(&menu, (more ? 4 : 3) + GridKeysShown());
  grid_entries = nullptr;
  grid_selected = nullptr;
  return grid_ok;
}
