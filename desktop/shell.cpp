// The desktop shell: the menu bar's commands, their grey states and the
// accelerator table in use, Find and Find Next in the vocabulary display,
// saving the display as a document, and the welcome dialog.
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "desktop/commands.h"
#include "desktop/desktop.h"
#include "desktop/menustate.h"
#include "input/textentry.h"
#include "menus/menu.h"
#include "platform/clipboard.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "runtime/globals.h"
#include "runtime/winmain.h"
#include "vocab/sequence.h"
#include "vocab/vocfiles.h"

// Carries out the menu bar's commands and keeps their greys. A command is grey when either the
// display's state, kept in GreyState, or the device's state refuses it, and shown_grey remembers
// what the window was last told. OnMenuCommand does not look at the greys, so RefuseMenuCommand
// has to be asked before it. Find builds a FindRecord in OpenFindDialog and hands it to
// FindInDisplay or OnLookupFindMessage, which must clear find_dialog_open before another dialog
// can open.
int unsupported_os = 0;
int last_menu_command = 0;

namespace {

// find_record is the search in progress; last_find_record is the copy that Find Next repeats,
// valid once have_last_find is set.
FindRecord find_record, last_find_record;
bool have_last_find = false;
bool find_dialog_open = false;
std::string find_text;

// Calls f on every command of a menu, its popups' included.
template <class Items, class F>
void ForEachCommand(Items& items, const F& f) {
  // Items that are neither commands nor popups are passed over.
  for (auto& m : items) {
    if (m.kind == plat::MenuItem::Command)
      f(m);
    else if (m.kind == plat::MenuItem::Popup)
      ForEachCommand(m.items, f);
  }
}

// The grey state of every command as the display and the mail probe leave
// it, starting as the menu table does.
std::map<int, bool>& GreyState() {
  static std::map<int, bool> state;
  // An empty map is filled from the menu table on first use, so ResetDesktopShell need only clear
  // it to bring the starting greys back.
  if (state.empty())
    ForEachCommand(DesktopMenuBar(), [](const plat::MenuItem& m) { state[static_cast<int>(m.id)] = m.grey; });
  return state;
}
bool edit_popup_grey = true;

// The bar's Edit and Vocabulary menus, by position.
constexpr int kEditPopup = 1, kVocabularyPopup = 4;

// What the device's own state refuses, beside the display's greys. Memory
// Transfer waits while a device menu runs, icons are chosen on the strip or a
// text is typed; the setup key (F10) while icons are chosen, since the STORE
// menu it opens would run inside the choice and leave the strip's keys broken.
bool DeviceRefuses(int id) {
  switch (id) {
    case CMD_MEMORY_TRANSFER:
    case CMD_MEMORY_TRANSFER_2: return menu_running || choice_strip_shown || in_text_entry;
    case CMD_SETUP_KEY: return choice_strip_shown != 0;
    default: return false;
  }
}
// Every id that DeviceRefuses can refuse must be listed here, because UpdateDeviceStateMenus
// refreshes only these.
constexpr int kDeviceStateCommands[] = {CMD_MEMORY_TRANSFER_2, CMD_MEMORY_TRANSFER, CMD_SETUP_KEY};

// The Vocabulary menu is greyed while a device menu runs, and for good on an
// unsupported system.
bool VocabularyPopupGrey() { return menu_running || unsupported_os; }

// The two reasons are stored apart and joined here. When a device menu ends, a command that the
// display had greyed meanwhile stays grey. An id without an entry gets one that is not grey.
bool EffectiveGrey(int id) { return GreyState()[id] || DeviceRefuses(id); }

// What the window's bar shows, so that only changes reach it.
std::map<int, bool> shown_grey;
bool shown_vocabulary_grey = false;

// A greyed menu of the bar: its commands cannot be chosen from it.
bool PopupGrey(int position) {
  // Positions other than these two, including the -1 that PopupOf gives for an unknown command,
  // are never grey.
  return position == kEditPopup ? edit_popup_grey : position == kVocabularyPopup && VocabularyPopupGrey();
}

// The bar's menu a command is in, by position; -1 none.
int PopupOf(int id) {
  // The map is built once, on the first call. Commands in nested popups are entered under the
  // top-level menu that holds them.
  static const std::map<int, int> popups = [] {
    std::map<int, int> out;
    const std::vector<plat::MenuItem>& bar = DesktopMenuBar();
    for (size_t i = 0; i < bar.size(); i++)
      ForEachCommand(bar[i].items, [&](const plat::MenuItem& m) { out[static_cast<int>(m.id)] = static_cast<int>(i); });
    return out;
  }();
  auto it = popups.find(id);
  return it == popups.end() ? -1 : it->second;
}

void ShowGrey(int id) {
  bool grey = EffectiveGrey(id);
  // A command never greyed otherwise shows as the table starts it.
  auto it = shown_grey.try_emplace(id, GreyState()[id]).first;
  // Nothing is sent when the window already shows this state, so the function may be called as
  // often as wanted.
  if (it->second == grey) return;
  it->second = grey;
  if (plat::HaveHost()) plat::host().SetMenuItemGrey(static_cast<uint32_t>(id), grey);
}

// Records the display's wish but sends the joined result. Clearing the setup key's grey while
// icons are chosen on the strip therefore still sends grey. Unlike ShowGrey it sends even when
// nothing changed.
void SetGrey(int id, bool grey) {
  GreyState()[id] = grey;
  bool effective = EffectiveGrey(id);
  shown_grey[id] = effective;
  if (plat::HaveHost()) plat::host().SetMenuItemGrey(static_cast<uint32_t>(id), effective);
}

void Box(const std::string& text, const std::string& caption = "") {
  if (plat::HaveHost()) plat::host().MessageBox(text, caption, plat::BOX_OK, plat::BOX_ICON_NONE);
}

// The format must take exactly one integer, the user area. Text beyond 95 characters is cut.
void AreaBox(const char* format) {
  char text[96];
  std::snprintf(text, sizeof text, format, user_area);
  Box(text);
}

bool DisplayEditable() { return bVocabDisplayExists() && !voc_read_only; }

// The kind a saved file is written as: a name ending in .txt or .rtf says it
// (a text filter chosen for .txt keeps its own kind, Text or Textized; an RTF
// one for .rtf, with or without objects), any other name the chosen filter
// does. A name without an ending gets the default one, ".doc".
int SavedKind(std::string& path, int filter) {
  // A filter number outside the known kinds is treated as RTF.
  if (filter < SAVE_TXT || filter > SAVE_TEXTIZED) filter = SAVE_RTF;
  const bool text_filter = filter == SAVE_TXT || filter == SAVE_TEXTIZED;
  size_t slash = path.find_last_of('/');
  size_t dot = path.rfind('.');
  // A dot in a directory name is no ending: "/a.b/c" becomes "/a.b/c.doc". The path is changed in
  // place, so the caller writes to the extended name.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    path += ".doc";
    return filter;
  }
  std::string ending = path.substr(dot);
  // Only the copy is lowered; the path keeps the user's spelling.
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "notes.txt" under an RTF filter becomes plain text, and "notes.rtf" under Textized becomes
  // RTF.
  if (ending == ".txt") return text_filter ? filter : SAVE_TXT;
  if (ending == ".rtf") return text_filter ? SAVE_RTF : filter;
  return filter;
}

void EditCommand(int id) {
  if (!DisplayEditable()) return;
  int s, e;
  voc_doc.GetSel(s, e);
  switch (id) {
    case CMD_UNDO:
      if (voc_doc.CanUndo())
        voc_doc.Undo();
      else if (plat::HaveHost())
        plat::host().MessageBox("Nothing to undo.", "Undo notification", plat::BOX_OK, plat::BOX_ICON_NONE);
      break;
    case CMD_CUT:
      // Nothing selected leaves the clipboard as it is.
      if (s == e) break;
      // The selection must reach the clipboard before it is deleted.
      plat::SetClipboard(voc_doc, s, e);
      voc_doc.DeleteSel();
      break;
    case CMD_COPY:
      if (s != e) plat::SetClipboard(voc_doc, s, e);
      break;
    case CMD_PASTE: voc_doc.ReplaceSel(plat::ClipboardText()); break;
    case CMD_CLEAR:
      // Clear does nothing while the Find dialog is open, and returns without refreshing the
      // display.
      if (find_dialog_open) return;
      // With only a caret, the selection is widened to the next character, so Clear then acts like
      // a delete key.
      if (s == e) voc_doc.SetSel(s, s + 1);
      voc_doc.DeleteSel();
      break;
    case CMD_SELECT_ALL: voc_doc.SetSel(0, -1); break;
    default: break;
  }
  RefreshVocDisplay();
}

// The vocabulary commands an unsupported system refuses.
bool RefusedOnUnsupported(int id) {
  // The range test relies on the numbering of the commands from CMD_VIEW_ACTIVITY to
  // CMD_DYNAMIC_CONTAINS.
  return id == CMD_RETURN_TO_DEVICE || id == CMD_VIEW_CORE_KEYS || id == CMD_LOOK_UP_LOCATION ||
         id == CMD_WRITE_WITH_ICONS || (id >= CMD_VIEW_ACTIVITY && id <= CMD_DYNAMIC_CONTAINS);
}

}  // namespace

bool bFindDialogOpen() { return find_dialog_open; }
bool bMenuItemGrey(int id) { return EffectiveGrey(id); }
bool bEditMenuGrey() { return edit_popup_grey; }
bool bVocabularyMenuGrey() { return VocabularyPopupGrey(); }
void SetMenuCommandGrey(int id, bool grey) { SetGrey(id, grey); }

void UpdateDeviceStateMenus() {
  for (int id : kDeviceStateCommands) ShowGrey(id);
  bool grey = VocabularyPopupGrey();
  // The comparison comes after the single commands have been refreshed, so an unchanged Vocabulary
  // menu does not hold back their changes.
  if (grey == shown_vocabulary_grey) return;
  shown_vocabulary_grey = grey;
  if (plat::HaveHost()) plat::host().SetMenuPopupGrey(kVocabularyPopup, grey);
}

bool RefuseMenuCommand(int id, bool fromKey) {
  // A key reaches a command of a greyed menu, as long as the command itself is not grey.
  bool grey = EffectiveGrey(id) || (!fromKey && PopupGrey(PopupOf(id)));
  // The transcript gets a line only for a refusal.
  if (grey) plat::Transcript("menu " + std::to_string(id) + " grey");
  return grey;
}

std::vector<plat::MenuItem> DesktopMenuBarAsShown() {
  std::vector<plat::MenuItem> bar = DesktopMenuBar();
  ForEachCommand(bar, [](plat::MenuItem& m) { m.grey = EffectiveGrey(static_cast<int>(m.id)); });
  bar[kEditPopup].grey = edit_popup_grey;
  bar[kVocabularyPopup].grey = VocabularyPopupGrey();
  // The records of what is shown are rebuilt to match the bar being returned. With the old bar's
  // values left in, ShowGrey could take a needed change for one already shown.
  shown_grey.clear();
  for (const auto& entry : GreyState()) shown_grey[entry.first] = EffectiveGrey(entry.first);
  for (int id : kDeviceStateCommands) shown_grey[id] = EffectiveGrey(id);
  shown_vocabulary_grey = bar[kVocabularyPopup].grey;
  return bar;
}

void ResetDesktopShell() {
  find_record = last_find_record = FindRecord{};
  have_last_find = false;
  find_dialog_open = false;
  find_text.clear();
  last_menu_command = 0;
  // The display's greys are refilled from the menu table at the next use. unsupported_os is not
  // reset here.
  GreyState().clear();
  shown_grey.clear();
  shown_vocabulary_grey = false;
  edit_popup_grey = true;
}

void PreInitDesktopShell() {}

// The bar is shown first, then greys are sent to it. On an unsupported system the Vocabulary menu
// is greyed at once and the other commands are set as for no display.
void InitDesktopShell() {
  ShowMenuBar(true);
  if (unsupported_os) {
    UpdateDeviceStateMenus();
    UpdateVocabularyDisplayMenus(0);
  }
  // The mail probe: without a mail program only the XFR e-mail item is greyed
  // (the other two then do nothing).
  int mail = LoadMapi();
  // Only the probe's result matters at the start; EmailFile loads the mail program again when it
  // needs it.
  UnloadMapi();
  if (mail != 0) {
    SetGrey(CMD_MAIL_XFR_FILE, true);
    Box("e-mail XFR not enabled.\n\nxdg-email was not found on PATH.\n\nYou may not have an e-mail program installed "
        "on this computer.");
  }
}

int HandleFindReplaceMessage(uint32_t, uint32_t, int32_t) { return 0; }

// Switches the commands between the device (0) and the vocabulary display (nonzero). Saving needs
// the display, while screen capture, the user keys and the setup key need the device.
void UpdateVocabularyDisplayMenus(int shown) {
  SetGrey(CMD_RETURN_TO_DEVICE, false);
  // Also after the menu bar is attached again, which starts from the table's texts.
  if (plat::HaveHost() && bVocabDisplayExists())
    plat::host().SetMenuItemText(CMD_RETURN_TO_DEVICE,
                                 shown ? "Return to &Emulator\tF2" : "Go to &Vocabulary Display\tF2");
  for (int id : {CMD_SAVE, CMD_SAVE_AND_OPEN, CMD_FIND_NEXT}) SetGrey(id, !shown);
  for (int id : {CMD_SCREEN_CAPTURE, CMD_USER_KEY_1, CMD_USER_KEY_2, CMD_SETUP_KEY}) SetGrey(id, shown != 0);
  // Entry 1 is the accelerator table in use; it is copied from entry 2 for the display or entry 0
  // for the device.
  accel_tables[1] = accel_tables[shown ? 2 : 0];
  bool edit_grey = voc_read_only || !shown;
  edit_popup_grey = edit_grey;
  if (plat::HaveHost()) plat::host().SetMenuPopupGrey(kEditPopup, edit_grey);
  // This loop runs last and covers Find Next again. With a read-only display shown, Find Next is
  // first cleared above and then greyed here. It relies on the edit commands being numbered in one
  // run up to CMD_FIND_NEXT.
  for (int id = CMD_UNDO; id <= CMD_FIND_NEXT; id++) SetGrey(id, edit_grey);
}

void OnMenuCommand(int id) {
  // The command is recorded before any refusal, so last_menu_command also names one that was not
  // carried out.
  last_menu_command = id;
  if (unsupported_os && RefusedOnUnsupported(id)) return;
  switch (id) {
    case CMD_NEW: OpenInWordProcessor(0, nullptr); break;
    case CMD_OPEN: OpenInWordProcessor(1, nullptr); break;
    case CMD_SAVE: SaveVocabularyDisplay(0, 1); break;
    case CMD_SAVE_AND_OPEN: SaveVocabularyDisplay(1, 1); break;
    case CMD_SET_GRAPHICS_PROGRAM: ChooseGraphicsProgram(); break;
    case CMD_SET_WORD_PROCESSOR: ChooseWordProcessor(); break;
    case CMD_SET_COMM_PORT: SetCommPortCommand(); break;
    case CMD_UNDO:
    case CMD_CUT:
    case CMD_COPY:
    case CMD_PASTE:
    case CMD_CLEAR:
    case CMD_SELECT_ALL: EditCommand(id); break;
    case CMD_FIND:
      if (!bVocabDisplayExists()) break;
      // Find Next becomes available before the dialog opens, even if the user then cancels;
      // without an earlier search it simply does nothing.
      SetGrey(CMD_FIND_NEXT, false);
      OpenFindDialog(CMD_FIND, true);
      break;
    case CMD_FIND_NEXT:
      if (bVocabDisplayExists()) OpenFindDialog(CMD_FIND_NEXT, true);
      break;
    case CMD_SCREEN_CAPTURE: ViewScreenPrint(); break;
    case CMD_MAIL_XFR_FILE:
    case CMD_MAIL_SCREEN_CAPTURE:
    case CMD_MAIL_VOCABULARY_FILE: EmailFile(id); break;
    case CMD_MEMORY_TRANSFER: {
      char dir[PATH_MAX];
      // The working directory is noted and restored afterwards, so a change made during the
      // transfer does not affect later relative paths. If it could not be read, nothing is
      // restored.
      bool have_dir = getcwd(dir, sizeof dir) != nullptr;
      MemoryTransferCommand();
      if (have_dir && chdir(dir) != 0) {
      }
      break;
    }
    case CMD_RETURN_TO_DEVICE: ToggleVocabularyDisplay(); break;
    case CMD_VIEW_CORE_KEYS: ShowVocView(CMD_VIEW_CORE_KEYS); break;
    case CMD_LOOK_UP_LOCATION:
      // The index is brought up to date when the vocabulary has changed or none is loaded. The
      // dialog opens only if an index is there afterwards.
      if (voc_changed || !search_index_loaded) EnsureSearchIndex();
      if (search_index_loaded) OpenFindDialog(CMD_LOOK_UP_LOCATION, false);
      break;
    case CMD_TOGGLE_OUTPUT_LABELS: ToggleShowLabels(0); break;
    case CMD_WRITE_WITH_ICONS: StartWriteWithIcons(); break;
    case CMD_VIEW_ACTIVITY:
      // An empty view gets a box naming the user area instead of a chooser with nothing in it. The
      // number is the view kind: 3 activities, 6 pages, 7 dynamic activities, 8 core vocabulary.
      if (VocViewIsEmpty(3))
        AreaBox("No Activities for Area %d");
      else
        RunActivityChooser();
      break;
    case CMD_VIEW_PAGE:
      if (VocViewIsEmpty(6))
        AreaBox("No Pages for Area %d");
      else
        RunPageChooser();
      break;
    case CMD_CORE_STARTS_WITH:
    case CMD_CORE_ENDS_WITH:
    case CMD_CORE_CONTAINS:
      if (VocViewIsEmpty(8))
        AreaBox("No Core Vocabulary for Area %d");
      else
        RunSequenceTextDialog(id);
      break;
    case CMD_DYNAMIC_STARTS_WITH:
    case CMD_DYNAMIC_ENDS_WITH:
    case CMD_DYNAMIC_CONTAINS:
      if (VocViewIsEmpty(7))
        AreaBox("No Dynamic Activities for Area %d");
      else
        RunSequenceTextDialog(id);
      break;
    case CMD_TOGGLE_WELCOME: ToggleShowTips(0); break;
    case CMD_WELCOME_MESSAGE: ShowWelcomeDialog(); break;
    case CMD_HELP: ShowDesktopHelp(); break;
    case CMD_TOGGLE_SEQUENCE_CHOICES: ToggleShowSequenceChoices(0); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Find.

void OpenFindDialog(int commandId, bool inDisplay) {
  if (find_dialog_open) return;
  if (commandId == CMD_FIND_NEXT) {
    if (!have_last_find) return;
    // The copy back into find_record is needed because FindInDisplay saves find_record, not its
    // argument, as the last search.
    find_record = last_find_record;
    FindInDisplay(find_record);
    return;
  }
  find_record = FindRecord{};
  find_record.flags = inDisplay ? FR_DOWN : FR_HIDEUPDOWN;
  plat::DialogModel model;
  model.id = 0;
  model.title = "Find";
  // The dialog starts with the text of the previous search, for both kinds of Find.
  model.edits.push_back({"Find what:", find_text, FIND_TEXT_LEN - 1});
  model.fields.push_back({"Match whole word only", {"no", "yes"}, 0});
  model.fields.push_back({"Match case", {"no", "yes"}, 0});
  // The direction field exists only for the display, so field 2 may be read only when inDisplay is
  // set.
  if (inDisplay) model.fields.push_back({"Direction", {"Up", "Down"}, 1});
  // Set before the dialog runs, so a Find command arriving while it is open returns at once.
  find_dialog_open = true;
  bool ok = plat::HaveHost() ? plat::host().RunDialog(model) : plat::ScriptedDialog(model);
  if (!ok || model.edits[0].text.empty()) {
    // Cancelling, or leaving the text empty, goes through the same handler as a search: it clears
    // the open flag and leaves the last search unchanged.
    find_record.flags = FR_DIALOGTERM;
    if (inDisplay)
      FindInDisplay(find_record);
    else
      OnLookupFindMessage(find_record);
    return;
  }
  find_text = model.edits[0].text;
  find_record.find_text = find_text;
  find_record.flags = (inDisplay && model.fields[2].selected == 0 ? 0 : FR_DOWN) | FR_FINDNEXT;
  // The look-up has no direction, so its flags replace the ones just set. The word and case flags
  // are added afterwards and must stay below this line.
  if (!inDisplay) find_record.flags = FR_HIDEUPDOWN | FR_FINDNEXT;
  if (model.fields[0].selected == 1) find_record.flags |= FR_WHOLEWORD;
  if (model.fields[1].selected == 1) find_record.flags |= FR_MATCHCASE;
  if (inDisplay)
    FindInDisplay(find_record);
  else
    OnLookupFindMessage(find_record);
}

void FindInDisplay(const FindRecord& record) {
  if (record.flags & FR_DIALOGTERM) {
    find_dialog_open = false;
    return;
  }
  if (record.flags & FR_FINDNEXT) {
    bool down = record.flags & FR_DOWN;
    int s, e;
    voc_doc.GetSel(s, e);
    if (s != e) {
      // With a selection, usually the last hit, the search starts one character on from its start,
      // or one back when going up but not below 0. After a hit at 0 for "aa" in "aaa", the next
      // search starts at 1 and finds the overlapping hit there.
      s = down ? s + 1 : (s > 0 ? s - 1 : 0);
      voc_doc.SetSel(s, s);
    }
    int p = voc_doc.Find(record.find_text, s, down, record.flags & FR_WHOLEWORD, record.flags & FR_MATCHCASE);
    if (p < 0) {
      // The box appears only for a search from the dialog. Find Next runs with the flag clear, so
      // a miss there is silent.
      if (find_dialog_open && plat::HaveHost())
        plat::host().MessageBox("The search text is not found.", "Find Text", plat::BOX_OK, plat::BOX_ICON_NONE);
    } else {
      voc_doc.SetSel(p, p + static_cast<int>(record.find_text.size()));
      // The replacement goes into the display directly: the user's clipboard
      // is left alone.
      if (record.flags & FR_REPLACE) voc_doc.ReplaceSel(record.replace_text);
    }
    RefreshVocDisplay();
  }
  // The search is remembered even when nothing was found.
  last_find_record = find_record;
  have_last_find = true;
  find_dialog_open = false;
}

void OnLookupFindMessage(const FindRecord& record) {
  if (record.flags & FR_DIALOGTERM) {
    find_dialog_open = false;
    return;
  }
  if (record.flags & FR_FINDNEXT) {
    // The dialog counts as closed before the look-up begins. The record is not kept as the last
    // search, so Find Next still repeats the last one made in the display.
    find_dialog_open = false;
    FindVocabularyText(record.find_text.c_str(), (record.flags & FR_WHOLEWORD) != 0, (record.flags & FR_MATCHCASE) != 0,
                       0);
  }
}

// ---------------------------------------------------------------------------
// Saving the display.

int SaveVocabularyDisplay(int openAfterwards, int selectionOnly) {
  // Returns 1 only when a file was written. Nothing is saved without a display or on an
  // unsupported system.
  if (unsupported_os || !bVocabDisplayExists()) return 0;
  bool was_read_only = voc_doc.read_only;
  int start = 0, end = -1;
  if (selectionOnly) {
    // From the end of the view's own lines, wherever the user's edits left it.
    start = voc_doc.mark >= 0 ? voc_doc.mark : view_body_start >= 0 ? view_body_start : 0;
    // The mark may lie beyond the end once text has been deleted; it is held at the length, which
    // the next check reports as nothing to save.
    if (start > voc_doc.Length()) start = voc_doc.Length();
  }
  // This test comes before the selection and the read-only flag are touched, so it can return
  // without restoring them.
  if (start >= voc_doc.Length()) {
    Box(voc_doc.Length() ? "There is nothing to save yet: the display holds only its instructions."
                         : "There is nothing to save: the display is empty.");
    return 0;
  }
  if (selectionOnly) {
    voc_doc.read_only = false;
    voc_doc.SetSel(start, -1);
  }
  // Every return below this point must call restore, or a read-only display would stay editable
  // and keep its selection.
  auto restore = [&] {
    if (selectionOnly) {
      voc_doc.SetSel(-1, -1);
      voc_doc.read_only = was_read_only;
    }
  };
  char dir[PATH_MAX];
  bool have_dir = getcwd(dir, sizeof dir) != nullptr;
  plat::FileDialogRequest request;
  request.save = true;
  request.title = selectionOnly ? "Save Selection As" : "Save As";
  // The chosen filter's number is used as the save kind, so the order of this list must match the
  // SAVE_ values.
  request.filters = {{"Text Files (*.TXT)", "*.TXT;*.txt"},
                     {"Rich Text Format (*.RTF)", "*.RTF;*.rtf"},
                     {"RTF w/o Objects (*.RTF)", "*.RTF;*.rtf"},
                     {"Textized", "*.TXT;*.txt"}};
  request.filter_index = 2;
  int filter = 2;
  request.chosen_filter = &filter;
  if (have_dir) request.directory = dir;
  std::string path;
  bool chosen = plat::HaveHost() ? plat::host().FileDialog(request, path) : plat::ScriptedFileDialog(request, path);
  if (!chosen || path.empty()) {
    restore();
    return 0;
  }
  // This must come before the write, because it may add ".doc" to the path that is written,
  // remembered and opened.
  filter = SavedKind(path, filter);
  std::string bytes = WriteDocument(voc_doc, filter, start, end);
  int err = WriteWholeFile(path, bytes);
  if (err) {
    char text[64];
    std::snprintf(text, sizeof text, "Error saving document. [%ld]", static_cast<long>(err));
    Box(text);
    restore();
    return 0;
  }
  // The path is remembered as the first suggestion of the command that e-mails a vocabulary file.
  SaveRecentFile(path.c_str(), CMD_MAIL_VOCABULARY_FILE);
  restore();
  // The display counts as unchanged only after a successful write; a cancelled or failed save
  // leaves the flag alone.
  voc_doc.modified = false;
  if (openAfterwards) OpenInWordProcessor(0, path.c_str());
  RefreshVocDisplay();
  return 1;
}

// ---------------------------------------------------------------------------
// The welcome dialog.

const char* WelcomeText() {
  // The text is put together once and kept in a static string, so the returned pointer stays
  // valid.
  static const std::string text = [] {
    // Each paragraph has one or two lines; a null second entry means there is just one.
    const char* const paragraphs[][2] = {
        {"This program will help you to work with Tessary/Mirelock by giving you easy ways to:", nullptr},
        {"\xB7 Make vocabulary changes on your computer, then XFR the vocabulary to a device.", nullptr},
        {"\xB7 Print manual boards for training and implementation by using the \"Screen Capture\" feature of this "
         "program.",
         nullptr},
        {"\xB7 Aid in planning customized vocabulary or planning teaching strategies.  You can analyze vocabulary",
         "  from different perspectives, using the Vocabulary Menu > Vocabulary Display Options:"},
        {"        - If you want to know an icon's name and location in core vocabulary,",
         "             select \"Core Key Assignment.\""},
        {"        - If you want to find all vocabulary sequences starting with, containing, or ending with a specific "
         "icon,",
         "             select \"Core Vocabulary (Sequences)\" or \"Dynamic Activities.\""},
        {"        - If you want to see all the items in a single activity or page,",
         "             select \"Specific Activity\" or \"Specific Page.\""},
        {"\xB7 Assist you in finding the icon sequence for a stored word.",
         "     Select \"Look Up Vocabulary Location.\""},
        {"\xB7 Generate text paired with icons for classroom labels, books, and general literacy teaching materials.",
         "     Select \"Write with Icons.\""},
        {"\xB7 Share your work with others.  An integrated e-mail function is included,",
         "     making it simple for you to share screen captures, XFR's, or vocabulary files."},
        {"A new device starts ready to talk: user area 1 holds the Starter 45 vocabulary and area 2 Starter 8.",
         "For another starter or a blank overlay, press F9, then CHOOSE OVERLAY MENU > Overlay Menu."},
        {"For further assistance, refer to the \"Help\" menu in this program or the accompanying manual.", nullptr},
    };
    std::string s;
    bool first = true;
    for (const auto& p : paragraphs) {
      // The extra line break goes before each paragraph but the first: paragraphs A and B give
      // "A", an empty line and "B", with no empty line at the end.
      if (!first) s += "\r\n";
      first = false;
      for (const char* line : p)
        if (line) s += std::string(line) + "\r\n";
    }
    return s;
  }();
  return text.c_str();
}

void ShowWelcomeDialog() {
  plat::DialogModel model;
  model.id = 187;
  model.title = "Welcome - Tessary/Mirelock Boardwright";
  model.text = std::string("Welcome to the Tessary/Mirelock Boardwright!\r\n\r\n") + WelcomeText();
  // The dialog's result is not used, since it only informs. Without a window the script answers
  // it.
  if (plat::HaveHost())
    plat::host().RunDialog(model);
  else
    plat::ScriptedDialog(model);
}
