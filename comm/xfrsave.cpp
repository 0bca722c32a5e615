// The exporters and the save driver. Database records are read where they lie
// as the prefix iterator passes them, so a whole area is one pass in key
// order; named files (pictures, recordings, notebooks, the prediction
// dictionary) are read whole and sent in blocks.
#include "comm/xfrsave.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "applets/notebook.h"
#include "comm/comm.h"
#include "comm/serial.h"
#include "comm/xfr.h"
#include "comm/xfrload.h"
#include "desktop/desktop.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "platform/files.h"
#include "runtime/buffers.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/keydraw.h"
#include "speech/speech.h"
#include "vocab/vocab.h"

namespace {

enum {
  TEXT_IN_PROGRESS = 223,
  TEXT_COMPLETE = 234,
  TEXT_TRANSFER_ERROR = 235,
  TEXT_NO_DISK_SPACE = 259,
  TEXT_DISK_ERROR = 271,
  TEXT_OPEN_ERROR = 945,
};

enum { ICON_NAME_FIELD = 8, PAGE_HEADER_LEAD_BYTE = 64, TOOLBOX_PAGE_NUMBER = 3 };

// The save running: a one-area save exports the pictures its records use; a
// page save the recordings of its keys.
bool one_area_save = false;
bool page_save = false;
std::set<std::string> imported_icons;  // the list, read when the save starts
std::vector<std::string> too_large;    // files left out: more than a transfer carries

int Ok(int r) { return r > 0; }

bool bReadOnly(const std::string& device_path) {
  std::optional<std::string> host = plat::ResolvePath(device_path);
  struct stat st;
  return host && ::stat(host->c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

void ReadImportedIcons() {
  imported_icons.clear();
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(IMPORTED_ICONS_LIST, bytes)) return;
  std::string line;
  for (size_t i = 0; i <= bytes.size(); i++) {
    if (i == bytes.size() || bytes[i] == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) imported_icons.insert(line);
      line.clear();
    } else {
      line += static_cast<char>(bytes[i]);
    }
  }
}

// A named file: its header, then its blocks; a file that is not there is
// passed over.
// A file larger than a transfer carries is left out, named in the save's box,
// and the save goes on.
int ExportNamedFile(const std::string& device_path, int type, const uint8_t* header, int header_len) {
  if (device_path.empty()) return 1;
  std::optional<std::string> host = plat::ResolvePath(device_path);
  struct stat st;
  std::vector<uint8_t> bytes;
  bool fits = !host || ::stat(host->c_str(), &st) != 0 || st.st_size <= XFR_NAMED_MAX_BYTES;
  if (fits && !plat::ReadWholeFile(device_path, bytes)) return 1;
  if (!fits || bytes.size() > static_cast<size_t>(XFR_NAMED_MAX_BYTES)) {
    too_large.push_back(device_path);
    return 1;
  }
  int r = SendXfrNamedHeader(type, header, header_len);
  RestartPowerDownTimer();
  if (Ok(r)) r = SendXfrNamedBlocks(bytes.data(), static_cast<int>(bytes.size()));
  RestartPowerDownTimer();
  return r;
}

int ExportRecordingCodes(char kind, const uint8_t* codes, int count) {
  if (count < 1 || count > RECORDING_XFR_CODES) return 1;
  uint8_t header[2 + RECORDING_XFR_CODES] = {static_cast<uint8_t>(kind), static_cast<uint8_t>(count)};
  std::memcpy(header + 2, codes, static_cast<size_t>(count));
  return ExportNamedFile(RecordingFileName(codes, count, kind, user_area), XFR_NAMED_RECORDING, header, sizeof header);
}

// How a record of an area travels.
struct RecordForm {
  int prefix = -1;         // the byte put before the key, -1 none
  bool structured = false; // flags, label, picture [, extra], message
  bool extra = false;
  bool skip = false;       // never exported
};

RecordForm FormOf(int area, const uint8_t* key, int klen) {
  RecordForm f;
  switch (area) {
    case PCT_AREA: f.structured = true; break;
    case IR_AREA: f.prefix = XFR_KEY_IR; break;
    case PAGE_AREA: {
      f.prefix = XFR_KEY_PAGE;
      f.structured = key[0] <= PAGE_HEADER_LEAD_BYTE;
      int page = key[0] >= PAGE_HEADER_LEAD_BYTE ? (klen > 1 ? key[1] : 0) | (klen > 2 ? key[2] : 0) << 6
                                                 : key[0] | (klen > 1 ? key[1] : 0) << 6;
      f.skip = page == TOOLBOX_PAGE_NUMBER;
      break;
    }
    case ACT_AREA:
      f.prefix = XFR_KEY_ACTIVITY;
      f.structured = f.extra = key[0] < 64 || key[0] == ACT_HEADER_KEY || key[0] == ACT_TOOL_KEY;
      break;
    default: break;  // areas 2 and 3: key and message as stored
  }
  return f;
}

// One record as the iterator found it: written, after the picture it uses in a
// one-area save, and before the recording of a page key in a page save.
int ExportRecord(int area, int letter, const CSecondaryLink& rec, const uint8_t* key, int klen, char* msg,
                 uint8_t* data) {
  RecordForm form = FormOf(area, key, klen);
  if (form.skip) return 1;
  int mlen = rec.CopyMsg(msg, XFR_DATA_SIZE - 1);
  char picture[DB_MAX_PICTURE + 1] = {}, label[LABELLEN + 1] = {};
  std::memcpy(picture, rec.pPicture(), static_cast<size_t>(rec.iIconLen()));
  std::memcpy(label, rec.pLabel(), static_cast<size_t>(rec.iLabelLen()));
  int dlen = mlen;
  if (form.structured) {
    XfrItem item;
    item.recorded = rec.bRecorded();
    item.colour = rec.iColour();
    item.label = label;
    item.label_len = rec.iLabelLen();
    item.picture = picture;
    item.picture_len = rec.iIconLen();
    item.extra = rec.pExtra();
    item.extra_len = form.extra ? rec.iExtraLen() : 0;
    item.message = msg;
    item.message_len = mlen;
    dlen = PackXfrItem(item, form.extra, data, XFR_DATA_SIZE - 1);
    if (dlen < 0) {
      ProgramError("s_len <= BUF8K", __FILE__, __LINE__);
      return 1;
    }
    if (one_area_save && picture[0] && bIsImportedIcon(picture)) {
      int r = ExportIconPicture(picture);
      if (!Ok(r)) return r;
    }
  } else {
    std::memcpy(data, msg, static_cast<size_t>(mlen));
  }
  uint8_t full[1 + DB_MAX_KEY];
  int flen = 0;
  if (form.prefix >= 0) full[flen++] = static_cast<uint8_t>(form.prefix);
  std::memcpy(full + flen, key, static_cast<size_t>(klen));
  flen += klen;
  int r = SendXfrDbRecord(letter, full, flen, data, dlen);
  if (Ok(r) && page_save && area == PAGE_AREA && form.structured && key[0] < PAGE_HEADER_LEAD_BYTE &&
      rec.bRecorded() && klen >= 3)
    r = ExportRecordingCodes('P', key, 3);
  return r;
}

// The records of area beginning with prefix, in key order.
int ExportPrefix(int area, int letter, const uint8_t* prefix, int plen, char* msg, uint8_t* data) {
  CSecondaryLink at;
  int icon;
  {
    DbLock lock(db_lock);
    if (PredictNextIcons(prefix, plen, nullptr, area) <= 0) return 1;
    at = prefix_iter;
    icon = prefix_iter_icon;
  }
  for (;;) {
    uint8_t key[DB_MAX_KEY];
    int klen = 0;
    CSecondaryLink rec;
    {
      // The walk may be interrupted by another between records: its place is
      // kept here.
      DbLock lock(db_lock);
      prefix_iter = at;
      prefix_iter_icon = icon;
      rec = at;
      if (NextPrefixMatch(prefix, plen, key, &klen) != 1) return 1;
      at = prefix_iter;
    }
    RestartPowerDownTimer();
    int r = ExportRecord(area, letter, rec, key, klen, msg, data);
    if (!Ok(r)) return r;
  }
}

// Header line, area records, and what follows the last area: the save's
// result, positive when it is complete; *header_refused when the header line
// was not acknowledged, *unreachable when an area could not be switched to
// (its predecessor not saved; the switch has said so).
int ExportContents(int area, int page, bool* header_refused, bool* unreachable) {
  *header_refused = *unreachable = false;
  int r;
  if (page > 0) {
    r = SendXfrHeader(1);
    if (!Ok(r)) {
      *header_refused = true;
      return r;
    }
    return ExportPage(page);
  }
  r = SendXfrHeader(0);
  if (!Ok(r)) {
    *header_refused = true;
    return r;
  }
  int first = area ? area : 1, last = area ? area : 6;
  for (int a = first; a <= last; a++) {
    if (a != user_area && !SwitchUserArea(a, 0, 0)) {
      *unreachable = true;
      return XFR_BAD;
    }
    if (!Ok(r = ExportAreaName(a)) || !Ok(r = ExportSettings()) || !Ok(r = ExportKeyTable()) ||
        !Ok(r = ExportIconTable()) || !Ok(r = ExportArea(SPELL_AREA, 'P', nullptr, 0)) ||
        !Ok(r = ExportArea(PCT_AREA, 'm', nullptr, 0)) || !Ok(r = ExportAreaNotebooks()) ||
        !Ok(r = ExportArea(PAGE_AREA, 'm', nullptr, 0)) || !Ok(r = ExportArea(ACT_AREA, 'm', nullptr, 0)) ||
        !Ok(r = ExportAreaRecordings()))
      return r;
  }
  if (!Ok(r = ExportArea(DICT_AREA, 'd', nullptr, 0))) return r;
  if (area == 0 && (!Ok(r = ExportArea(IR_AREA, 'm', nullptr, 0)) || !Ok(r = ExportImportedIcons()) ||
                    !Ok(r = ExportPredictionFiles())))
    return r;
  return r;
}

bool bSavePathHasDot(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return path.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

// The drive's end of a save that runs on an open stream (file or cable).
int RunSave(int area, int page) {
  const int area_before = user_area;
  CUserAreaWalk walk(" User area %d could not be reached, so the transfer was not saved.");
  xfr_mode = XFR_MODE_SAVE;
  one_area_save = area != 0;
  page_save = page > 0;
  ReadImportedIcons();
  too_large.clear();
  CMenuMessage progress;
  progress.Open(prompts[TEXT_IN_PROGRESS], 0);
  doing_xfr = XFR_RUNNING;

  bool header_refused = false, unreachable = false;
  bool complete = Ok(ExportContents(area, page, &header_refused, &unreachable));
  // A whole save ends with "end": over the cable it closes the transfer, in a
  // file it tells a whole file from one cut short.
  if (complete) SendXfrEnd();
  if (!xfr_file_mode) {
    if (!complete) {
      Delay(200);
      SendXfrControl(XFR_ABORT_BYTE);
    }
    Delay(100);
  }
  progress.Close();
  int text = complete ? TEXT_COMPLETE : TEXT_TRANSFER_ERROR;
  if (xfr_file_mode) {
    // The chosen file is replaced only by a complete save.
    int closed = CloseXfrFile(complete ? 1 : 0);
    if (closed == XFR_DISK_FULL)
      text = TEXT_NO_DISK_SPACE;
    else if (closed == XFR_DISK_ERROR)
      text = TEXT_DISK_ERROR;
    if (closed != XFR_GOOD) complete = false;
  }
  if (!complete) {
    for (int i = 0; i < 3; i++) {
      if (i) Delay(700);
      ErrorBeep(0);
    }
  }
  if (!complete && header_refused && !xfr_file_mode) text = 0;
  if (unreachable) text = 0;  // the switch's box named what failed
  SetBaud(status.baud(), SETBAUD_AFTER_TRANSFER);
  if (user_area != area_before) SwitchUserArea(area_before, 1, 0);
  doing_xfr = XFR_IDLE;
  imported_icons.clear();
  if (text == TEXT_COMPLETE && !too_large.empty()) {
    const bool one = too_large.size() == 1;
    std::string box = FitListInBox(std::string(prompts[text]) + "\n", too_large,
                                   std::string(one ? " was left out: it is " : " were left out: they are ") + XFR_TOO_LARGE + ".");
    ShowMessageBox(MSGBOX_OK, box.c_str());
  } else if (text) {
    ShowMessageBox(MSGBOX_OK, prompts[text]);
  }
  too_large.clear();
  return text;
}

// The start of every save: the state of the last transfer is gone.
void BeginSave(int area) {
  xfr_target_area = area;
  xfr_error = 0;
  SaveOpenNotebook();
  if (!status.on_release()) CancelPendingTouch();
}

}  // namespace

// ---------------------------------------------------------------------------
// Exporters.

int ExportAreaName(int area) {
  char name[AREA_NAME_LEN + 1];
  GetAreaName(user_area, name);
  return SendXfrAreaName(xfr_target_area ? 1 : area, name);
}

int ExportSettings() {
  int r = SendXfrSettings(0, status.bytes());
  for (int slot = 1; slot <= 3 && Ok(r); slot++) {
    const StatusSTRUCT* record = SettingsSlot(slot);
    r = record ? SendXfrSettings(slot, record->bytes()) : 1;
  }
  return r;
}

int ExportKeyTable() {
  uint8_t table[N_KEYTAB * KEYTAB_REC_SIZE];
  PackKeyTab(table);
  int r = 1;
  for (int block = 0; block < XFR_KEYTAB_BLOCKS && Ok(r); block++)
    r = SendXfrKeyBlock(block, table, static_cast<int>(sizeof table));
  return r;
}

int ExportIconTable() {
  uint8_t table[N_ICONTAB * ICONTAB_REC_SIZE];
  PackIconTab(table);
  int r = 1;
  for (int code = 0; code < N_ICONTAB && Ok(r); code++) r = SendXfrIconEntry(code, table + code * ICONTAB_REC_SIZE);
  if (!one_area_save) return r;
  for (int code = 0; code < N_ICONTAB && Ok(r); code++) {
    char name[sizeof icontab[code].picture + 1] = {};
    std::memcpy(name, icontab[code].picture, sizeof icontab[code].picture);
    if (name[0] && bIsImportedIcon(name)) r = ExportIconPicture(name);
  }
  return r;
}

int ExportArea(int area, int letter, const uint8_t* prefix, int prefixLength) {
  char* msg = BufAlloc(XFR_SAVE_MSG_OWNER, XFR_DATA_SIZE);
  char* data = BufAlloc(XFR_SAVE_DATA_OWNER, XFR_DATA_SIZE);
  int r = 1;
  if (!msg || !data) {
    r = XFR_BAD;
  } else if (prefix && prefixLength > 0) {
    r = ExportPrefix(area, letter, prefix, prefixLength, msg, reinterpret_cast<uint8_t*>(data));
  } else {
    int count = area == IR_AREA ? XFR_IR_KEY_BYTES
                : (area == SPELL_AREA || area == DICT_AREA) ? XFR_KEYED_KEY_BYTES
                                                            : XFR_FIRST_KEY_BYTES;
    for (int first = 0; first < count && Ok(r); first++) {
      const uint8_t one[1] = {static_cast<uint8_t>(first)};
      r = ExportPrefix(area, letter, one, 1, msg, reinterpret_cast<uint8_t*>(data));
    }
  }
  if (msg) BufFree(&msg);
  if (data) BufFree(&data);
  return r;
}

int ExportPage(int page) {
  const uint8_t header[3] = {PAGE_HEADER_LEAD_BYTE, static_cast<uint8_t>(page & 63), static_cast<uint8_t>(page >> 6)};
  int r = ExportArea(PAGE_AREA, 'm', header, 3);
  if (Ok(r)) r = ExportArea(PAGE_AREA, 'm', header + 1, 2);
  return r;
}

int ExportIconPicture(const char* name) {
  if (!name || !name[0]) return 1;
  uint8_t field[ICON_NAME_FIELD] = {};
  std::memcpy(field, name, strnlen(name, ICON_NAME_FIELD));
  return ExportNamedFile(IconPictureFile(name, 0), XFR_NAMED_ICON, field, sizeof field);
}

int ExportImportedIcons() {
  int r = 1;
  for (const std::string& name : imported_icons) {
    RestartPowerDownTimer();
    if (!Ok(r = ExportIconPicture(name.c_str()))) break;
  }
  return r;
}

int ExportPredictionFiles() {
  if (!plat::FileExists("VOC\\WP_DICT")) return 1;
  int r = ExportNamedFile("VOC\\WP_DICT", XFR_NAMED_WP_DICT, nullptr, 0);
  if (!Ok(r)) return r;
  if (!plat::FileExists("VOC\\WP_REC")) {
    ProgramError("fp != INVALID_HANDLE_VALUE", __FILE__, __LINE__);
    return 1;
  }
  return ExportNamedFile("VOC\\WP_REC", XFR_NAMED_WP_REC, nullptr, 0);
}

int ExportRecording(const char* fileName) {
  if (!fileName || !fileName[0]) return 1;
  uint8_t codes[RECORDING_XFR_CODES] = {};
  int count = 0;
  for (const char* p = fileName + 1; count < RECORDING_XFR_CODES && p[0] && p[0] != '.' && p[1] && p[1] != '.';
       p += 2) {
    unsigned value;
    char pair[3] = {p[0], p[1], 0};
    if (std::sscanf(pair, "%2x", &value) != 1) break;
    codes[count++] = static_cast<uint8_t>(value);
  }
  return ExportRecordingCodes(fileName[0], codes, count);
}

namespace {

// Every file of a folder of the current area matching a pattern ("RSP\%d\*.*").
std::vector<std::string> AreaFiles(const char* format) {
  char pattern[64];
  std::snprintf(pattern, sizeof pattern, format, user_area);
  std::vector<std::string> names;
  FileSearchSTRUCT found;
  for (int r = FindFirstMatch(pattern, 0, &found); r == 0; r = FindNextMatch(&found)) names.push_back(found.name);
  return names;
}

}  // namespace

int ExportAreaRecordings() {
  int r = 1;
  for (const std::string& name : AreaFiles("RSP\\%d\\*.*"))
    if (!Ok(r = ExportRecording(name.c_str()))) break;
  return r;
}

int ExportNotebook(const char* name) {
  // A name that would not fit its field could not be loaded back.
  if (!name || !name[0] || std::strlen(name) >= NOTEBOOK_XFR_NAME) return 1;
  std::string path = NotebookFileName(name, -1);
  uint8_t header[2 + NOTEBOOK_XFR_NAME] = {1, static_cast<uint8_t>(bReadOnly(path) ? 1 : 0)};
  std::memcpy(header + 2, name, std::strlen(name));
  return ExportNamedFile(path, XFR_NAMED_NOTEBOOK, header, sizeof header);
}

int ExportAreaNotebooks() {
  int r = 1;
  for (std::string name : AreaFiles("Notebooks\\%d\\*.txt")) {
    if (name.size() >= 4) name.resize(name.size() - 4);  // without ".txt"
    if (!Ok(r = ExportNotebook(name.c_str()))) break;
  }
  return r;
}

int bIsImportedIcon(const char* name) {
  if (!name || !name[0] || !imported_icons.count(name)) return 0;
  const char* path = IconPictureFile(name, 0);
  return path[0] && !bReadOnly(path) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Drivers.

void SaveXfrFile(int area, int page) {
  xfr_target_area = area;
  if (test_mode == TEST_MODE_RANDOM) return;
  BeginSave(area);
  xfr_file_mode = 1;
  char path[kHostPathRoom];
  if (!ChooseXfrHostFile(1, path, sizeof path)) return;
  std::string target = path;
  if (!bSavePathHasDot(target)) target += ".xfr";
  SaveXfrFileTo(area, page, target.c_str());
}

int SaveXfrFileTo(int area, int page, const char* hostPath) {
  if (test_mode == TEST_MODE_RANDOM || !DEV_ASSERT(!doing_xfr)) return 0;
  BeginSave(area);
  xfr_file_mode = 1;
  if (!hostPath || !OpenXfrHostFile(hostPath, 1)) {
    ShowOpenError(hostPath ? hostPath : "");
    return TEXT_OPEN_ERROR;
  }
  RememberRecentXfrFile(hostPath);
  return RunSave(area, page);
}

int SendXfrOverCable(int area, int page) {
  if (test_mode == TEST_MODE_RANDOM || !DEV_ASSERT(!doing_xfr)) return 0;
  BeginSave(area);
  xfr_file_mode = 0;
  if (!SetBaud(status.xfr_baud(), SETBAUD_TRANSFER)) {
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_TRANSFER_ERROR]);
    return TEXT_TRANSFER_ERROR;
  }
  int text = RunSave(area, page);
  xfr_file_mode = 1;
  return text;
}
