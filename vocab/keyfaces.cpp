// The next-icon table and the key faces of the core overlay. The table is built
// fresh for each refresh with one walk of the area's blocks (two with a dynamic
// activity prefix); a key is drawn only when its face differs from the one
// drawn last at its place.
#include "vocab/keyfaces.h"

#include <cstring>

#include "access/access.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "vocab/sequence.h"
#include "vocab/vocab.h"

KeyFaceSTRUCT keyface_cache[KEYFACE_ROWS][KEYFACE_COLS];
uint8_t key_flags[N_KEYTAB];
KeyFaceDrawer key_face_drawer = DrawKey;

namespace {

enum { ICON_PRED_OFF = 0, ICON_PRED_GREY = 1, ICON_PRED_WHITE = 2 };

const char kTextIcon[] = "TEXTICON";

void SetKeyFlags(int location, int flags) {
  IoLock lock(io_lock);
  key_flags[location] = static_cast<uint8_t>(flags);
}

// Copies at most max bytes of src (which need not be terminated) into a text
// field, always terminated, the rest of the field zero.
template <size_t N>
void CopyField(char (&dst)[N], const char* src, size_t max) {
  std::memset(dst, 0, N);
  std::memcpy(dst, src, strnlen(src, max < N - 1 ? max : N - 1));
}

// A block at b of an area that ends at end (after its terminator) whose length
// keeps it inside the area and holds at least one record header.
bool bBlockFits(const uint8_t* b, const uint8_t* end) {
  if (end - b < 2 * MAIN_LINK_SIZE) return false;
  CMainLink blk;
  blk.SetAddress(b);
  long len = blk.lLength();
  return len >= MAIN_LINK_SIZE + REC_HEAD_SIZE && len <= end - b - MAIN_LINK_SIZE;
}

// The record at r of a block ending at bend, when its size keeps it inside.
bool bRecordFits(const CSecondaryLink& rec, const uint8_t* bend) {
  int size = rec.iTotalSize();
  return size >= REC_HEAD_SIZE + rec.iKeyLen() - 1 && rec.pAddress() + size <= bend;
}

// The record's label, or the first LABELLEN bytes of its message.
void TakeLabel(IconPredSTRUCT& row, const CSecondaryLink& rec) {
  std::memset(row.label, 0, sizeof row.label);
  int n = rec.iLabelLen();
  if (n > 0)
    std::memcpy(row.label, rec.pLabel(), n);
  else
    rec.CopyMsg(row.label, LABELLEN);
}

void TakePicture(IconPredSTRUCT& row, const CSecondaryLink& rec) {
  std::memset(row.picture, 0, sizeof row.picture);
  std::memcpy(row.picture, rec.pPicture(), rec.iIconLen());
  row.flags |= NEXT_PICTURE;
}

const IconPredSTRUCT kNoIcon = {};

// The face of an icon key at location from its row of the table.
void IconKeyFace(KeyFaceSTRUCT& face, int icon, const IconPredSTRUCT& e) {
  face.state = e.flags & (NEXT_LONGER | NEXT_COMPLETE);
  int extra = e.flags & ~(NEXT_LONGER | NEXT_COMPLETE);
  face.pic_kind = extra == 4 ? 1 : extra == 8 ? 2 : 0;
  CopyField(face.label, e.label, LABELLEN);
  CopyField(face.picture, e.picture, DB_MAX_PICTURE);
  if (!face.picture[0] && icon < N_ICONTAB) {
    CopyField(face.picture, icontab[icon].picture, DB_MAX_PICTURE);
    if (CompareNoCase(face.picture, kTextIcon) == 0 && face.state == FACE_LONGER)
      CopyField(face.label, icontab[icon].name, sizeof icontab[icon].name - 1);
  }
  if (e.flags & NEXT_COMPLETE) face.colour = e.colour;
}

// The key's own picture from keytab, or none.
void KeyTablePicture(KeyFaceSTRUCT& face, const KeyTabSTRUCT& k) {
  CopyField(face.picture, k.picture, sizeof k.picture);
  face.pic_kind = face.picture[0] ? 1 : 0;
}

void KeyTableLabel(KeyFaceSTRUCT& face, const KeyTabSTRUCT& k) {
  CopyField(face.label, k.label, sizeof k.label - 1);
  face.custom_label = 1;
}

// A letter key: its text from SPELL_AREA {0, location}.
void LetterKeyFace(KeyFaceSTRUCT& face, int location, const KeyTabSTRUCT& k) {
  uint8_t key[2] = {0, static_cast<uint8_t>(location)};
  char* buf = nullptr;
  int len = LookupMessage(SPELL_AREA, key, 2, &buf);
  if (!(len > 0 && buf && len == (int)strlen(buf)))
    ProgramError("len > 0 && len == (int)strlen((char *)buf)", __FILE__, __LINE__);
  if (k.label[0])
    KeyTableLabel(face, k);
  else if (buf)
    CopyField(face.label, buf, LABELLEN);
  KeyTablePicture(face, k);
  face.state = FACE_COMPLETE;
  if (buf) BufFree(&buf);
}

void FunctionKeyFace(KeyFaceSTRUCT& face, const KeyTabSTRUCT& k) {
  if (k.label[0]) {
    KeyTableLabel(face, k);
  } else {
    face.label[0] = static_cast<char>(252);
    face.label[1] = static_cast<char>(k.func);
  }
  KeyTablePicture(face, k);
  face.state = FACE_COMPLETE;
}

// Draws the face when it differs from the one on the screen, with the icon
// prediction setting this key asks for.
void DrawIfChanged(const KeyFaceSTRUCT& face, int icon_pred) {
  KeyFaceSTRUCT& cached = keyface_cache[face.row][face.col];
  if (bSameKeyFace(face, cached)) return;
  int saved = status.icon_pred();
  status.set_icon_pred(icon_pred);
  key_face_drawer(&face, 0);
  status.set_icon_pred(saved);
}

}  // namespace

bool bSameKeyFace(const KeyFaceSTRUCT& a, const KeyFaceSTRUCT& b) {
  return a.state == b.state && a.row == b.row && a.col == b.col && a.keytype == b.keytype &&
         a.pic_kind == b.pic_kind && a.custom_label == b.custom_label && a.colour == b.colour &&
         a.format == b.format && std::memcmp(a.label, b.label, sizeof a.label) == 0 &&
         std::memcmp(a.picture, b.picture, sizeof a.picture) == 0;
}

int ScanFirstIcons(IconPredSTRUCT* table) {
  DbLock lock(db_lock);
  const uint8_t* b = AreaStart(PCT_AREA);
  const uint8_t* end = AreaEnd(PCT_AREA);
  if (!b || !end) return 0;
  int count = 0;
  for (;;) {
    CMainLink blk;
    blk.SetAddress(b);
    if (blk.bEndOfList() || blk.iFirst() >= NEXT_ICON_ROWS) break;
    if (!DEV_ASSERT(bBlockFits(b, end))) break;
    CSecondaryLink rec;
    rec.SetAddress(blk.pFirstRecord());
    if (!DEV_ASSERT(bRecordFits(rec, blk.pEnd()))) break;
    IconPredSTRUCT& row = table[blk.iFirst()];
    if (rec.iKeyLen() > 1) {
      row.flags |= NEXT_LONGER;
      row.colour = 0;
    } else {
      row.flags |= NEXT_COMPLETE;
      if (rec.iIconLen() > 0) TakePicture(row, rec);
      TakeLabel(row, rec);
      row.colour = static_cast<uint8_t>(rec.iColour());
      if (!rec.bLast()) row.flags |= NEXT_LONGER;
    }
    count++;
    b = blk.pEnd();
  }
  return count;
}

int PredictNextIconTable(const uint8_t* prefix, int len, IconPredSTRUCT* table, int area) {
  if (area == TOOLS_AREA) area = PAGE_AREA;  // page 3 lives in TOOLS_AREA: the search finds it
  if (len < 1 || !prefix || area < 1 || (area > 7 && area != COPY_AREA)) return DB_BADLEN;
  if (!table) return PredictNextIcons(prefix, len, nullptr, area);
  DbLock lock(db_lock);
  if (FindSequence(area, prefix, len) <= 0 || !FoundMainLink.bValid()) return 0;
  // FindSequence has checked that the block lies inside its area.
  const uint8_t* bend = FoundMainLink.pEnd();
  const int k = len - 1;  // icons of the prefix after the first
  bool embellished = status.embellished_icons();
  int count = 0;
  bool started = false;
  CSecondaryLink rec;
  for (const uint8_t* r = FoundMainLink.pFirstRecord();; r += rec.iTotalSize()) {
    rec.SetAddress(r);
    if (!DEV_ASSERT(bRecordFits(rec, bend))) break;
    int tail = rec.iKeyLen() - 1;
    const uint8_t* rkey = rec.pKey();
    bool begins = tail >= k && std::memcmp(rkey, prefix + 1, k) == 0;
    if (begins) {
      started = true;
      count++;
      int x = tail > k ? rkey[k] : static_cast<int>(NEXT_ICON_ROWS);
      if (x < NEXT_ICON_ROWS) {
        IconPredSTRUCT& row = table[x];
        if (tail > k + 1) {
          // Only longer sequences pass through x here; a complete record of x
          // (stored before its extensions) keeps its colour.
          if (area != SPELL_AREA && !(row.flags & NEXT_COMPLETE)) row.colour = 0;
          row.flags |= NEXT_LONGER;
        } else if (area == SPELL_AREA) {
          // A dynamic-activity link: its value is an activity id, not a label.
          row.flags |= NEXT_LONGER;
        } else {
          row.flags |= NEXT_COMPLETE;
          if (rec.iIconLen() > 0 && (area != PCT_AREA || embellished)) TakePicture(row, rec);
          TakeLabel(row, rec);
          row.colour = static_cast<uint8_t>(rec.iColour());
        }
      }
    } else if (started && tail >= k) {
      break;
    }
    if (rec.bLast() || r + rec.iTotalSize() >= bend) break;
  }
  return count;
}

void RefreshKeyFaces(int choosing, int allKeys) {
  int layout = status.locations();
  if (layout == 0) {
    ProgramError("status.locations", __FILE__, __LINE__);
    return;
  }
  int rows, cols;
  GetOverlayRowsCols(layout, &rows, &cols);
  if (rows > KEYFACE_ROWS) rows = KEYFACE_ROWS;
  if (cols > KEYFACE_COLS) cols = KEYFACE_COLS;
  char* block = BufAlloc(NEXT_ICON_OWNER, BUF8K_SIZE);
  if (!block) return;
  auto* table = reinterpret_cast<IconPredSTRUCT*>(block);

  int keep = status.keep_icons() < seq_len ? status.keep_icons() : seq_len;
  if (seq_len > 0 && (seq_state == SEQ_PREFIX || seq_state == SEQ_AMBIGUOUS)) {
    PredictNextIconTable(icon_seq.icons, seq_len, table, PCT_AREA);
    uint8_t link[DB_MAX_ICONS + 2] = {'0'};
    int n = seq_len < DB_MAX_ICONS ? seq_len : DB_MAX_ICONS;
    std::memcpy(link + 1, icon_seq.icons, n);
    PredictNextIconTable(link, n + 1, table, SPELL_AREA);
  } else if (keep > 0 && seq_state != SEQ_EMPTY) {
    // The next sequence starts with the icons kept from this one.
    PredictNextIconTable(icon_seq.icons, keep, table, PCT_AREA);
  } else if (!choosing || seq_len == 0) {
    ScanFirstIcons(table);
  }

  for (int r = (layout == 1 || layout == 5) ? 1 : 0; r < rows; r++) {
    for (int c = 0; c < cols; c++) {
      int location = r << 4 | c;
      const KeyTabSTRUCT& k = keytab[location];
      KeyFaceSTRUCT face{};
      face.colour = k.color;
      bool shown = (status.key_shown(c) >> r) & 1;
      if (!allKeys && !shown) {
        keyface_cache[r][c] = face;
        continue;
      }
      face.row = r;
      face.col = c;
      face.keytype = layout;
      switch (k.func) {
        case KEY_FN_ICON: {
          int icon = k.icon;
          const IconPredSTRUCT& e = icon < NEXT_ICON_ROWS ? table[icon] : kNoIcon;
          SetKeyFlags(location, e.flags);
          IconKeyFace(face, icon, e);
          int pred = status.icon_pred();
          if (allKeys) {
            pred = ICON_PRED_OFF;
          } else if (pred == ICON_PRED_WHITE && face.state == FACE_NONE) {
            if (choosing) {
              pred = ICON_PRED_GREY;
            } else {
              face.picture[0] = 0;
              face.colour = 0;
              face.state = FACE_BOTH;
            }
          }
          DrawIfChanged(face, pred);
          break;
        }
        case KEY_FN_ACTIVITY:
          break;  // the activity row draws it
        case KEY_FN_LETTER:
          SetKeyFlags(location, KEY_FLAG_FIXED);
          LetterKeyFace(face, location, k);
          DrawIfChanged(face, status.icon_pred());
          break;
        default:
          SetKeyFlags(location, KEY_FLAG_FIXED);
          FunctionKeyFace(face, k);
          DrawIfChanged(face, status.icon_pred());
          break;
      }
      keyface_cache[r][c] = face;
    }
  }
  BufFree(&block);
}

int RefreshKeyboard(int choosing) {
  int layout = status.locations();
  bool comm = status.sp_com() == COMM_MODE;
  {
    IoLock lock(io_lock);
    int first = 0;
    if (comm && act_row_drawn && layout == 1) first = 9;
    if (comm && act_row_drawn && layout == 5) first = 12;
    std::memset(key_flags + first, 0, sizeof key_flags - first);
  }
  if (qwerty_mode) {
    ClearKeyFaceCache();
    return 1;
  }
  HideScanHighlight();
  if (comm) {
    DrawActivityRow();
    RefreshKeyFaces(choosing, 0);
  } else {
    DrawPage(0);
    ClearKeyFaceCache();
  }
  RestoreScanHighlight();
  return 1;
}

int ClearKeyFaceCache() {
  std::memset(keyface_cache, 0, sizeof keyface_cache);
  return 0;
}

void SetAllKeyFlags() {
  IoLock lock(io_lock);
  std::memset(key_flags, 1, sizeof key_flags);
}
