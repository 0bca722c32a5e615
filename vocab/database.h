// The in-memory vocabulary database: every stored key with its message lives in
// one of two heaps allocated once (vocabulary and infrared), as packed sorted
// areas of blocks and records. A store opens a gap in place, a delete closes
// it; nothing else ever touches the heaps. Also the two tables of the current
// overlay (keytab, icontab).
#pragma once

#include <cstdint>
#include <mutex>

// ---------------------------------------------------------------------------
// Limits, areas and results.

enum {
  DB_MAX_MEM = 2000000,    // main heap: areas 1, 2, 3, 5, 6, 7
  IRDB_MAX_MEM = 1000000,  // infrared heap: area 4
  DB_MAX_ICONS = 5,        // key length in every area but DICT_AREA
  DB_MAX_WORD = 255,       // longest key the operations accept
  DB_MAX_KEY = 32,         // longest key the record format can hold
  DB_MAX_MESSAGE = 8150,
  DB_MAX_PICTURE = 8,
  LABELLEN = 32,
  COPY_AREA_SLACK = 16,    // COPY_AREA's buffer is its capacity plus this
};

enum {
  PCT_AREA = 1,
  SPELL_AREA = 2,
  DICT_AREA = 3,
  IR_AREA = 4,
  TOOLS_AREA = 5,
  PAGE_AREA = 6,
  ACT_AREA = 7,
  COPY_AREA = 10,
};

enum { DB_OK = 1, DB_FAIL = -1, DB_FULL = -2, DB_BADLEN = -10 };
enum { FOUND_LONGER = 1, FOUND_EXACT = 2 };
enum : long { INVALID = -1 };

// Byte 0 of a block header; any other value ends an area.
enum { DB_BLOCK_MARKER = 0x80 };
enum { MAIN_LINK_SIZE = 6, REC_HEAD_SIZE = 4, REC_CURSOR_COPY = 36 };

// ---------------------------------------------------------------------------
// Byte layouts.

// Block header: marker, first key byte, 32-bit little-endian block length that
// counts these 6 bytes.
struct MainLinkSTRUCT {
  uint8_t bytes[MAIN_LINK_SIZE];

  int iMarker() const { return bytes[0]; }
  int iFirst() const { return bytes[1]; }
  int32_t lLength() const {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[2]) | static_cast<uint32_t>(bytes[3]) << 8 |
                                static_cast<uint32_t>(bytes[4]) << 16 | static_cast<uint32_t>(bytes[5]) << 24);
  }
  void Set(int marker, int first, int32_t length) {
    bytes[0] = static_cast<uint8_t>(marker);
    bytes[1] = static_cast<uint8_t>(first);
    auto u = static_cast<uint32_t>(length);
    for (int i = 0; i < 4; i++) bytes[2 + i] = static_cast<uint8_t>(u >> (8 * i));
  }
};
static_assert(sizeof(MainLinkSTRUCT) == MAIN_LINK_SIZE);

// Record header (4 bytes):
//   word 0 bits 0-14 total size, bit 15 last record of the block;
//   byte 2 bit 0 recorded, bit 1 extra-length byte present, bits 2-7 colour;
//   byte 3 bits 0-4 key length - 1, bit 5 a trailing blank was dropped,
//          bit 6 picture name present, bit 7 label present.
// Body: key bytes 2..ilen, [length byte: picture - 1 | (label - 1) << 3],
// [extra length], message, picture name, label, extra.
enum {
  REC_LAST = 0x8000,
  REC_SIZE_MASK = 0x7FFF,
  REC_RECORDED = 0x01,
  REC_HAS_EXTRA = 0x02,
  REC_KEYLEN_MASK = 0x1F,
  REC_BLANK = 0x20,
  REC_PICTURE = 0x40,
  REC_LABEL = 0x80,
};

// The extra data of an activity key: byte 0 use count, byte 1 bit 0 Locked.
struct CPictPred {
  uint8_t bytes[2];

  int iUses() const { return bytes[0]; }
  bool bLocked() const { return bytes[1] & 1; }
};
static_assert(sizeof(CPictPred) == 2);

// ---------------------------------------------------------------------------
// Cursors: a heap address and a copy of the bytes found there. Setting an
// address copies the header, never past the end of the heap that holds it
// (an address in none of the database's heaps copies nothing); INVALID copies
// nothing. A store or delete invalidates every cursor behind the
// changed place.

class CMainLink {
 public:
  long m_lAddress = INVALID;
  MainLinkSTRUCT m_Link{};

  void SetAddress(long address);
  void SetAddress(const uint8_t* p) { SetAddress(reinterpret_cast<long>(p)); }
  bool bValid() const { return m_lAddress != INVALID; }
  uint8_t* pAddress() const { return reinterpret_cast<uint8_t*>(m_lAddress); }
  bool bEndOfList() const { return m_Link.iMarker() != DB_BLOCK_MARKER; }
  int iFirst() const { return m_Link.iFirst(); }
  int32_t lLength() const { return m_Link.lLength(); }
  uint8_t* pFirstRecord() const { return pAddress() + MAIN_LINK_SIZE; }
  uint8_t* pEnd() const { return pAddress() + lLength(); }
  // Moves to the next block (a program error at the terminator).
  void Next();
};

class CSecondaryLink {
 public:
  long m_lAddress = INVALID;
  uint8_t m_Head[REC_CURSOR_COPY]{};

  void SetAddress(long address);
  void SetAddress(const uint8_t* p) { SetAddress(reinterpret_cast<long>(p)); }
  bool bValid() const { return m_lAddress != INVALID; }
  uint8_t* pAddress() const { return reinterpret_cast<uint8_t*>(m_lAddress); }

  int iTotalSize() const { return (m_Head[0] | m_Head[1] << 8) & REC_SIZE_MASK; }
  bool bLast() const { return m_Head[1] & (REC_LAST >> 8); }
  bool bRecorded() const { return m_Head[2] & REC_RECORDED; }
  int iColour() const { return m_Head[2] >> 2; }
  bool bBlank() const { return m_Head[3] & REC_BLANK; }
  int iKeyLen() const { return (m_Head[3] & REC_KEYLEN_MASK) + 1; }
  // Key bytes 2..ilen.
  const uint8_t* pKey() const { return m_Head + REC_HEAD_SIZE; }
  int iIconLen() const;
  int iLabelLen() const;
  // 0, or the extra-length byte; a value other than 0 or 2 is reported and one
  // above 2 counts as 2.
  int iExtraLen() const;
  int iMsgLen() const;  // stored length, without the dropped blank
  const uint8_t* pMessage() const;
  const uint8_t* pPicture() const;
  const uint8_t* pLabel() const;
  const uint8_t* pExtra() const;
  // min(maxLen, stored) message bytes, the blank when it was dropped and fewer
  // than maxLen were copied, then a zero. buffer holds maxLen + 1 bytes.
  int CopyMsg(char* buffer, int maxLen) const;
  long lNext() const { return m_lAddress + iTotalSize(); }

 private:
  int iBodyStart() const { return REC_HEAD_SIZE + iKeyLen() - 1; }
  bool bLengthByte() const { return m_Head[3] & (REC_PICTURE | REC_LABEL); }
  int iLengthByte() const;
};

// Page numbers and activity ids 3050..3099 belong to the fixed key sets
// (computer access, remote control); new pages and activities never get them.
enum { SET_NUMBER_FIRST = 3050, SET_NUMBER_LAST = 3099 };
inline bool bSetNumber(int n) { return n >= SET_NUMBER_FIRST && n <= SET_NUMBER_LAST; }

// ---------------------------------------------------------------------------
// The overlay tables.

// One key location of the current overlay (21 bytes).
struct KeyTabSTRUCT {
  uint8_t icon;         // icon code of an icon key (0..127)
  uint8_t func;         // KEY_FN_* or a device function code
  char label[10];       // zero-terminated; empty = the default text
  char picture[8];      // not zero-terminated when 8 long; empty = none
  uint8_t color;        // key colour 0..31
};
static_assert(sizeof(KeyTabSTRUCT) == 21);

// One icon code (21 bytes).
struct IconTabSTRUCT {
  char name[10];        // zero-terminated
  char picture[9];      // zero-terminated; "TEXTICON" = no picture, the text is drawn
  uint8_t location;     // the key that carries this icon on the current overlay
  uint8_t spare;
};
static_assert(sizeof(IconTabSTRUCT) == 21);

enum { KEY_FN_ICON = 0, KEY_FN_ACTIVITY = 42, KEY_FN_LETTER = 254 };
enum { N_KEYTAB = 112, N_ICONTAB = 128, KEYTAB_REC_SIZE = 21, ICONTAB_REC_SIZE = 21 };

extern KeyTabSTRUCT keytab[N_KEYTAB];
extern IconTabSTRUCT icontab[N_ICONTAB];

// The tables' file images: records in index order, fields in declaration order.
// Unpacking brings every field into range and returns how many it corrected
// (0: the image is one the device could have written).
void PackKeyTab(uint8_t* out);      // N_KEYTAB * 21 bytes
int UnpackKeyTab(const uint8_t* in);
void PackIconTab(uint8_t* out);     // N_ICONTAB * 21 bytes
int UnpackIconTab(const uint8_t* in);

// ---------------------------------------------------------------------------
// Heaps, areas and search state.

extern uint8_t *PctAreaStart, *SpellAreaStart, *DictAreaStart, *ToolsAreaStart, *PageAreaStart, *ActAreaStart,
    *EndOfDB;
extern uint8_t *IrAreaStart, *EndOfIrDB;
extern uint8_t *CopyAreaStart, *EndOfCopyArea;
extern int mem_used, ir_mem_used;

extern CMainLink FoundMainLink, PrevMainLink;
extern CSecondaryLink FoundSecondaryLink, PrevSecondaryLink;
// The one prefix iterator of the program: a walk nested in another saves both
// and restores them after.
extern CSecondaryLink prefix_iter;
extern int prefix_iter_icon;

// Guards find, store, look-up, delete and FindByIconName; nested calls on one
// thread re-enter.
extern std::recursive_mutex db_lock;
using DbLock = std::lock_guard<std::recursive_mutex>;

// Page or activity number of a key: header keys (first byte 64 or more) carry
// it in bytes 1 and 2, others in bytes 0 and 1, low six bits first.
int GetPageFromKey(const uint8_t* key);
// Bytes the area occupies, terminator included; 0 (reported) for another code.
int AreaSize(int area);
// Start of the area and the first byte after its terminator; null for an
// unknown area or before InitDatabase.
uint8_t* AreaStart(int area);
uint8_t* AreaEnd(int area);
// End of the heap allocation holding p (main, infrared or COPY_AREA); null
// when p lies in none of them.
const uint8_t* HeapLimit(const void* p);

// ---------------------------------------------------------------------------
// Operations.

void InitDatabase(int allocate);
void FreeDatabase();
void AllocCopyArea(int capacity);
void FreeCopyArea();
// Layout and list check of every area but COPY_AREA; on failure the corrupt
// box is shown. 1 sound, 0 corrupt.
int CheckDatabase();
// The list check of one area: blocks and records lie inside it, in strict key
// order, record sizes add up and the terminator ends it. Shows nothing.
int CheckAreaList(int area);

int FindSequence(int area, const uint8_t* key, int ilen);
int StoreMessage(int area, const uint8_t* key, int ilen, const char* message, int dlen, const char* picture,
                 const char* label, int recorded, int colour, const uint8_t* extra, int elen);
// Replaces (or adds) the record of key: DB_FULL with the old record kept when
// the new one does not fit in the free room plus the old one's. Every writer
// that deletes a record to store it anew goes through here.
int ReplaceMessage(int area, const uint8_t* key, int ilen, const char* message, int dlen, const char* picture,
                   const char* label, int recorded, int colour, const uint8_t* extra, int elen);
// Bytes a record of these parts takes (message cut as StoreMessage cuts it).
int RecordSize(int ilen, const char* message, int dlen, const char* picture, const char* label, int elen);
// Whether a record of that size fits area now, when the record now stored
// under key (if any) is removed first.
bool bRecordFits(int area, const uint8_t* key, int ilen, int size);
// *message: a pool block the caller frees (an existing block is reused when
// large enough). picture holds 9 bytes, label 33, extra 2.
int LookupMessage(int area, const uint8_t* key, int ilen, char** message, char* picture = nullptr,
                  char* label = nullptr, int* recorded = nullptr, int* colour = nullptr, uint8_t* extra = nullptr,
                  int* elen = nullptr);
int DeleteMessage(int area, const uint8_t* key, int ilen);
// *length = -1 starts anew; key receives up to DB_MAX_KEY bytes.
int FindByIconName(int area, uint8_t* key, int* length, const char* name);

struct IconPredSTRUCT;
// Without a table: positions the prefix iterator and returns the search flags.
int PredictNextIcons(const uint8_t* prefix, int len, IconPredSTRUCT* table, int area);
// key receives up to DB_MAX_KEY bytes.
int NextPrefixMatch(const uint8_t* prefix, int len, uint8_t* key, int* length);

// While a BulkStores lives, stores and replacements are kept aside in key
// order and written into their areas in one pass: when the last one ends, or
// earlier for a block that a search, look-up, delete or walk would see. Each
// store is checked as it comes (same result codes, same room), and the areas
// end byte for byte as they would after storing each record in its turn.
class BulkStores {
 public:
  BulkStores();
  ~BulkStores();
  BulkStores(const BulkStores&) = delete;
  BulkStores& operator=(const BulkStores&) = delete;
};
// Writes every record kept aside into its area.
void FlushBulkStores();

void ClearArea(int area);
void MoveDbUp(uint8_t* source, uint8_t* destination, int length);
void MoveDbDown(uint8_t* source, uint8_t* destination, int length);
void MoveBlock(void* destination, const void* source, int length);
