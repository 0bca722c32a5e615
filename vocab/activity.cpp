// Activities: the records of ACT_AREA, the current, selector and dynamic
// states of the activity row, its drawing and paging, and picture prediction.
// Every read of a stored record is bounded by the record's own length, and
// every rewrite goes through ReplaceMessage, so a full heap keeps the old
// record (above all the directory).
#include "vocab/activity.h"

#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "access/access.h"
#include "menus/editor.h"  // MAX_ACTIVITIES, ActivityLabel
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/keyfaces.h"

// The table is indexed by directory position, and InsertActivityInDirectory refuses to grow a
// directory that already holds MAX_ACTIVITIES ids, so a directory built there fits with one slot
// to spare.
static_assert(ACT_ROW_TABLE_SIZE == MAX_ACTIVITIES + 1);

// -1 marks a position that is not shown. Zero would not do, because 0 is a valid activity id, so
// the table is filled before any code runs.
constinit std::array<int, ACT_ROW_TABLE_SIZE> act_row_table = [] {
  std::array<int, ACT_ROW_TABLE_SIZE> t{};
  t.fill(-1);
  return t;
}();
// Directory position of the first activity on the selector page last drawn, -1 when that page had
// none. GetActivityForRowKey works out the keys again from it, so it must match what is on the
// screen.
int act_sel_first = -1;
// Id of the dynamic activity lying over the row, -1 for none. It takes precedence over both the
// selector and the activity kept in status.
int dyn_act = -1;
int dyn_frame = 0;
// While this is set DrawActivityRow returns at once, so code that changes what the row should show
// clears it first.
int act_row_drawn = 0;
// When set, GoToActivity treats a plain request as a dynamic one.
int dyn_act_keep = 0;
KeyFaceDrawer act_face_drawer = DrawKey;

namespace {

enum { ACT_KEY_LEN = 4, HEADER_KEY_LEN = 3, TOOL_KEY_LEN = 2, NO_PREDICT = 0x80, SHOWN_MASK = 0x7F };
// The use count is stored in one byte. A count that reaches 255 restarts at 170, which is 255 * 2
// / 3, the same scaling CountActivityKeyUse gives the other keys, so the order of the counts
// survives.
enum { PRED_LOCKED = 1, USE_COUNT_MAX = 255, USE_COUNT_RESTART = 170 };
enum { FACE_KIND_KEY = 1, FACE_KIND_SELECTOR = 3 };
enum { ACT_POOL_OWNER = 70 };

const uint8_t kDirectoryKey[1] = {ACT_DIRECTORY_KEY};
const uint8_t kIdRecordKey[1] = {ACT_ID_RECORD};
// A lead byte and a function code. The closing zero is needed because WriteActivityKey measures
// its message as a string.
const char kMoreMessage[3] = {static_cast<char>(TK_LEAD), static_cast<char>(FUNC_MORE_ITEMS), 0};
const char kMorePicture[] = "fastfwrd";
const char kSwapName[] = "RSP\\swap.wav";

// The id is split into its low six bits and the rest: id 130 gives 2 (130 & 0x3F) and 2 (130 >>
// 6).
void HeaderKey(uint8_t* k, int id) {
  k[0] = ACT_HEADER_KEY;
  k[1] = static_cast<uint8_t>(id & 0x3F);
  k[2] = static_cast<uint8_t>(id >> 6);
}

// The first byte stays within 0..63. The arguments are narrowed to bytes without a check, so their
// ranges have to be settled before the call.
void KeyOf(uint8_t* k, int id, int row, int key) {
  k[0] = static_cast<uint8_t>(id & 0x3F);
  k[1] = static_cast<uint8_t>(id >> 6);
  k[2] = static_cast<uint8_t>(row);
  k[3] = static_cast<uint8_t>(key);
}

void CheckId(int id) {
  if (!(id >= 0 && id < MAX_ACTIVITIES)) ProgramError("activity >= 0 && activity < MAX_ACTIVITIES", __FILE__, __LINE__);
}

void CheckKeyArgs(int id, int row, int key) {
  CheckId(id);
  if (!(row >= 0 && row < MAX_FRAMES)) ProgramError("frameid >= 0 && frameid < MAX_FRAMES", __FILE__, __LINE__);
  if (!(key >= 0 && key < KEYS_PER_FRAME)) ProgramError("key >= 0 && key < KEYS_PER_FRAME", __FILE__, __LINE__);
}

// The two drawing functions of the row do nothing in other layouts.
bool bRowLayout() {
  int layout = status.locations();
  return layout == 1 || layout == 5;
}

void SetRowKeyFlags(int key, int flags) {
  IoLock lock(io_lock);
  key_flags[key] = static_cast<uint8_t>(flags);
}

// Copies at most LABELLEN bytes of a text that need not be terminated.
void CopyLabel(char (&dst)[LABELLEN + 1], const char* src) {
  // Clearing LABELLEN + 1 bytes and copying at most LABELLEN leaves the last byte zero, which
  // terminates even a full-length label. A null src gives an empty label.
  std::memset(dst, 0, sizeof dst);
  if (src) std::memcpy(dst, src, strnlen(src, LABELLEN));
}

// Rows to walk for a stored row count: never past the rows a key can have.
int RowsToWalk(int rows) { return std::clamp(rows, 0, static_cast<int>(MAX_FRAMES)); }

// The directory, read once: ids at positions 0..count-1. An odd last byte is
// not an id.
class CDirectory {
 public:
  // The object is a snapshot: a directory written later does not change it. A missing directory
  // counts as an empty one.
  CDirectory() {
    int len = LookupMessage(ACT_AREA, kDirectoryKey, 1, &m_pData);
    m_iCount = len > 0 && m_pData ? len / 2 : 0;
  }
  ~CDirectory() {
    if (m_pData) BufFree(&m_pData);
  }
  // Two copies would free the same buffer.
  CDirectory(const CDirectory&) = delete;
  CDirectory& operator=(const CDirectory&) = delete;

  int iCount() const { return m_iCount; }
  // A position outside the directory gives -1. The low byte comes first: bytes 0x2C 0x01 are id
  // 300.
  int Id(int position) const {
    if (position < 0 || position >= m_iCount) return -1;
    auto* b = reinterpret_cast<const uint8_t*>(m_pData) + 2 * position;
    return b[0] | b[1] << 8;
  }
  int Find(int id) const {
    for (int p = 0; p < m_iCount; p++)
      if (Id(p) == id) return p;
    return -1;
  }

 private:
  char* m_pData = nullptr;
  int m_iCount = 0;
};

// Stores count ids (16-bit little-endian in ids) as the directory.
int WriteDirectory(const char* ids, int count) {
  return ReplaceMessage(ACT_AREA, kDirectoryKey, 1, ids, 2 * count, nullptr, nullptr, 0, 0, nullptr, 0);
}

// The header's bytes, at most sizeof(ac) of them (a longer stored header is
// cut, and reported with report); a prompt without NUL ends at its field's
// end. The stored length, or -1 when there is no header.
int ReadHeaderBytes(int id, ActHeaderSTRUCT& ac, char* icon, char* label, int* colour, bool report) {
  // A stored header may be shorter than the struct, since CreateActivity stores just the used part
  // of the prompt. Clearing first makes the rest read as zero.
  ac = ActHeaderSTRUCT{};
  uint8_t key[HEADER_KEY_LEN];
  HeaderKey(key, id);
  char* msg = nullptr;
  int len = LookupMessage(ACT_AREA, key, HEADER_KEY_LEN, &msg, icon, label, nullptr, colour);
  if (len >= 0 && msg) {
    int n = len;
    if (n > static_cast<int>(sizeof ac)) {
      if (report) ProgramError("size <= sizeof(ac)", __FILE__, __LINE__);
      n = sizeof ac;
    }
    std::memcpy(&ac, msg, n);
    ac.prompt[ACTPROMPTLEN] = 0;
  } else {
    len = -1;
  }
  if (msg) BufFree(&msg);
  return len;
}

// A header's bytes; the prompt is cut to its limit. Returns the prompt's length.
int FillHeader(ActHeaderSTRUCT& ac, int shown, int noPredict, int rows, const char* prompt) {
  ac = ActHeaderSTRUCT{};
  // The shown value and the prediction switch share one byte: shown 1 with noPredict set is stored
  // as 0x81, and ReadActivityHeader splits it into 1 and 1 again.
  ac.flags = static_cast<uint8_t>((shown & SHOWN_MASK) | (noPredict ? NO_PREDICT : 0));
  ac.rows = static_cast<uint8_t>(rows);
  // Looking one byte past the limit tells a prompt that is too long from one that exactly fills
  // the field, without scanning further.
  int n = prompt ? static_cast<int>(strnlen(prompt, ACTPROMPTLEN + 1)) : 0;
  if (n > ACTPROMPTLEN) {
    ProgramError("strlen(aprompt) <= ACTPROMPTLEN", __FILE__, __LINE__);
    n = ACTPROMPTLEN;
  }
  if (n) std::memcpy(ac.prompt, prompt, n);
  return n;
}

// One activity key read whole, as the moves and swaps carry it.
class CActKey {
 public:
  ~CActKey() {
    if (m_pMessage) BufFree(&m_pMessage);
  }
  CActKey() = default;
  CActKey(const CActKey&) = delete;
  CActKey& operator=(const CActKey&) = delete;

  // True when the key has a record.
  bool Read(int id, int row, int key) {
    m_iLength = ReadActivityKey(id, row, key, &m_pMessage, m_Icon, m_Label, &m_iRecorded, &m_iColour, m_Extra);
    // A missing key then counts as an empty one, and Write removes the record at its target.
    // SwapActivityKeys relies on this when one of its two places is empty.
    if (m_iLength < 0) m_iRecorded = 0;
    return m_iLength >= 0;
  }
  bool bExists() const { return m_iLength >= 0; }
  // Stores the key at a place (an empty key empties it); recorded may be
  // overridden to 0.
  int Write(int id, int row, int key, bool keepRecorded = true) const {
    uint8_t k[ACT_KEY_LEN];
    KeyOf(k, id, row, key);
    int recorded = keepRecorded ? m_iRecorded : 0;
    int len = m_iLength > 0 ? m_iLength : 0;
    // A key with no text but with a recording is still a real key and is stored with length 0. A
    // key with neither gets no record at all.
    if (len == 0 && !recorded) {
      DeleteMessage(ACT_AREA, k, ACT_KEY_LEN);
      return DB_OK;
    }
    return ReplaceMessage(ACT_AREA, k, ACT_KEY_LEN, m_pMessage, len, m_Icon, m_Label, recorded, m_iColour, m_Extra,
                          sizeof m_Extra);
  }

  // Owned by this object and released in the destructor.
  char* m_pMessage = nullptr;
  // Negative for no record. Zero is a record without text, so existence is tested with >= 0 and
  // text with > 0.
  int m_iLength = -1;
  char m_Icon[DB_MAX_PICTURE + 1] = "";
  char m_Label[LABELLEN + 1] = "";
  int m_iRecorded = 0;
  int m_iColour = 0;
  // Byte 0 is the use count, byte 1 holds the PRED_LOCKED bit. Both travel with the key when it is
  // moved or swapped.
  uint8_t m_Extra[sizeof(CPictPred)] = {};
};

// The recording name of a key, copied out of the shared name buffer.
struct RecordingName {
  char path[64];
  // A rename needs two names at the same time, and the second call for a name would overwrite the
  // first in the shared buffer.
  RecordingName(int id, int row, int key) {
    uint8_t codes[ACT_KEY_LEN];
    KeyOf(codes, id, row, key);
    std::snprintf(path, sizeof path, "%s", RecordingFileName(codes, ACT_KEY_LEN, ACT_RECORDING_LETTER, 0));
  }
};

// Moves the key at (row1, key1) to the empty place (row2, key2), and its
// recording with it. When the new record cannot be stored, the old one is put back.
void MoveKey(int id, int row1, int key1, int row2, int key2) {
  CActKey k;
  if (!k.Read(id, row1, key1)) return;
  uint8_t from[ACT_KEY_LEN];
  KeyOf(from, id, row1, key1);
  // The key is already held whole in k, so its record can go before the new one is written.
  if (DeleteMessage(ACT_AREA, from, ACT_KEY_LEN) != DB_OK) return;
  if (k.Write(id, row2, key2) < 0) {
    k.Write(id, row1, key1);
    return;
  }
  // The files follow once the record is in its new place. The two temporary names live until the
  // call returns, so their paths stay valid.
  if (k.m_iRecorded) RenameRecording(RecordingName(id, row1, key1).path, RecordingName(id, row2, key2).path);
}

// What each selector key shows from directory position first on, assigned as
// the drawing assigns them: keys that are not activity-row keys show nothing
// of the selector, tool keys keep their keys, the other keys take the next
// shown positions.
enum { SEL_NOT_ROW_KEY, SEL_TOOL, SEL_ACTIVITY, SEL_EMPTY };
// A position is meaningful for SEL_ACTIVITY keys and is -1 for the other kinds.
struct SelectorRowSTRUCT {
  int kind[MAX_KEYS_PER_FRAME];
  int position[MAX_KEYS_PER_FRAME];
};

// Drawing and key presses both use this assignment, so a press finds the activity that was drawn.
// Example with first 0, four activities, position 1 hidden and key 0 a tool: keys 1, 2 and 3 take
// positions 0, 2 and 3, and the next activity-row key is SEL_EMPTY.
void AssignSelectorKeys(int first, int count, SelectorRowSTRUCT& row) {
  // A first position outside the directory starts the page at 0. With an empty directory the loop
  // finds nothing to assign and the keys come out empty.
  int d = first >= 0 && first < count ? first : 0;
  int keys = KEYS_PER_FRAME;
  for (int j = 0; j < keys; j++) {
    row.position[j] = -1;
    if (keytab[j].func != KEY_FN_ACTIVITY) {
      row.kind[j] = SEL_NOT_ROW_KEY;
      continue;
    }
    if (bIsActTool(j)) {
      row.kind[j] = SEL_TOOL;
      continue;
    }
    while (d < count && !bIsActivityRowShown(d)) d++;
    if (d < count) {
      row.kind[j] = SEL_ACTIVITY;
      row.position[j] = d++;
    } else {
      row.kind[j] = SEL_EMPTY;
    }
  }
}

int ToolKeyCount() {
  int t = 0;
  for (int j = 0; j < KEYS_PER_FRAME; j++) t += bIsActTool(j) ? 1 : 0;
  return t;
}

// The selector's first position after passing room shown activities from
// first; 0 when the directory ends first.
int NextSelectorPage(int first, int count) {
  // With room for 8 and ten shown activities at positions 0..9, the page after 0 starts at 8. From
  // 8 only two are passed, p reaches 10, and the result wraps to 0.
  if (first < 0 || first >= count) return 0;
  int room = KEYS_PER_FRAME - ToolKeyCount();
  int p = first;
  for (int passed = 0; p < count && passed < room; p++)
    if (bIsActivityRowShown(p)) passed++;
  while (p < count && !bIsActivityRowShown(p)) p++;
  // Hidden positions after the full page have been skipped, so p is either a shown activity or the
  // end of the directory.
  return p < count ? p : 0;
}

// The zeroed face starts with an empty picture and label, and the callers fill in what their key
// has.
KeyFaceSTRUCT RowFace(int key, int kind) {
  KeyFaceSTRUCT face{};
  face.row = 0;
  face.col = key;
  face.keytype = status.locations();
  face.pic_kind = kind;
  return face;
}

void DrawToolKey(int key) {
  KeyFaceSTRUCT face = RowFace(key, FACE_KIND_SELECTOR);
  uint8_t tkey[TOOL_KEY_LEN] = {ACT_TOOL_KEY, static_cast<uint8_t>(key)};
  char* msg = nullptr;
  char label[LABELLEN + 1] = "";
  int colour = 0;
  int len = LookupMessage(ACT_AREA, tkey, TOOL_KEY_LEN, &msg, face.picture, label, nullptr, &colour);
  // The stored label wins; without one, the start of the message serves as the label. CopyLabel
  // bounds it, as the message need not be terminated.
  if (label[0]) {
    CopyLabel(face.label, label);
    face.custom_label = 1;
  } else if (len > 0 && msg) {
    CopyLabel(face.label, msg);
  }
  if (msg) BufFree(&msg);
  face.colour = colour;
  face.state = FACE_COMPLETE;
  SetRowKeyFlags(key, KEY_FLAG_FIXED);
  act_face_drawer(&face, 0);
}

void DrawSelectorActivityKey(int key, int id) {
  KeyFaceSTRUCT face = RowFace(key, FACE_KIND_SELECTOR);
  char label[LABELLEN + 1] = "";
  int colour = 0;
  ReadActivityHeader(id, nullptr, nullptr, nullptr, face.picture, label, nullptr, &colour);
  CopyLabel(face.label, label);
  // Set even for an empty label: a header's message is its flags, rows and prompt, not a key text
  // that could stand in for the label.
  face.custom_label = 1;
  face.colour = colour;
  face.state = FACE_COMPLETE;
  SetRowKeyFlags(key, KEY_FLAG_FIXED);
  act_face_drawer(&face, 0);
}

// The key is drawn blank rather than skipped, so a face from the previous page does not stay on
// the screen.
void DrawEmptySelectorKey(int key) {
  KeyFaceSTRUCT face = RowFace(key, FACE_KIND_SELECTOR);
  face.state = FACE_NONE;
  SetRowKeyFlags(key, 0);
  act_face_drawer(&face, 0);
}

// One key of the activity shown on the row.
void DrawActivityKey(int id, int row, int key) {
  KeyFaceSTRUCT face = RowFace(key, FACE_KIND_KEY);
  CActKey k;
  bool exists = k.Read(id, row, key);
  // Copies the whole picture field, so it must not be larger than m_Icon. For a key without a
  // record m_Icon still holds its initial empty string.
  std::memcpy(face.picture, k.m_Icon, sizeof face.picture);
  if (k.m_Label[0]) {
    CopyLabel(face.label, k.m_Label);
    face.custom_label = 1;
  } else if (k.m_iLength > 0) {
    CopyLabel(face.label, k.m_pMessage);
  }
  face.colour = k.m_iColour;
  // A recording alone makes the key complete, although it has no text to show.
  face.state = k.m_iLength > 0 || k.m_iRecorded ? FACE_COMPLETE : FACE_NONE;
  // The key counts as fixed only with icon prediction on and a record stored, even a record
  // without text.
  SetRowKeyFlags(key, status.icon_pred() && exists ? KEY_FLAG_FIXED : 0);
  act_face_drawer(&face, 0);
}

}  // namespace

int KeysPerFrame() { return status.locations() == 5 ? 12 : 9; }

// ---------------------------------------------------------------------------
// The directory and the row table

int NumberOfActivities() { return CDirectory().iCount(); }

// Each call reads the whole directory from storage, so code that needs several positions keeps one
// CDirectory instead, as DrawActivitySelectorRow does.
int GetActivityAt(int position) { return CDirectory().Id(position); }

int GetActivityPosition(int id) { return CDirectory().Find(id); }

// A position with no activity gives an empty label and 0.
int GetActivityLabelAt(int position, char* label) {
  int id = GetActivityAt(position);
  if (id < 0) {
    if (label) label[0] = 0;
    return 0;
  }
  return ReadActivityHeader(id, nullptr, nullptr, nullptr, nullptr, label, nullptr, nullptr);
}

int FindActivityByLabel(const char* label) {
  if (!label) return -1;
  DbLock lock(db_lock);
  // The walk nests in whatever walk the caller has going.
  CSecondaryLink saved_iter = prefix_iter;
  // The walk state is global. Both saved values are put back after the loop, whether or not a
  // match was found, so the function must not return in between.
  int saved_icon = prefix_iter_icon;
  const uint8_t prefix[1] = {ACT_HEADER_KEY};
  int found = -1;
  if (PredictNextIcons(prefix, 1, nullptr, ACT_AREA) > 0) {
    uint8_t key[DB_MAX_KEY];
    int len = 0;
    while (found < 0 && NextPrefixMatch(prefix, 1, key, &len) == 1) {
      // The prefix is a single byte, so a key of another length may turn up and is not a header.
      if (len != HEADER_KEY_LEN) continue;
      char name[LABELLEN + 1] = "";
      // The comparison is exact, including case, and the walk stops at the first header with this
      // label.
      if (LookupMessage(ACT_AREA, key, HEADER_KEY_LEN, nullptr, nullptr, name) > 0 && std::strcmp(name, label) == 0)
        found = GetPageFromKey(key);
    }
  }
  prefix_iter = saved_iter;
  prefix_iter_icon = saved_icon;
  return found;
}

// Position -1 appends; 0..n inserts in front of the activity now there, and a larger position is
// reported and then appends. The result is negative when nothing was stored.
int InsertActivityInDirectory(int id, int position) {
  DbLock lock(db_lock);
  CDirectory dir;
  int n = dir.iCount();
  if (!DEV_ASSERT(n < MAX_ACTIVITIES)) return DB_FULL;
  if (position == -1) {
    position = n;
  } else if (position < 0 || position > n) {
    ProgramError("position <= (len / 2)", __FILE__, __LINE__);
    position = n;
  }
  char* buf = BufAlloc(ACT_POOL_OWNER, 2 * (n + 1));
  if (!buf) return DB_FULL;
  auto* b = reinterpret_cast<uint8_t*>(buf);
  // p walks the new directory, q the old one, and q stands still where the new id goes in.
  // Inserting 9 at position 1 of {5, 8} writes 5, 9, 8.
  for (int p = 0, q = 0; p <= n; p++) {
    int v = p == position ? id : dir.Id(q++);
    b[2 * p] = static_cast<uint8_t>(v & 0xFF);
    b[2 * p + 1] = static_cast<uint8_t>(v >> 8);
  }
  int rc = WriteDirectory(buf, n + 1);
  BufFree(&buf);
  return rc;
}

int RemoveActivityFromDirectory(int id) {
  DbLock lock(db_lock);
  CDirectory dir;
  int at = dir.Find(id);
  // Leaving here for an unlisted id also covers the empty directory, so n is at least 1 below.
  if (at < 0) return DB_FAIL;
  int n = dir.iCount();
  char* buf = BufAlloc(ACT_POOL_OWNER, 2 * n);
  if (!buf) return DB_FAIL;
  auto* b = reinterpret_cast<uint8_t*>(buf);
  for (int p = 0, q = 0; p < n; p++) {
    if (p == at) continue;
    int v = dir.Id(p);
    b[2 * q] = static_cast<uint8_t>(v & 0xFF);
    b[2 * q + 1] = static_cast<uint8_t>(v >> 8);
    q++;
  }
  int rc = WriteDirectory(buf, n - 1);
  BufFree(&buf);
  return rc;
}

// The shown marks go by position, not by id. After an insertion, a removal or a change of a shown
// flag they are out of step with the directory until the table is rebuilt.
void RebuildActivityRowTable() {
  act_row_table.fill(-1);
  CDirectory dir;
  int n = std::min(dir.iCount(), static_cast<int>(ACT_ROW_TABLE_SIZE));
  for (int p = 0; p < n; p++) {
    int id = dir.Id(p);
    int shown = 0;
    // A stored id has 16 bits and can exceed the limit. It is tested first because
    // ReadActivityHeader reports such an id as a program error.
    if (id < MAX_ACTIVITIES && ReadActivityHeader(id, &shown, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) &&
        shown)
      act_row_table[p] = id;
  }
}

// A position past the end of the table counts as hidden.
bool bIsActivityRowShown(int position) {
  return position >= 0 && position < ACT_ROW_TABLE_SIZE && act_row_table[position] != -1;
}

bool bIsActivityIdFree(int id) {
  uint8_t key[HEADER_KEY_LEN];
  HeaderKey(key, id);
  return FindSequence(ACT_AREA, key, HEADER_KEY_LEN) == 0;
}

// The search goes on after the id given out last and then starts again at 0. With 41 stored it
// tries 42 and up first, so an id just freed is not taken again at once. The result is -1 when
// none is free. Nothing is reserved: the id stays free until CreateActivity stores its header.
int AllocateActivityId() {
  DbLock lock(db_lock);
  char* value = nullptr;
  int len = LookupMessage(SPELL_AREA, kIdRecordKey, 1, &value);
  int found = -1;
  if (len >= 2 && value) {
    auto* v = reinterpret_cast<const uint8_t*>(value);
    // Without a stored last id this loop is skipped and the second one searches from 0.
    for (int id = (v[0] | v[1] << 8) + 1; id < MAX_NEW_ACTIVITIES && found < 0; id++)
      if (!bSetNumber(id) && bIsActivityIdFree(id)) found = id;
  }
  if (value) BufFree(&value);
  for (int id = 0; id < MAX_NEW_ACTIVITIES && found < 0; id++)
    if (!bSetNumber(id) && bIsActivityIdFree(id)) found = id;
  if (found >= 0) {
    const char last[2] = {static_cast<char>(found & 0xFF), static_cast<char>(found >> 8)};
    ReplaceMessage(SPELL_AREA, kIdRecordKey, 1, last, 2, nullptr, nullptr, 0, 0, nullptr, 0);
  }
  return found;
}

// ---------------------------------------------------------------------------
// Headers and keys

int CreateActivity(const char* icon, const char* label, const char* prompt, int shown, int noPredict, int id,
                   int colour, int position) {
  if (!DEV_ASSERT(id >= 0 && id < MAX_ACTIVITIES)) return DB_BADLEN;
  ActHeaderSTRUCT ac;
  int n = FillHeader(ac, shown, noPredict, 1, prompt);
  uint8_t key[HEADER_KEY_LEN];
  HeaderKey(key, id);
  DbLock lock(db_lock);
  // The length covers the flags, the rows, the prompt and its terminator: the prompt "Go" is
  // stored as 2 + 3 = 5 bytes. A new activity starts with one row.
  int rc = StoreMessage(ACT_AREA, key, HEADER_KEY_LEN, reinterpret_cast<const char*>(&ac), n + 3, icon, label, 0,
                        colour, nullptr, 0);
  if (rc < 0) return rc;
  int placed = InsertActivityInDirectory(id, position);
  if (placed < 0) {
    // An activity the directory does not list could never be chosen: take it back.
    DeleteMessage(ACT_AREA, key, HEADER_KEY_LEN);
    return placed;
  }
  return rc;
}

void DeleteActivity(int id) {
  DbLock lock(db_lock);
  uint8_t key[ACT_KEY_LEN];
  HeaderKey(key, id);
  DeleteMessage(ACT_AREA, key, HEADER_KEY_LEN);
  int keys = KEYS_PER_FRAME;
  // Goes through the possible rows instead of the header's count, so keys in rows the header does
  // not count are removed too.
  for (int r = 0; r < MAX_FRAMES; r++)
    for (int k = 0; k < keys; k++) {
      KeyOf(key, id, r, k);
      DeleteMessage(ACT_AREA, key, ACT_KEY_LEN);
    }
  RemoveActivityFromDirectory(id);
  DeleteRecordings(ACT_RECORDING_LETTER, id, 0);
}

int ReadActivityHeader(int id, int* shown, int* noPredict, int* rows, char* icon, char* label, char* prompt,
                       int* colour) {
  CheckId(id);
  ActHeaderSTRUCT ac;
  int len = ReadHeaderBytes(id, ac, icon, label, colour, false);
  // Results the caller does not want are passed as null. For a missing header the cleared struct
  // gives zeros and an empty prompt, and the return value is 0.
  if (shown) *shown = ac.flags & SHOWN_MASK;
  if (noPredict) *noPredict = ac.flags & NO_PREDICT ? 1 : 0;
  if (rows) *rows = ac.rows;
  // Copies the whole field, so the caller's buffer must hold sizeof ac.prompt bytes and not just
  // the prompt's text.
  if (prompt) std::memcpy(prompt, ac.prompt, sizeof ac.prompt);
  if (len < 0) {
    if (icon) icon[0] = 0;
    if (label) label[0] = 0;
    if (colour) *colour = 0;
    return 0;
  }
  return 1;
}

// Replaces the whole header, icon and label included, so a caller changing one value reads the
// others first and passes them back. It stores the full struct, whatever length the old header
// had.
int WriteActivityHeader(int id, int shown, int noPredict, int rows, const char* icon, const char* label,
                        const char* prompt, int colour) {
  CheckId(id);
  ActHeaderSTRUCT ac;
  FillHeader(ac, shown, noPredict, rows, prompt);
  uint8_t key[HEADER_KEY_LEN];
  HeaderKey(key, id);
  return ReplaceMessage(ACT_AREA, key, HEADER_KEY_LEN, reinterpret_cast<const char*>(&ac), sizeof ac, icon, label, 0,
                        colour, nullptr, 0);
}

int GetNumberOfFrames(int id) {
  ActHeaderSTRUCT ac;
  return ReadHeaderBytes(id, ac, nullptr, nullptr, nullptr, false) >= 0 ? ac.rows : 0;
}

// The result is negative without a record and 0 for a record without text. A message handed back
// belongs to the caller, who releases it with BufFree.
int ReadActivityKey(int id, int row, int key, char** message, char* icon, char* label, int* recorded, int* colour,
                    uint8_t* extra) {
  CheckKeyArgs(id, row, key);
  uint8_t k[ACT_KEY_LEN];
  KeyOf(k, id, row, key);
  uint8_t e[sizeof(CPictPred)] = {};
  int elen = 0;
  int len = LookupMessage(ACT_AREA, k, ACT_KEY_LEN, message, icon, label, recorded, colour, e, &elen);
  // Extra bytes that were not stored read as 0, meaning never counted and not locked. The caller's
  // buffer needs room for two bytes.
  if (extra) {
    extra[0] = elen >= 1 ? e[0] : 0;
    extra[1] = elen >= 2 ? e[1] : 0;
  }
  return len;
}

int WriteActivityKey(int id, int row, int key, const char* message, const char* icon, const char* label,
                     int recorded, int colour, const uint8_t* extra) {
  CheckKeyArgs(id, row, key);
  uint8_t k[ACT_KEY_LEN];
  KeyOf(k, id, row, key);
  // The limit bounds the scan, not the text: a message that is too long is passed on with length
  // DB_MAX_MESSAGE + 1 and is not cut here.
  int dlen = message ? static_cast<int>(strnlen(message, DB_MAX_MESSAGE + 1)) : 0;
  if (dlen == 0 && !recorded) {
    DeleteMessage(ACT_AREA, k, ACT_KEY_LEN);
    return DB_OK;
  }
  uint8_t e[sizeof(CPictPred)] = {};
  // Without extra data the key starts with count 0 and unlocked.
  if (extra) std::memcpy(e, extra, sizeof e);
  return ReplaceMessage(ACT_AREA, k, ACT_KEY_LEN, message, dlen, icon, label, recorded, colour, e, sizeof e);
}

int ReadActivityKeyExtra(int id, int row, int key, uint8_t* extra) {
  char* m = nullptr;
  int len = ReadActivityKey(id, row, key, &m, nullptr, nullptr, nullptr, nullptr, extra);
  if (m) BufFree(&m);
  return len;
}

int WriteActivityKeyExtra(int id, int row, int key, const uint8_t* extra) {
  DbLock lock(db_lock);
  CActKey k;
  if (!k.Read(id, row, key)) return DB_FAIL;  // an empty key stays empty
  if (extra) std::memcpy(k.m_Extra, extra, sizeof k.m_Extra);
  // The record is rewritten whole, so its text, icon, label, colour and recording mark are kept
  // while the extra bytes change.
  return k.Write(id, row, key);
}

int bIsActivityKeyRecorded(int id, int row, int key) {
  int recorded = 0;
  if (ReadActivityKey(id, row, key, nullptr, nullptr, nullptr, &recorded, nullptr, nullptr) < 0) return 0;
  return recorded;
}

// Returns 0 for a missing activity or an impossible row count, a negative code when the header
// cannot be stored, and otherwise the result of storing it. Filling the keys does not affect the
// result.
int AddActivityFrame(int id, int row, int bFill) {
  DbLock lock(db_lock);
  ActHeaderSTRUCT ac;
  char icon[DB_MAX_PICTURE + 1], label[LABELLEN + 1];
  int colour = 0;
  int size = ReadHeaderBytes(id, ac, icon, label, &colour, true);
  if (size < 0) return 0;
  // A row far past the end adds just one row: an activity with 3 rows gets 4 for row 3 as well as
  // for row 7.
  int rows = std::min(ac.rows + 1, row + 1);
  if (!DEV_ASSERT(rows >= 1 && rows <= MAX_FRAMES)) return 0;
  ac.rows = static_cast<uint8_t>(rows);
  // The same stored length, at least flags, rows and the prompt's terminator.
  int n = std::clamp(size, 3, static_cast<int>(sizeof ac));
  uint8_t key[HEADER_KEY_LEN];
  HeaderKey(key, id);
  int rc = ReplaceMessage(ACT_AREA, key, HEADER_KEY_LEN, reinterpret_cast<const char*>(&ac), n, icon, label, 0,
                          colour, nullptr, 0);
  if (rc < 0 || !bFill) return rc;
  int last = rows - 1;
  int keys = KEYS_PER_FRAME;
  // Template 0 is none: the factory value, which Set Activity Template never gives.
  int tmpl = status.act_template();
  if (tmpl > 0 && ReadActivityHeader(tmpl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    for (int k = 0; k < keys; k++) {
      CActKey t;
      // The template's recordings are not copied, so the new keys must not be marked as recorded.
      // Template keys without text are left out.
      if (t.Read(tmpl, 0, k) && t.m_iLength > 0) t.Write(id, last, k, false);
    }
  } else {
    // The key for more items is locked so that prediction does not push it away from the last
    // place.
    const uint8_t locked[sizeof(CPictPred)] = {0, PRED_LOCKED};
    WriteActivityKey(id, last, keys - 1, kMoreMessage, kMorePicture, prompts[641], 0, 0, locked);
  }
  return rc;
}

int DeleteActivityFrame(int id, int row) {
  if (!(row >= 0 && row < MAX_FRAMES)) {
    // Moving the later rows up to an impossible row would lose them all.
    ProgramError("framenum >= 0 && framenum < MAX_FRAMES", __FILE__, __LINE__);
    return 0;
  }
  DbLock lock(db_lock);
  ActHeaderSTRUCT ac;
  char icon[DB_MAX_PICTURE + 1], label[LABELLEN + 1];
  int colour = 0;
  int size = ReadHeaderBytes(id, ac, icon, label, &colour, true);
  if (size < 0) return 0;
  int old = RowsToWalk(ac.rows);
  if (row >= old) return 0;  // no such row: the activity stays whole
  // Cannot wrap below zero, because row < old means there is at least one row.
  ac.rows = static_cast<uint8_t>(ac.rows - 1);
  int n = std::clamp(size, 3, static_cast<int>(sizeof ac));
  uint8_t hkey[HEADER_KEY_LEN];
  HeaderKey(hkey, id);
  ReplaceMessage(ACT_AREA, hkey, HEADER_KEY_LEN, reinterpret_cast<const char*>(&ac), n, icon, label, 0, colour,
                 nullptr, 0);
  int keys = KEYS_PER_FRAME;
  for (int k = 0; k < keys; k++) {
    uint8_t key[ACT_KEY_LEN];
    KeyOf(key, id, row, k);
    // The recorded mark is part of the key's record, so it has to be read before the record is
    // deleted.
    if (bIsActivityKeyRecorded(id, row, k)) DeleteRecording(key, ACT_KEY_LEN, ACT_RECORDING_LETTER);
    DeleteMessage(ACT_AREA, key, ACT_KEY_LEN);
  }
  // Going upward keeps MoveKey's target empty: it was either cleared above or vacated by the pass
  // before. Deleting row 1 of 4 moves row 2 to 1, then row 3 to 2.
  for (int r = row + 1; r < old; r++)
    for (int k = 0; k < keys; k++) MoveKey(id, r, k, r - 1, k);
  return 1;
}

int SwapActivityKeys(int id, int row1, int key1, int row2, int key2) {
  if (row1 == row2 && key1 == key2) return DB_OK;
  DbLock lock(db_lock);
  // Both keys are held in memory before either place is written. That makes the exchange possible
  // and keeps what is needed to undo it.
  CActKey a, b;
  a.Read(id, row1, key1);
  b.Read(id, row2, key2);
  // Both keys share one block of the area, so once the first place is
  // rewritten the second always fits; should it not, the first is put back.
  int rc = b.Write(id, row1, key1);
  if (rc < 0) return rc;
  rc = a.Write(id, row2, key2);
  if (rc < 0) {
    a.Write(id, row1, key1);
    return rc;
  }
  bool rec1 = a.m_iRecorded, rec2 = b.m_iRecorded;
  if (rec1 || rec2) {
    RecordingName name1(id, row1, key1), name2(id, row2, key2);
    // A stale swap file goes first; each rename is checked and the earlier
    // ones undone on a failure, so no recording is lost or crossed.
    plat::DeleteDeviceFile(kSwapName);
    bool ok = true;
    // With two recordings the first waits under the swap name: 1 to swap, 2 to 1, swap to 2. With
    // one, a single rename to the other name is enough.
    if (rec1) ok = RenameRecording(name1.path, rec2 ? kSwapName : name2.path);
    if (ok && rec2) {
      ok = RenameRecording(name2.path, name1.path);
      if (!ok && rec1) RenameRecording(rec2 ? kSwapName : name2.path, name1.path);
    }
    if (ok && rec1 && rec2) {
      ok = RenameRecording(kSwapName, name2.path);
      // At this point the second recording already has the first name, so it goes back before the
      // waiting one returns to its own.
      if (!ok) {
        RenameRecording(name1.path, name2.path);
        RenameRecording(kSwapName, name1.path);
      }
    }
    if (!ok) ProgramError("swapped recordings", __FILE__, __LINE__);
  }
  return DB_OK;
}

bool bIsActTool(int key) {
  // A larger number would be narrowed to another key's byte, 256 to 0, and find the wrong tool.
  if (key < 0 || key > 255) return false;
  uint8_t tkey[TOOL_KEY_LEN] = {ACT_TOOL_KEY, static_cast<uint8_t>(key)};
  return FindSequence(ACT_AREA, tkey, TOOL_KEY_LEN) & FOUND_EXACT;
}

// The editor's name for an activity.
int ActivityLabel(int id, char* label, int size) {
  char name[LABELLEN + 1] = "";
  // The range is tested here so that an invalid id gives an empty label and 0 instead of a program
  // error.
  int found = id >= 0 && id < MAX_ACTIVITIES &&
              ReadActivityHeader(id, nullptr, nullptr, nullptr, nullptr, name, nullptr, nullptr);
  if (label && size > 0) std::snprintf(label, size, "%s", found ? name : "");
  return found;
}

// ---------------------------------------------------------------------------
// The activity row

void ValidateCurrentActivity() {
  int id = status.act_id();
  // The current activity stays only while it is still listed and its row still exists. Otherwise,
  // for instance after it was deleted, the row falls back to the selector at the start of the
  // directory.
  if (!status.get_activity() && GetActivityPosition(id) >= 0 && status.act_frame() < GetNumberOfFrames(id)) {
    FlushActivityRowPictures();
    return;
  }
  status.set_get_activity(1);
  act_sel_first = NumberOfActivities() > 0 ? 0 : -1;
}

void DrawActivitySelectorRow(int first, int bNextPage) {
  if (!bRowLayout()) return;
  int n = NumberOfActivities();
  if (bNextPage) first = NextSelectorPage(first, n);
  // Set again below to the first activity really drawn, which may lie after first when that one is
  // hidden. It stays -1 when the page shows no activity.
  act_sel_first = -1;
  // Paired with RestoreScanHighlight at the end, so nothing between the two may return early.
  HideScanHighlight();
  SelectorRowSTRUCT row;
  AssignSelectorKeys(first, n, row);
  CDirectory dir;
  for (int j = 0; j < KEYS_PER_FRAME; j++) {
    switch (row.kind[j]) {
      case SEL_TOOL: DrawToolKey(j); break;
      case SEL_ACTIVITY:
        if (act_sel_first == -1) act_sel_first = row.position[j];
        DrawSelectorActivityKey(j, dir.Id(row.position[j]));
        break;
      case SEL_EMPTY: DrawEmptySelectorKey(j); break;
      default: break;
    }
  }
  RestoreScanHighlight();
}

int GetActivityForRowKey(int key) {
  if (!status.get_activity()) ProgramError("status.get_activity", __FILE__, __LINE__);
  if (bIsActTool(key)) ProgramError("!bIsActTool(key)", __FILE__, __LINE__);
  if (act_sel_first == -1) return -1;
  CDirectory dir;
  int n = dir.iCount();
  // The page was drawn earlier, and the directory may have become shorter since.
  if (act_sel_first >= n) {
    ProgramError("(ap != INVALID) && (ap < NumActivities)", __FILE__, __LINE__);
    return -1;
  }
  if (key < 0 || key >= KEYS_PER_FRAME) return -1;
  SelectorRowSTRUCT row;
  // Repeats the assignment made for the drawing, starting from the same position.
  AssignSelectorKeys(act_sel_first, n, row);
  if (row.kind[key] != SEL_ACTIVITY) return -1;
  if (!(row.position[key] < n)) {
    ProgramError("act_num < NumberOfActivities()", __FILE__, __LINE__);
    return -1;
  }
  return dir.Id(row.position[key]);
}

int SelectorKeyActivity(int key) { return GetActivityForRowKey(key); }

// A dynamic activity comes first, then the selector, then the current activity at its current row.
void DrawActivityRow() {
  if (!bRowLayout() || act_row_drawn) return;
  HideScanHighlight();
  if (status.get_activity() && dyn_act < 0) {
    if (act_sel_first == -1 && NumberOfActivities() > 0) act_sel_first = 0;
    DrawActivitySelectorRow(act_sel_first, 0);
  } else {
    bool dynamic = dyn_act >= 0;
    int id = dynamic ? dyn_act : status.act_id();
    int row = dynamic ? dyn_frame : status.act_frame();
    for (int k = 0; k < KEYS_PER_FRAME; k++) DrawActivityKey(id, row, k);
  }
  RestoreScanHighlight();
  act_row_drawn = 1;
}

void SelectActivityRowKey(int key) {
  // Gives -1 for a key that shows no activity, and then the selector stays up.
  int id = GetActivityForRowKey(key);
  if (id < 0) {
    ErrorBeep(0);
    return;
  }
  status.set_act_id(id);
  status.set_act_frame(0);
  status.set_get_activity(0);
  act_row_drawn = 0;
  DrawActivityRow();
}

void NextActivityFrame() {
  if (status.sp_com() != COMM_MODE) return;
  if (dyn_act >= 0) {
    // Three rows run 0, 1, 2, 0. An activity whose header is missing has no rows and stays at 0.
    if (++dyn_frame >= RowsToWalk(GetNumberOfFrames(dyn_act))) dyn_frame = 0;
  } else if (status.get_activity()) {
    // The selector draws itself, so the redraw at the end is not needed.
    DrawActivitySelectorRow(act_sel_first, 1);
    return;
  } else {
    int frame = status.act_frame() + 1;
    if (frame >= RowsToWalk(GetNumberOfFrames(status.act_id()))) frame = 0;
    status.set_act_frame(frame);
    if (NumberOfActivities() > 0) FlushActivityRowPictures();
  }
  act_row_drawn = 0;
  DrawActivityRow();
}

void ShowActivitySelector() {
  if (status.sp_com() != COMM_MODE) return;
  // The selector is on the screen only when no dynamic activity covers it.
  bool up = status.get_activity() && dyn_act < 0;
  status.set_act_frame(0);
  if (dyn_act >= 0) {
    dyn_act = -1;
    act_row_drawn = 0;
  }
  // Asking again while the selector is up turns to its next page, wrapping at the end; otherwise
  // it opens at the start.
  if (up) {
    int first = act_sel_first;
    if (first == -1 && NumberOfActivities() > 0) first = 0;
    DrawActivitySelectorRow(first, 1);
  } else {
    DrawActivitySelectorRow(0, 0);
  }
  status.set_get_activity(1);
}

void GoToActivity(int id, int bDynamic) {
  if (!bDynamic && dyn_act_keep) bDynamic = 1;
  // A dynamic request stays temporary only if status allows it; if not, it replaces the current
  // activity like a plain one.
  bool temporary = bDynamic && status.act_temporary();
  if (temporary) {
    if (id == dyn_act) return;
  } else if (!status.get_activity() && id == status.act_id()) {
    return;
  }
  if (GetActivityPosition(id) < 0) {
    ErrorBeep(0);
    return;
  }
  if (temporary) {
    // The activity in status is left alone, so it or the selector shows again once dyn_act goes
    // back to -1.
    dyn_act = id;
    dyn_frame = 0;
  } else {
    status.set_act_id(id);
    status.set_act_frame(0);
    status.set_get_activity(0);
    FlushActivityRowPictures();
  }
  // Cleared even when nothing is drawn now, so that the next DrawActivityRow outside this call
  // does not skip the row.
  act_row_drawn = 0;
  if (status.sp_com() == COMM_MODE) DrawActivityRow();
}

bool bDynamicActivityShown() { return dyn_act >= 0; }
int DynamicActivityId() { return dyn_act; }
int DynamicActivityRow() { return dyn_frame; }

// ---------------------------------------------------------------------------
// Picture prediction

void CountActivityKeyUse(int id, int row, int key) {
  if (!status.pict_pred()) ProgramError("status.pict_pred", __FILE__, __LINE__);
  int noPredict = 0, rows = 0;
  if (!ReadActivityHeader(id, nullptr, &noPredict, &rows, nullptr, nullptr, nullptr, nullptr) || noPredict) return;
  // Held across the whole recount and move. The functions called below take the same lock again,
  // so it must allow nesting.
  DbLock lock(db_lock);
  uint8_t pred[sizeof(CPictPred)];
  // An empty key has nothing to count: moving it would only push real keys back.
  if (ReadActivityKeyExtra(id, row, key, pred) < 0 || (pred[1] & PRED_LOCKED)) return;
  int count = pred[0] + 1;
  int keys = KEYS_PER_FRAME;
  // The other keys drop to two thirds: 90 becomes 60, and the highest possible 254 becomes 169,
  // still below the 170 given to this key.
  if (count == USE_COUNT_MAX) {
    count = USE_COUNT_RESTART;
    for (int r = 0; r < RowsToWalk(rows); r++)
      for (int k = 0; k < keys; k++) {
        uint8_t e[sizeof(CPictPred)];
        // The key in use is left out because its new count is written at the end.
        if ((r == row && k == key) || ReadActivityKeyExtra(id, r, k, e) < 0) continue;
        e[0] = static_cast<uint8_t>(e[0] * 2 / 3);
        WriteActivityKeyExtra(id, r, k, e);
      }
  }
  // Bubble toward row 0 key 0 past keys used less often; Locked keys stay put.
  int at_row = row, at_key = key;
  // Walks backward through the keys and on into the row above: with 9 keys, row 1 key 0 is
  // followed by row 0 key 8. Take counts 5, 3, a locked 0 and a last key going from 3 to 4: it
  // skips the locked key, changes places with the 3 and stops at the 5, leaving 5, 4, locked, 3.
  for (int r = row, k = key - 1; r >= 0; k--) {
    if (k < 0) {
      if (--r < 0) break;
      k = keys - 1;
    }
    uint8_t e[sizeof(CPictPred)];
    // An empty place counts as an unlocked key never used, so a used key moves into the gap.
    if (ReadActivityKeyExtra(id, r, k, e) < 0) e[0] = e[1] = 0;
    // An equal count stops the move too, so keys used equally often keep their order.
    if (e[0] >= count) break;
    if (e[1] & PRED_LOCKED) continue;
    // After a failed swap the key is still at at_row and at_key, and its count is written there.
    if (SwapActivityKeys(id, at_row, at_key, r, k) < 0) break;
    at_row = r;
    at_key = k;
  }
  pred[0] = static_cast<uint8_t>(count);
  // The swaps carried the old count along, so the new one is stored at the final place, together
  // with the unchanged second byte.
  WriteActivityKeyExtra(id, at_row, at_key, pred);
  // The row is only marked for redrawing here; the caller decides when to draw it.
  if (at_row != row || at_key != key) act_row_drawn = 0;
}
