// The vocabulary heaps and the only routines that read or change them. Every
// walk is bounded by the area it walks: a block or record whose length would
// leave it (or make no progress) ends the walk and is reported, so a corrupt
// area can never hang a search or read past the heap.
#include "vocab/database.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "input/keys.h"
#include "runtime/buffers.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "vocab/overlay.h"
#include "vocab/vocab.h"
#include "vocab/vocfiles.h"

KeyTabSTRUCT keytab[N_KEYTAB];
IconTabSTRUCT icontab[N_ICONTAB];

// The six areas from PctAreaStart to ActAreaStart lie end to end in one heap, so the end of an
// area is the start of the next and EndOfDB closes the last. A change of size in one area shifts
// every area after it.
uint8_t *PctAreaStart, *SpellAreaStart, *DictAreaStart, *ToolsAreaStart, *PageAreaStart, *ActAreaStart, *EndOfDB;
uint8_t *IrAreaStart, *EndOfIrDB;
uint8_t *CopyAreaStart, *EndOfCopyArea;
// Kept beside the pointers as a second count of the used bytes, terminators included;
// CheckCounters compares the two after each change.
int mem_used, ir_mem_used;

// Results of the last search, as heap addresses with a copy of the bytes there. Stores, deletes
// and merges clear them, because the moved bytes would leave them stale; read them before the next
// change or search.
CMainLink FoundMainLink, PrevMainLink;
CSecondaryLink FoundSecondaryLink, PrevSecondaryLink;
// The prefix walk has a cursor of its own, so searches made between two of its steps do not
// disturb it.
CSecondaryLink prefix_iter;
// A record does not hold the first byte of its key, so the walk keeps it here to give back full
// keys; 255 while no walk is set up.
int prefix_iter_icon = 255;

// Recursive because routines that hold it call others that take it again, such as ReplaceMessage
// calling bRecordFits, DeleteMessage and StoreMessage.
std::recursive_mutex db_lock;

namespace {

// The allocated memory, of fixed size DB_MAX_MEM and IRDB_MAX_MEM; the area pointers mark the used
// part at its beginning.
uint8_t* db_heap;
uint8_t* irdb_heap;
int copy_capacity;

// FindByIconName's own place between calls.
CMainLink fib_block;
// The record returned last; the next call goes on after it when the caller passes its length back.
CSecondaryLink fib_record;

// Set by a search whose walk met a corrupt block or record.
bool walk_fault;

// Ends the block list of an area, even an empty one. BlockAt takes any first byte other than
// DB_BLOCK_MARKER as the terminator.
const uint8_t kTerminator[MAIN_LINK_SIZE] = {0xFF, 0, 0, 0, 0, 0};

// Block header: marker, first key byte shared by the records of the block, then the length as 32
// bits little-endian. The length counts the header too, so adding it to b gives the next block;
// bytes 10 01 00 00 (hex) make 272.
int32_t BlockLength(const uint8_t* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[2]) | static_cast<uint32_t>(b[3]) << 8 |
                              static_cast<uint32_t>(b[4]) << 16 | static_cast<uint32_t>(b[5]) << 24);
}
void SetBlockLength(uint8_t* b, int32_t length) {
  auto u = static_cast<uint32_t>(length);
  for (int i = 0; i < 4; i++) b[2 + i] = static_cast<uint8_t>(u >> (8 * i));
}
// The first two bytes of a record, little-endian, hold its size and the REC_LAST flag together, so
// the size has to be masked out.
int RecWord(const uint8_t* r) { return r[0] | r[1] << 8; }
int RecSize(const uint8_t* r) { return RecWord(r) & REC_SIZE_MASK; }
bool RecLast(const uint8_t* r) { return RecWord(r) & REC_LAST; }
// Changes the flag alone and keeps the size bits, so it can be used on a record already in place.
void SetRecLast(uint8_t* r, bool last) {
  int w = RecWord(r);
  w = last ? (w | REC_LAST) : (w & ~REC_LAST);
  r[0] = static_cast<uint8_t>(w);
  r[1] = static_cast<uint8_t>(w >> 8);
}
int RecKeyTail(const uint8_t* r) { return r[3] & REC_KEYLEN_MASK; }  // key bytes after the first

// The smallest size a record with that many key bytes after the first can have.
int MinRecSize(int tail) { return REC_HEAD_SIZE + tail; }

// Stored message length of the record at r of size bytes; negative when its
// parts do not fit in it.
int StoredMsgLen(const uint8_t* r, int size) {
  // The message length is not stored: it is what remains of the record when the other parts are
  // taken off. Two key bytes, "hello" and the label "HI" make 13 bytes; 13 - 4 - 1 leaves 8, and
  // the length byte and two label bytes leave 5.
  int tail = RecKeyTail(r);
  int avail = size - REC_HEAD_SIZE - tail;  // body bytes after the key
  const uint8_t* body = r + REC_HEAD_SIZE + tail;
  int pos = 0, parts = 0;
  // One byte serves both lengths, each stored less one: picture in the low three bits (1..8),
  // label in the upper five (1..32). It is present when either flag is set.
  if (r[3] & (REC_PICTURE | REC_LABEL)) {
    if (avail < 1) return -1;
    int lb = body[pos++];
    if (r[3] & REC_PICTURE) parts += (lb & 7) + 1;
    if (r[3] & REC_LABEL) parts += (lb >> 3) + 1;
  }
  if (r[2] & REC_HAS_EXTRA) {
    if (avail < pos + 1) return -1;
    int e = body[pos++];
    // A larger stored length counts as the size of CPictPred, as iExtraLen does, so both agree on
    // where the parts lie.
    parts += e > (int)sizeof(CPictPred) ? (int)sizeof(CPictPred) : e;
  }
  // Below zero when the lengths claim more than the record has; ListSound rejects such a record
  // and iMsgLen gives 0 for it.
  return avail - pos - parts;
}

// Block at b of an area ending at end (after its terminator): 1 a block, 0 the
// terminator, -1 a header that does not fit (a block holds at least one record
// and leaves room for the terminator).
int BlockAt(const uint8_t* b, const uint8_t* end) {
  // Fewer bytes than a header cannot even be a terminator, so this is checked before b is read.
  if (end - b < MAIN_LINK_SIZE) return -1;
  if (b[0] != DB_BLOCK_MARKER) return 0;
  int32_t len = BlockLength(b);
  // The lower bound makes every step of a walk go forward; the upper one keeps the last
  // MAIN_LINK_SIZE bytes for the terminator, so the next header can be read too.
  if (len < MAIN_LINK_SIZE + REC_HEAD_SIZE || len > end - b - MAIN_LINK_SIZE) return -1;
  return 1;
}

// Size of the record at r inside a block ending at bend; 0 when it does not fit.
int RecordAt(const uint8_t* r, const uint8_t* bend) {
  // The head must lie inside the block before its size can be read. A size that passes is at least
  // REC_HEAD_SIZE, so a walk adding it moves on.
  if (bend - r < REC_HEAD_SIZE) return 0;
  int size = RecSize(r);
  if (size < MinRecSize(RecKeyTail(r)) || size > bend - r) return 0;
  return size;
}

// The flag lets a caller tell "not there" from "could not be searched": a store that sees it gives
// DB_BADLEN and writes nothing.
void WalkFault() {
  walk_fault = true;
  ProgramError("bounded walk", __FILE__, __LINE__);
}

// Start and end (after the terminator) of an area; false, reported, for an
// unknown code or a heap that does not exist.
bool AreaBounds(int area, uint8_t** start, uint8_t** end, bool report = true) {
  uint8_t *s = nullptr, *e = nullptr;
  switch (area) {
    case PCT_AREA: s = PctAreaStart, e = SpellAreaStart; break;
    case SPELL_AREA: s = SpellAreaStart, e = DictAreaStart; break;
    case DICT_AREA: s = DictAreaStart, e = ToolsAreaStart; break;
    case TOOLS_AREA: s = ToolsAreaStart, e = PageAreaStart; break;
    case PAGE_AREA: s = PageAreaStart, e = ActAreaStart; break;
    case ACT_AREA: s = ActAreaStart, e = EndOfDB; break;
    case IR_AREA: s = IrAreaStart, e = EndOfIrDB; break;
    case COPY_AREA: s = CopyAreaStart, e = EndOfCopyArea; break;
    default:
      if (report) ProgramError("FALSE", __FILE__, __LINE__);
      return false;
  }
  // Null before InitDatabase, after FreeDatabase and, for COPY_AREA, while none is allocated. The
  // outputs are set on success alone.
  if (!s || !e) {
    if (report) DEV_ASSERT(s && e);
    return false;
  }
  *start = s;
  *end = e;
  return true;
}

// The end of the bytes of the heap holding area (where moves stop).
uint8_t* HeapUsedEnd(int area) {
  // The end of the whole heap, not of the area: inserting in one area has to carry the later areas
  // along.
  if (area == IR_AREA) return EndOfIrDB;
  if (area == COPY_AREA) return EndOfCopyArea;
  return EndOfDB;
}

// Page-3 keys of PAGE_AREA live in TOOLS_AREA. Bytes beyond the key count as 0.
int SearchArea(int area, const uint8_t* key, int ilen) {
  // A key of one byte has no page number yet and stays in the area asked for.
  if (area != PAGE_AREA || ilen <= 1) return area;
  // A first byte of 64 or more puts the page in the two bytes after it, otherwise the page starts
  // in the first byte; six bits each. Key 5, 1 is page 5 + 64 = 69, and key 70, 5, 1 is page 69
  // too.
  int page = key[0] >= 64 ? (key[1] | (ilen > 2 ? key[2] : 0) << 6) : (key[0] | key[1] << 6);
  return page == TOOLBOX_PAGE ? TOOLS_AREA : area;
}

// Callers pass the area they were asked for, not the one SearchArea chose, so a toolbox key stored
// through PAGE_AREA marks PAGE_AREA. Passing TOOLS_AREA or COPY_AREA marks nothing.
void MarkChanged(int area) {
  switch (area) {
    case PCT_AREA: pct_area_dirty = 1; break;
    case SPELL_AREA: spell_area_dirty = 1; break;
    case DICT_AREA: dict_area_dirty = 1; break;
    case IR_AREA: ir_area_dirty = 1; break;
    case PAGE_AREA: page_area_dirty = 1; break;
    case ACT_AREA: act_area_dirty = 1; break;
    default: break;
  }
  if (area == PCT_AREA || area == SPELL_AREA || area == PAGE_AREA || area == ACT_AREA) voc_changed = 1;
}

// Catches a change that moved the heap but forgot the counter, or the reverse. COPY_AREA has no
// counter; its size is taken from its pointers.
void CheckCounters(int area) {
  if (area == IR_AREA)
    DEV_ASSERT(ir_mem_used == (int)(EndOfIrDB - IrAreaStart));
  else if (area != COPY_AREA)
    DEV_ASSERT(mem_used == (int)(EndOfDB - PctAreaStart));
}

// Goes with each MoveDbUp or MoveDbDown, which adjust the pointers but not the counters.
void AddToCounter(int area, int delta) {
  if (area == IR_AREA)
    ir_mem_used += delta;
  else if (area != COPY_AREA)
    mem_used += delta;
}

long PendingHeapBytes(int area);

// Whether size more bytes fit the heap (or COPY_AREA's capacity) of area,
// beside the records kept aside for it.
bool bRoomFor(int area, long size) {
  if (area == COPY_AREA) return (EndOfCopyArea - CopyAreaStart) + size <= copy_capacity;
  // Records kept aside are promised their room here, so the later merge, which has no way to
  // report a full heap, finds it free.
  size += PendingHeapBytes(area);
  if (area == IR_AREA) return ir_mem_used + size <= IRDB_MAX_MEM;
  return mem_used + size <= DB_MAX_MEM;
}

// The parts of a record to store, cut to what the format holds.
struct RecParts {
  // Lengths in bytes: ilen the whole key, dlen the message without the final blank that blank
  // stands for, size the whole record.
  int ilen = 0, dlen = 0, blank = 0, pic = 0, lab = 0, elen = 0, size = 0;
};

// Shared by the size estimate and the store, so the room checked is the room used. Parts that are
// too long are cut, not refused; report tells whether that is asserted.
RecParts ComposeParts(int ilen, const char* message, int dlen, const char* picture, const char* label, int elen,
                      const uint8_t* extra, bool report) {
  RecParts p;
  p.ilen = ilen;
  if (dlen < 0 || (dlen > 0 && !message)) {
    if (report) DEV_ASSERT(dlen >= 0 && (dlen == 0 || message));
    dlen = 0;
  }
  if (dlen > DB_MAX_MESSAGE) {
    if (report) DEV_ASSERT(dlen <= DB_MAX_MESSAGE);
    dlen = DB_MAX_MESSAGE;
  }
  // One blank at the end becomes a flag instead of a byte: "go " is stored as "go" with REC_BLANK.
  // Of two blanks the first stays in the message.
  p.blank = dlen > 0 && message[dlen - 1] == ' ' ? 1 : 0;
  p.dlen = dlen - p.blank;
  p.pic = picture ? static_cast<int>(strnlen(picture, DB_MAX_PICTURE + 1)) : 0;
  if (p.pic > DB_MAX_PICTURE) {
    if (report) DEV_ASSERT(p.pic <= DB_MAX_PICTURE);
    p.pic = DB_MAX_PICTURE;
  }
  p.lab = label ? static_cast<int>(strnlen(label, LABELLEN + 1)) : 0;
  if (p.lab > LABELLEN) {
    if (report) DEV_ASSERT(p.lab <= LABELLEN);
    p.lab = LABELLEN;
  }
  // Without data there is no extra part, whatever elen says; RecordSize therefore passes a dummy
  // block to have it counted.
  if (elen < 0 || (elen > 0 && !extra)) elen = 0;
  if (elen > (int)sizeof(CPictPred)) {
    if (report) DEV_ASSERT(elen == 0 || elen == sizeof(CPictPred));
    elen = sizeof(CPictPred);
  }
  p.elen = elen;
  // The 3 is the four head bytes less the first key byte, which lives in the block header. The
  // length byte and the extra's own length byte are added when those parts exist. Key of 2,
  // message of 5 and label of 2 give 3 + 2 + 5 + 2 + 1 = 13.
  p.size = 3 + ilen + p.dlen + p.pic + p.lab + p.elen + ((p.pic || p.lab) ? 1 : 0) + (p.elen ? 1 : 0);
  return p;
}

// Writes exactly p.size bytes, so the caller must have made that room. The order of the parts is
// the one StoredMsgLen and the CSecondaryLink accessors count on: key rest, length byte, extra
// length, message, picture, label, extra.
void WriteRecord(uint8_t* r, const RecParts& p, const uint8_t* key, const char* message, const char* picture,
                 const char* label, int recorded, int colour, const uint8_t* extra, bool last) {
  int w = p.size | (last ? REC_LAST : 0);
  r[0] = static_cast<uint8_t>(w);
  r[1] = static_cast<uint8_t>(w >> 8);
  // The colour takes the six bits above the two flags, so values past 63 lose their higher bits:
  // 64 becomes 0.
  r[2] = static_cast<uint8_t>((recorded ? REC_RECORDED : 0) | (p.elen ? REC_HAS_EXTRA : 0) | (colour & 63) << 2);
  r[3] = static_cast<uint8_t>(((p.ilen - 1) & REC_KEYLEN_MASK) | (p.blank ? REC_BLANK : 0) |
                              (p.pic ? REC_PICTURE : 0) | (p.lab ? REC_LABEL : 0));
  uint8_t* q = r + REC_HEAD_SIZE;
  std::memcpy(q, key + 1, p.ilen - 1);
  q += p.ilen - 1;
  // A picture of 3 and a label of 5 give 2 | 4 << 3 = 34. An absent part is written as 0, the same
  // as a length of 1, so the flags in r[3] are needed to tell them apart.
  if (p.pic || p.lab) *q++ = static_cast<uint8_t>((p.pic ? p.pic - 1 : 0) | (p.lab ? p.lab - 1 : 0) << 3);
  if (p.elen) *q++ = static_cast<uint8_t>(p.elen);
  if (p.dlen) std::memcpy(q, message, p.dlen);
  q += p.dlen;
  if (p.pic) std::memcpy(q, picture, p.pic);
  q += p.pic;
  if (p.lab) std::memcpy(q, label, p.lab);
  q += p.lab;
  if (p.elen) std::memcpy(q, extra, p.elen);
}

// Leaves prefix_iter and the place of FindByIconName alone; those follow rules of their own.
void InvalidateSearch() {
  FoundMainLink.SetAddress(INVALID);
  PrevMainLink.SetAddress(INVALID);
  FoundSecondaryLink.SetAddress(INVALID);
  PrevSecondaryLink.SetAddress(INVALID);
}

// ---------------------------------------------------------------------------
// Records kept aside by BulkStores, by area (1..7). Invariant: an area block
// holding a first key byte that has records kept aside is changed only by a
// merge, so whether the area has that block stays as it was when they came.

// Offset and size of a record's bytes (last flag clear) in its arena.
using PendingPlace = std::pair<uint32_t, uint32_t>;
// Full key, first byte included, unlike the record bytes in the arena.
struct PendingRec {
  std::string key;
  PendingPlace place;
};

// Works as a sorted overlay over the area: lookups go through FindPending and PendingPrefix, and
// MergePending empties it into the heap.
struct PendingArea {
  // Full key -> place. Records mostly come in key order: those that came after
  // every other one are appended to run, the rest go into recs; a key is in one
  // of the two.
  std::vector<PendingRec> run;
  std::map<std::string, PendingPlace> recs;
  // Places are offsets because the vector may move as it grows. A replaced record leaves its old
  // bytes here until the area has nothing kept aside.
  std::vector<uint8_t> arena;
  // Records kept aside for each first key byte, in run and recs together; tells quickly whether a
  // block needs a merge and whether its header is already counted in bytes.
  int count[256] = {};
  long bytes = 0;  // the records plus the headers of blocks the area lacks
  bool empty() const { return run.empty() && recs.empty(); }
};

// std::string compares characters as unsigned, which is the order memcmp gives the records in the
// area; the merge depends on the two being equal.
bool RunBefore(const PendingRec& r, const std::string& key) { return r.key < key; }

// The first record of run at or after key.
std::vector<PendingRec>::iterator RunLowerBound(std::vector<PendingRec>& run, const std::string& key) {
  return std::lower_bound(run.begin(), run.end(), key, RunBefore);
}

PendingPlace* FindPending(PendingArea& pa, const std::string& key) {
  // When the last key of run is not below key, the search cannot end at run.end(), so it can be
  // dereferenced without a test.
  if (!pa.run.empty() && !(pa.run.back().key < key)) {
    auto it = RunLowerBound(pa.run, key);
    if (it->key == key) return &it->place;
  }
  if (pa.recs.empty()) return nullptr;
  auto it = pa.recs.find(key);
  return it == pa.recs.end() ? nullptr : &it->second;
}

// Nesting depth of BulkStores objects; stores are kept aside while it is above 0.
int bulk_depth;
// Indexed by area code, so entry 0 stays empty.
PendingArea pending_areas[ACT_AREA + 1];

PendingArea* PendingFor(int area) {
  return area >= PCT_AREA && area <= ACT_AREA && !pending_areas[area].empty() ? &pending_areas[area] : nullptr;
}

long PendingHeapBytes(int area) {
  if (area == COPY_AREA || area < PCT_AREA || area > ACT_AREA) return 0;
  if (area == IR_AREA) return pending_areas[IR_AREA].bytes;
  long n = 0;
  // These six share the main heap, so a record kept aside for one takes room from the others as
  // well.
  for (int a : {PCT_AREA, SPELL_AREA, DICT_AREA, TOOLS_AREA, PAGE_AREA, ACT_AREA}) n += pending_areas[a].bytes;
  return n;
}

// Discards without writing. Clearing the arena keeps its memory, so the next bulk load need not
// reserve it again.
void DropPending(int area) {
  PendingArea& pa = pending_areas[area];
  pa.run.clear();
  pa.recs.clear();
  pa.arena.clear();
  std::memset(pa.count, 0, sizeof pa.count);
  pa.bytes = 0;
}

void DropAllPending() {
  for (int a = PCT_AREA; a <= ACT_AREA; a++) DropPending(a);
}

// Key order of the area: first byte, then the rest unsigned, a shorter key
// first when one begins the other.
int CompareRecordKey(int first, const uint8_t* r, const std::string& key) {
  // The first byte is passed in because the record at r lacks it.
  int kf = static_cast<uint8_t>(key[0]);
  if (first != kf) return first < kf ? -1 : 1;
  int t = RecKeyTail(r), kt = static_cast<int>(key.size()) - 1;
  // Compares the common length, then lets the shorter key come first: key 5 stands before 5, 9,
  // and 5, 9 before 5, 10.
  int c = std::memcmp(r + REC_HEAD_SIZE, key.data() + 1, t < kt ? t : kt);
  if (c) return c;
  return t == kt ? 0 : (t < kt ? -1 : 1);
}

// Writes the records kept aside for first key bytes lo..hi into area: the
// blocks of that range are rebuilt in one image and put in place with one move.
void MergePending(int area, int lo, int hi) {
  // A merge like that of a merge sort: area records on one side, those kept aside on the other,
  // written to an image outside the heap. One move then opens the gap, where storing one by one
  // would move the rest of the heap for each record.
  PendingArea& pa = pending_areas[area];
  const std::string lo_key(1, static_cast<char>(lo)), after_key(1, static_cast<char>(hi + 1));
  const auto run_from = RunLowerBound(pa.run, lo_key);
  // hi + 1 would wrap to byte 0 when hi is 255, so the end of the list stands in for the key after
  // it.
  const auto run_to = hi >= 255 ? pa.run.end() : RunLowerBound(pa.run, after_key);
  const auto from = pa.recs.lower_bound(lo_key);
  const auto to = hi >= 255 ? pa.recs.end() : pa.recs.lower_bound(after_key);
  if (from == to && run_from == run_to) return;
  uint8_t *start, *end;
  if (!AreaBounds(area, &start, &end, false)) return;
  // Blocks are sorted by first byte, so those of lo..hi are contiguous. With none of them in the
  // area, region and region_end meet at the place where they belong.
  uint8_t* region = start;
  while (BlockAt(region, end) == 1 && region[1] < lo) region += BlockLength(region);
  uint8_t* region_end = region;
  while (BlockAt(region_end, end) == 1 && region_end[1] <= hi) region_end += BlockLength(region_end);
  long added = 0;
  for (auto it = from; it != to; ++it) added += it->second.second;
  for (auto it = run_from; it != run_to; ++it) added += it->place.second;
  std::vector<uint8_t> image;
  // Room for the old blocks, the new records and a header for every possible first byte, so the
  // image need not grow while it is filled.
  image.reserve(static_cast<size_t>((region_end - region) + added) + 256 * MAIN_LINK_SIZE);
  const uint8_t* ab = region;
  // The records kept aside in key order, from run and recs together.
  auto it = from;
  auto run_it = run_from;
  // Takes the smaller of the two next keys. There are no ties, as a key is kept in run or in recs
  // but not in both.
  auto from_run = [&] { return run_it != run_to && (it == to || run_it->key < it->first); };
  auto pending_key = [&]() -> const std::string* {
    if (from_run()) return &run_it->key;
    return it != to ? &it->first : nullptr;
  };
  // Each pass builds one block, for the lowest first byte still waiting in the area or among the
  // records kept aside; a block that the area lacks arises here too.
  for (const std::string* pk; (pk = pending_key()) != nullptr || ab < region_end;) {
    int first = 256;
    if (ab < region_end) first = ab[1];
    if (pk) first = std::min(first, static_cast<int>(static_cast<uint8_t>((*pk)[0])));
    size_t head = image.size();
    // Leaves a gap for the header, whose length is known when the records are in.
    image.resize(head + MAIN_LINK_SIZE);
    size_t last = 0;
    const uint8_t* r = nullptr;
    const uint8_t* bend = nullptr;
    // Moving ab on at once is what ends the outer loop; r and bend keep the block for the inner
    // one.
    if (ab < region_end && ab[1] == first) {
      r = ab + MAIN_LINK_SIZE;
      bend = ab + BlockLength(ab);
      ab = bend;
    }
    for (;;) {
      bool have_area = r && r < bend;
      pk = pending_key();
      bool have_pending = pk && static_cast<uint8_t>((*pk)[0]) == first;
      if (!have_area && !have_pending) break;
      const uint8_t* src;
      size_t n;
      // Equal keys do not meet here: StorePending refuses a key that the area already holds.
      if (have_area && (!have_pending || CompareRecordKey(first, r, *pk) < 0)) {
        src = r;
        n = static_cast<size_t>(RecSize(r));
        if (!n) break;  // a record that makes no progress (the area was checked)
        r += n;
      } else {
        const PendingPlace& place = from_run() ? (run_it++)->place : (it++)->second;
        src = pa.arena.data() + place.first;
        n = place.second;
        pa.count[first]--;
      }
      last = image.size();
      image.insert(image.end(), src, src + n);
      // Any record may have lost or gained its place at the end, so the flag is cleared on all and
      // set again on the final one after the loop.
      SetRecLast(&image[last], false);
    }
    SetRecLast(&image[last], true);
    MainLinkSTRUCT link;
    link.Set(DB_BLOCK_MARKER, first, static_cast<int32_t>(image.size() - head));
    std::memcpy(&image[head], link.bytes, MAIN_LINK_SIZE);
  }
  long delta = static_cast<long>(image.size()) - (region_end - region);
  // The bytes from region_end to the end of the heap go up by the growth; region itself lies
  // before them and keeps its address, so the image can be copied there.
  if (delta > 0) MoveDbUp(region_end, region_end + delta, static_cast<int>(HeapUsedEnd(area) - region_end));
  std::memcpy(region, image.data(), image.size());
  AddToCounter(area, static_cast<int>(delta));
  CheckCounters(area);
  // Growth is the records plus the headers of new blocks, the same sum StorePending added, so the
  // promised room turns into used room.
  pa.bytes -= delta;
  pa.recs.erase(from, to);
  pa.run.erase(run_from, run_to);
  // The arena is emptied when no record refers to it any more; after a partial merge the remaining
  // places still need it.
  if (pa.empty()) DropPending(area);
  InvalidateSearch();
}

// The block of key's first byte, when records are kept aside for it.
void MergeBlock(int area, int first) {
  DbLock lock(db_lock);
  // Cheap when nothing is kept aside for the byte, so callers use it before they touch a block in
  // place.
  if (PendingArea* pa = PendingFor(area); pa && pa->count[first] > 0) MergePending(area, first, first);
}

void MergeArea(int area) {
  DbLock lock(db_lock);
  if (PendingFor(area)) MergePending(area, 0, 255);
}

// Whether records kept aside in area begin with key (or are key).
bool PendingPrefix(int area, const uint8_t* key, int ilen) {
  PendingArea* pa = PendingFor(area);
  if (!pa || !pa->count[key[0]]) return false;
  std::string k(reinterpret_cast<const char*>(key), static_cast<size_t>(ilen));
  // In sorted order, keys that begin with k come directly from k on, so looking at the first one
  // at or after k is enough. The same holds for run below.
  auto it = pa->recs.lower_bound(k);
  if (it != pa->recs.end() && it->first.compare(0, k.size(), k) == 0) return true;
  auto r = RunLowerBound(pa->run, k);
  return r != pa->run.end() && r->key.compare(0, k.size(), k) == 0;
}

// The list check over [start, end): see CheckAreaList.
bool ListSound(const uint8_t* start, const uint8_t* end) {
  // Stricter than the walks, which stop at the first bad link: order, flags and part lengths must
  // hold as well, since searches stop early on the strength of them.
  const uint8_t* b = start;
  int prev_first = -1;
  for (;;) {
    int kind = BlockAt(b, end);
    if (kind < 0) return false;
    // The terminator has to be the last thing in the area; bytes after it would be unreachable yet
    // counted.
    if (kind == 0) return end - b == MAIN_LINK_SIZE;
    // First bytes must rise strictly, so no byte has two blocks.
    if (b[1] <= prev_first) return false;
    prev_first = b[1];
    const uint8_t* bend = b + BlockLength(b);
    const uint8_t* r = b + MAIN_LINK_SIZE;
    const uint8_t* prev = nullptr;
    for (;;) {
      int size = RecordAt(r, bend);
      if (!size || StoredMsgLen(r, size) < 0) return false;
      if (prev) {
        int pt = RecKeyTail(prev), t = RecKeyTail(r);
        int c = std::memcmp(prev + REC_HEAD_SIZE, r + REC_HEAD_SIZE, pt < t ? pt : t);
        // Equal keys and a longer key before its own beginning are both refused; 5, 9 followed by
        // 5, 9 gives c == 0 with t == pt.
        if (c > 0 || (c == 0 && t <= pt)) return false;
      }
      prev = r;
      bool last = RecLast(r);
      r += size;
      if (last) {
        // The flagged record must end exactly where the block does, or the two ways of finding the
        // end would disagree.
        if (r != bend) return false;
        break;
      }
      if (r == bend) return false;  // the last record is not flagged
    }
    b = bend;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Cursors

const uint8_t* HeapLimit(const void* p) {
  // Compares as integers, since p may belong to none of the heaps. Gives the end of the allocated
  // memory, not of the used part.
  auto a = reinterpret_cast<uintptr_t>(p);
  auto in = [a](const uint8_t* base, long size) {
    auto s = reinterpret_cast<uintptr_t>(base);
    return base && a >= s && a < s + static_cast<uintptr_t>(size);
  };
  if (in(db_heap, DB_MAX_MEM)) return db_heap + DB_MAX_MEM;
  if (in(irdb_heap, IRDB_MAX_MEM)) return irdb_heap + IRDB_MAX_MEM;
  if (in(CopyAreaStart, copy_capacity + COPY_AREA_SLACK)) return CopyAreaStart + copy_capacity + COPY_AREA_SLACK;
  return nullptr;
}

// Copies up to n bytes from address into out, never past the heap's end; the
// rest is zero.
static void BoundedCopy(long address, uint8_t* out, int n) {
  // Zeros stand for whatever could not be read, so a cursor set to INVALID or outside the heaps
  // has an empty head instead of old bytes.
  std::memset(out, 0, n);
  if (address == INVALID) return;
  auto* p = reinterpret_cast<const uint8_t*>(address);
  const uint8_t* limit = HeapLimit(p);
  if (!limit) return;
  long avail = limit - p;
  std::memcpy(out, p, avail < n ? avail : n);
}

// The cursor works on a copy of the header; after a change in the heap it has to be set again to
// see the new bytes.
void CMainLink::SetAddress(long address) {
  m_lAddress = address;
  BoundedCopy(address, m_Link.bytes, MAIN_LINK_SIZE);
}

void CMainLink::Next() {
  if (!DEV_ASSERT(!bEndOfList())) return;
  // A length below the header size would leave the cursor in place or move it backward, so the
  // list is taken as ended.
  if (!DEV_ASSERT(lLength() >= MAIN_LINK_SIZE)) {
    SetAddress(INVALID);
    return;
  }
  SetAddress(m_lAddress + lLength());
}

void CSecondaryLink::SetAddress(long address) {
  m_lAddress = address;
  // The copy reaches past the head into the key, which NextPrefixMatch reads from here.
  BoundedCopy(address, m_Head, REC_CURSOR_COPY);
}

int CSecondaryLink::iLengthByte() const {
  if (!bValid() || !bLengthByte()) return 0;
  // Read from the heap, not from the copy, because the byte lies after the key; an invalid cursor
  // gives 0.
  return pAddress()[iBodyStart()];
}

int CSecondaryLink::iIconLen() const { return (m_Head[3] & REC_PICTURE) ? (iLengthByte() & 7) + 1 : 0; }

int CSecondaryLink::iLabelLen() const { return (m_Head[3] & REC_LABEL) ? (iLengthByte() >> 3) + 1 : 0; }

int CSecondaryLink::iExtraLen() const {
  if (!bValid() || !(m_Head[2] & REC_HAS_EXTRA)) return 0;
  // The extra's length comes after the length byte of picture and label when there is one, so its
  // position shifts by one.
  int elen = pAddress()[iBodyStart() + (bLengthByte() ? 1 : 0)];
  DEV_ASSERT(elen == 0 || elen == sizeof(CPictPred));
  return elen > (int)sizeof(CPictPred) ? (int)sizeof(CPictPred) : elen;
}

int CSecondaryLink::iMsgLen() const {
  if (!bValid()) return 0;
  int n = StoredMsgLen(pAddress(), iTotalSize());
  return n < 0 ? 0 : n;
}

const uint8_t* CSecondaryLink::pMessage() const {
  if (!bValid()) return nullptr;
  return pAddress() + iBodyStart() + (bLengthByte() ? 1 : 0) + ((m_Head[2] & REC_HAS_EXTRA) ? 1 : 0);
}

// Each part is found from the end of the one before, so these three depend on iMsgLen agreeing
// with the layout of WriteRecord.
const uint8_t* CSecondaryLink::pPicture() const { return bValid() ? pMessage() + iMsgLen() : nullptr; }
const uint8_t* CSecondaryLink::pLabel() const { return bValid() ? pPicture() + iIconLen() : nullptr; }
const uint8_t* CSecondaryLink::pExtra() const { return bValid() ? pLabel() + iLabelLen() : nullptr; }

// Needs maxLen + 1 bytes. The blank kept as a flag is added back if there is room: stored "go"
// with the flag gives "go" for maxLen 2 and "go " for 3.
int CSecondaryLink::CopyMsg(char* buffer, int maxLen) const {
  int stored = iMsgLen();
  int n = maxLen < stored ? maxLen : stored;
  if (n > 0) std::memcpy(buffer, pMessage(), n);
  if (bBlank() && n < maxLen) buffer[n++] = ' ';
  buffer[n] = 0;
  return n;
}

// ---------------------------------------------------------------------------
// Tables

void PackKeyTab(uint8_t* out) {
  // Fixed offsets, so the bytes do not depend on how the compiler lays out the struct: icon 0,
  // function 1, label 2, picture 12, colour 20. UnpackKeyTab must use the same ones.
  for (const KeyTabSTRUCT& k : keytab) {
    out[0] = k.icon;
    out[1] = k.func;
    std::memcpy(out + 2, k.label, sizeof k.label);
    std::memcpy(out + 12, k.picture, sizeof k.picture);
    out[20] = k.color;
    out += KEYTAB_REC_SIZE;
  }
}

namespace {

// Ends a zero-terminated field copied from outside; 1 when it had no terminator.
int EndField(char* field, size_t size) {
  // Looks for the terminator before the last byte is overwritten, otherwise each field would seem
  // to have had one.
  int unended = std::memchr(field, 0, size) ? 0 : 1;
  field[size - 1] = 0;
  return unended;
}

}  // namespace

// The zero-terminated fields of records read from outside keep a terminator;
// codes, functions, colours and locations out of range are brought into it.
int UnpackKeyTab(const uint8_t* in) {
  int fixed = 0;
  for (KeyTabSTRUCT& k : keytab) {
    k.icon = in[0];
    k.func = in[1];
    std::memcpy(k.label, in + 2, sizeof k.label);
    fixed += EndField(k.label, sizeof k.label);
    std::memcpy(k.picture, in + 12, sizeof k.picture);
    k.color = in[20];
    in += KEYTAB_REC_SIZE;
  }
  // The result counts fields that lacked a terminator plus what the check of the tables returns; 0
  // means that nothing had to be changed.
  return fixed + ValidateOverlayTables();
}

void PackIconTab(uint8_t* out) {
  // Layout of a record: name at 0, picture at 10, location at 19, spare at 20; UnpackIconTab reads
  // the same offsets.
  for (const IconTabSTRUCT& t : icontab) {
    std::memcpy(out, t.name, sizeof t.name);
    std::memcpy(out + 10, t.picture, sizeof t.picture);
    out[19] = t.location;
    out[20] = t.spare;
    out += ICONTAB_REC_SIZE;
  }
}

int UnpackIconTab(const uint8_t* in) {
  int fixed = 0;
  for (IconTabSTRUCT& t : icontab) {
    std::memcpy(t.name, in, sizeof t.name);
    fixed += EndField(t.name, sizeof t.name);
    std::memcpy(t.picture, in + 10, sizeof t.picture);
    fixed += EndField(t.picture, sizeof t.picture);
    t.location = in[19];
    t.spare = in[20];
    in += ICONTAB_REC_SIZE;
  }
  return fixed + ValidateOverlayTables();
}

// ---------------------------------------------------------------------------
// Areas

int GetPageFromKey(const uint8_t* key) {
  // Reads three bytes when the first is 64 or more and two otherwise, so the key must be at least
  // that long; SearchArea does the same sum with a length to check.
  if (key[0] >= 64) return key[1] | key[2] << 6;
  return key[0] | key[1] << 6;
}

uint8_t* AreaStart(int area) {
  uint8_t *s, *e;
  // The merge comes first because it can grow the area and move those behind it; bounds taken
  // before would be out of date.
  MergeArea(area);
  return AreaBounds(area, &s, &e, false) ? s : nullptr;
}

uint8_t* AreaEnd(int area) {
  uint8_t *s, *e;
  MergeArea(area);
  // The address after the terminator. Like AreaStart's, it holds until the next change in the
  // heap.
  return AreaBounds(area, &s, &e, false) ? e : nullptr;
}

int AreaSize(int area) {
  uint8_t *s, *e;
  MergeArea(area);
  if (!AreaBounds(area, &s, &e)) return 0;
  // Includes the terminator, so an empty area has MAIN_LINK_SIZE bytes, not 0.
  return static_cast<int>(e - s);
}

void InitDatabase(int allocate) {
  if (allocate || !db_heap) {
    // A heap that exists is used again, so calling this a second time empties the database without
    // a new allocation.
    if (!db_heap) db_heap = new (std::nothrow) uint8_t[DB_MAX_MEM];
    if (!irdb_heap) irdb_heap = new (std::nothrow) uint8_t[IRDB_MAX_MEM];
  }
  if (!DEV_ASSERT(db_heap && irdb_heap)) return;
  // Records kept aside belong to the old contents and are dropped, not written.
  DropAllPending();
  uint8_t** starts[6] = {&PctAreaStart, &SpellAreaStart, &DictAreaStart, &ToolsAreaStart, &PageAreaStart,
                         &ActAreaStart};
  // Six terminators in a row: every area is empty but already has the one block header that walks
  // expect to find.
  for (int i = 0; i < 6; i++) {
    *starts[i] = db_heap + i * MAIN_LINK_SIZE;
    std::memcpy(*starts[i], kTerminator, MAIN_LINK_SIZE);
  }
  EndOfDB = db_heap + 6 * MAIN_LINK_SIZE;
  mem_used = 6 * MAIN_LINK_SIZE;
  IrAreaStart = irdb_heap;
  std::memcpy(IrAreaStart, kTerminator, MAIN_LINK_SIZE);
  EndOfIrDB = IrAreaStart + MAIN_LINK_SIZE;
  ir_mem_used = MAIN_LINK_SIZE;
  pct_area_dirty = spell_area_dirty = dict_area_dirty = ir_area_dirty = page_area_dirty = act_area_dirty = 0;
  InvalidateSearch();
  // These cursors are not covered by InvalidateSearch and would otherwise point into the old
  // contents.
  prefix_iter.SetAddress(INVALID);
  prefix_iter_icon = 255;
  fib_block.SetAddress(INVALID);
  fib_record.SetAddress(INVALID);
  InitIconTutor(allocate);
}

void FreeDatabase() {
  DropAllPending();
  FreeCopyArea();
  delete[] db_heap;
  delete[] irdb_heap;
  db_heap = irdb_heap = nullptr;
  // With null pointers AreaBounds fails, so later searches and stores return instead of using the
  // freed heap.
  PctAreaStart = SpellAreaStart = DictAreaStart = ToolsAreaStart = PageAreaStart = ActAreaStart = EndOfDB = nullptr;
  IrAreaStart = EndOfIrDB = nullptr;
  mem_used = ir_mem_used = 0;
  InvalidateSearch();
  prefix_iter.SetAddress(INVALID);
}

void AllocCopyArea(int capacity) {
  // There is one copy area at a time; its old contents are lost.
  if (CopyAreaStart) FreeCopyArea();
  if (!DEV_ASSERT(capacity >= MAIN_LINK_SIZE)) capacity = MAIN_LINK_SIZE;
  // The slack lies beyond the capacity that bRoomFor grants, while HeapLimit and HeapEnd count it
  // as part of the heap.
  CopyAreaStart = new (std::nothrow) uint8_t[capacity + COPY_AREA_SLACK];
  if (!DEV_ASSERT(CopyAreaStart)) return;
  copy_capacity = capacity;
  std::memcpy(CopyAreaStart, kTerminator, MAIN_LINK_SIZE);
  EndOfCopyArea = CopyAreaStart + MAIN_LINK_SIZE;
}

void FreeCopyArea() {
  // Deleting null does nothing, so a second call is harmless.
  delete[] CopyAreaStart;
  CopyAreaStart = EndOfCopyArea = nullptr;
  copy_capacity = 0;
}

int CheckAreaList(int area) {
  uint8_t *s, *e;
  MergeArea(area);
  if (!AreaBounds(area, &s, &e)) return 0;
  return ListSound(s, e) ? 1 : 0;
}

int CheckDatabase() {
  // The lists are checked in the heap, so records kept aside must be there first.
  FlushBulkStores();
  bool ok = db_heap && irdb_heap && PctAreaStart == db_heap;
  if (ok) {
    uint8_t* order[7] = {PctAreaStart, SpellAreaStart, DictAreaStart, ToolsAreaStart,
                         PageAreaStart, ActAreaStart,   EndOfDB};
    // Each area needs at least its terminator, so neighbouring starts are MAIN_LINK_SIZE or more
    // apart. The pointers are tested before the lists, because the list walks take them as bounds.
    for (int i = 1; i < 7 && ok; i++) ok = order[i] - order[i - 1] >= MAIN_LINK_SIZE;
    ok = ok && static_cast<unsigned long>(EndOfDB - PctAreaStart) <= DB_MAX_MEM;
    ok = ok && EndOfIrDB - IrAreaStart >= MAIN_LINK_SIZE &&
         static_cast<unsigned long>(EndOfIrDB - IrAreaStart) <= IRDB_MAX_MEM;
    for (int i = 0; i < 6 && ok; i++) ok = ListSound(order[i], order[i + 1]);
    ok = ok && ListSound(IrAreaStart, EndOfIrDB);
  }
  if (ok) return 1;
  // The user is told here; the caller has the result 0 to act on.
  ShowMessageBox(1, prompts[218]);
  if (test_mode) ProgramError("FALSE && \"corrupt dbase\"", __FILE__, __LINE__);
  return 0;
}

// ---------------------------------------------------------------------------
// Find, store, look up, delete

// The search over what the area holds now (records kept aside not seen).
static int FindInArea(int area, const uint8_t* key, int ilen) {
  InvalidateSearch();
  // Cleared by each search, so it speaks of the latest one; test it before searching again.
  walk_fault = false;
  if (ilen <= 0 || ilen > DB_MAX_WORD || !key) return 0;
  area = SearchArea(area, key, ilen);
  uint8_t *start, *end;
  if (!AreaBounds(area, &start, &end)) return 0;
  const uint8_t* b = start;
  const uint8_t* prev_block = nullptr;
  for (;;) {
    int kind = BlockAt(b, end);
    if (kind < 0) WalkFault();
    // Blocks rise by first byte, so the first higher one proves that the key is absent.
    // PrevMainLink then marks the block after which a new one belongs, and stays invalid when that
    // is the start of the area.
    if (kind <= 0 || b[1] > key[0]) {
      if (prev_block) PrevMainLink.SetAddress(prev_block);
      return 0;
    }
    if (b[1] == key[0]) break;
    prev_block = b;
    b += BlockLength(b);
  }
  if (prev_block) PrevMainLink.SetAddress(prev_block);
  // Set even if the key itself is not found: a store needs to know whether the block exists.
  FoundMainLink.SetAddress(b);
  const uint8_t* bend = b + BlockLength(b);
  const int k = ilen - 1;
  int flags = 0;
  const uint8_t *found = nullptr, *prev = nullptr;
  for (const uint8_t* r = b + MAIN_LINK_SIZE;;) {
    int size = RecordAt(r, bend);
    if (!size) {
      WalkFault();
      break;
    }
    int t = RecKeyTail(r);
    const uint8_t* rkey = r + REC_HEAD_SIZE;
    // Records are sorted, so once the second key byte is passed no match can follow. Later bytes
    // are not tested for this, which costs a few more steps but changes no result.
    if (k > 0 && t > 0 && key[1] < rkey[0]) break;
    if (t == k && std::memcmp(key + 1, rkey, k) == 0) {
      found = r;
      flags |= FOUND_EXACT;
    } else if (t > k && std::memcmp(key + 1, rkey, k) == 0) {
      flags |= FOUND_LONGER;
    }
    // Longer keys stand directly after the exact one, so with both seen the answer is complete.
    // Key 5, 2 over the records 5, 2 and 5, 2, 7 stops at the second with both flags.
    if (flags == (FOUND_LONGER | FOUND_EXACT)) break;
    // Frozen once the exact record is found, so it names the record just before it; DeleteMessage
    // passes the last flag back to that one.
    if (!(flags & FOUND_EXACT)) prev = r;
    if (RecLast(r) || r + size >= bend) break;
    r += size;
  }
  if (found) FoundSecondaryLink.SetAddress(found);
  if (prev) PrevSecondaryLink.SetAddress(prev);
  return flags;
}

// Records kept aside that the search would find are written first.
int FindSequence(int area, const uint8_t* key, int ilen) {
  DbLock lock(db_lock);
  if (ilen > 0 && ilen <= DB_MAX_WORD && key) {
    int sarea = SearchArea(area, key, ilen);
    // FOUND_LONGER must take records kept aside into account too, so the test is for keys
    // beginning with key, not for key alone.
    if (PendingPrefix(sarea, key, ilen)) MergeBlock(sarea, key[0]);
  }
  return FindInArea(area, key, ilen);
}

int RecordSize(int ilen, const char* message, int dlen, const char* picture, const char* label, int elen) {
  // Contents do not matter here; it makes ComposeParts count the extra although the caller gives a
  // length only.
  static const uint8_t kExtra[sizeof(CPictPred)] = {};
  return ComposeParts(ilen, message, dlen, picture, label, elen, kExtra, false).size;
}

bool bRecordFits(int area, const uint8_t* key, int ilen, int size) {
  DbLock lock(db_lock);
  // FindSequence merges for a match of the key; whether the block exists must be settled for any
  // record with this first byte.
  if (ilen > 0 && ilen <= DB_MAX_WORD && key) MergeBlock(SearchArea(area, key, ilen), key[0]);
  int flags = FindSequence(area, key, ilen);
  if (walk_fault) return false;
  int sarea = ilen > 0 && key ? SearchArea(area, key, ilen) : area;
  long needed = size;
  // A record with this key would be replaced, so its bytes count as free: 26 bytes in place of 20
  // need 6. A key without a block needs a header as well.
  if (flags & FOUND_EXACT)
    needed -= FoundSecondaryLink.iTotalSize();
  else if (!FoundMainLink.bValid())
    needed += MAIN_LINK_SIZE;
  return bRoomFor(sarea, needed);
}

// The key checks of a store: 0, or the result it ends with (reported).
static int StoreKeyCheck(int area, const uint8_t* key, int ilen) {
  if (ilen <= 0 || !key) {
    ProgramError("ilen", __FILE__, __LINE__);
    return DB_BADLEN;
  }
  // Reported but not refused; the limits below decide whether the store goes on.
  if (ilen > DB_MAX_ICONS && area != DICT_AREA)
    ProgramError("ilen <= DB_MAX_ICONS || area == DICT_AREA", __FILE__, __LINE__);
  if (ilen > DB_MAX_WORD) {
    ProgramError("ilen <= DB_MAX_WORD", __FILE__, __LINE__);
    return DB_BADLEN;
  }
  // The header holds five bits of key length.
  if (!DEV_ASSERT(ilen <= DB_MAX_KEY)) return DB_BADLEN;
  return 0;
}

// The first room of an area's arena: a whole-device load keeps aside about a
// heap's worth.
constexpr size_t kArenaStart = 1 << 20;

static bool bBulkArea(int sarea) { return bulk_depth > 0 && sarea >= PCT_AREA && sarea <= ACT_AREA; }

// A store kept aside: the checks of StoreMessage against the area and the
// records kept aside together. With replace, a record kept aside under key
// is replaced (when the new one fits in place of it).
static int StorePending(int area, int sarea, const uint8_t* key, int ilen, const char* message, int dlen,
                        const char* picture, const char* label, int recorded, int colour, const uint8_t* extra,
                        int elen, bool replace) {
  // Searches the area alone: FindSequence could merge, which is the work being put off.
  int flags = FindInArea(area, key, ilen);
  if (flags & FOUND_EXACT) return DB_FAIL;
  uint8_t *start, *end;
  if (walk_fault || !AreaBounds(sarea, &start, &end, false)) return DB_BADLEN;
  PendingArea& pa = pending_areas[sarea];
  std::string k(reinterpret_cast<const char*>(key), static_cast<size_t>(ilen));
  // Points into run or recs, so it must be used before either is changed.
  PendingPlace* kept = FindPending(pa, k);
  if (kept && !replace) return DB_FAIL;
  RecParts p = ComposeParts(ilen, message, dlen, picture, label, elen, extra, true);
  // Net growth: the size of a replaced record comes off, which can make this negative. A header is
  // added for the first record of a block that neither the area nor the records kept aside have.
  long need = p.size;
  if (kept)
    need -= kept->second;
  else if (!FoundMainLink.bValid() && pa.count[key[0]] == 0)
    need += MAIN_LINK_SIZE;
  // Tested before anything is written, so a full heap leaves the earlier record in place.
  if (!bRoomFor(sarea, need)) return DB_FULL;
  size_t at = pa.arena.size();
  if (pa.arena.capacity() == 0) pa.arena.reserve(kArenaStart);
  pa.arena.resize(at + static_cast<size_t>(p.size));
  // Stored without the last flag; the merge decides which record ends the block.
  WriteRecord(&pa.arena[at], p, key, message, picture, label, recorded, colour, extra, false);
  const PendingPlace place{static_cast<uint32_t>(at), static_cast<uint32_t>(p.size)};
  if (kept) {
    *kept = place;
  } else {
    // Loads in key order end up here, which avoids a map node for each record; FindPending and the
    // merge rely on run staying sorted.
    if (pa.run.empty() || pa.run.back().key < k)
      pa.run.push_back({std::move(k), place});
    else
      pa.recs.emplace(std::move(k), place);
    pa.count[key[0]]++;
  }
  pa.bytes += need;
  // Nothing moved in the heap, but callers find the cursors cleared just as after a direct store.
  InvalidateSearch();
  MarkChanged(area);
  return DB_OK;
}

int StoreMessage(int area, const uint8_t* key, int ilen, const char* message, int dlen, const char* picture,
                 const char* label, int recorded, int colour, const uint8_t* extra, int elen) {
  if (int bad = StoreKeyCheck(area, key, ilen)) return bad;

  DbLock lock(db_lock);
  int sarea = SearchArea(area, key, ilen);
  if (bBulkArea(sarea))
    return StorePending(area, sarea, key, ilen, message, dlen, picture, label, recorded, colour, extra, elen, false);
  // Beyond the test for a duplicate, this leaves FoundMainLink and PrevMainLink set, which the
  // code below uses to place the record.
  int flags = FindSequence(area, key, ilen);
  if (flags & FOUND_EXACT) return DB_FAIL;
  uint8_t *start, *end;
  if (walk_fault || !AreaBounds(sarea, &start, &end, false)) return DB_BADLEN;

  RecParts p = ComposeParts(ilen, message, dlen, picture, label, elen, extra, true);
  bool new_block = !FoundMainLink.bValid();
  int size_needed = p.size + (new_block ? MAIN_LINK_SIZE : 0);
  if (!bRoomFor(sarea, size_needed)) return DB_FULL;

  uint8_t* heap_end = HeapUsedEnd(sarea);
  if (new_block) {
    // Goes after the last block with a lower first byte, or at the start of the area, to keep the
    // blocks sorted.
    uint8_t* pos = PrevMainLink.bValid() ? PrevMainLink.pEnd() : start;
    MoveDbUp(pos, pos + size_needed, static_cast<int>(heap_end - pos));
    MainLinkSTRUCT head;
    head.Set(DB_BLOCK_MARKER, key[0], size_needed);
    std::memcpy(pos, head.bytes, MAIN_LINK_SIZE);
    // The only record of its block, so it carries the last flag.
    WriteRecord(pos + MAIN_LINK_SIZE, p, key, message, picture, label, recorded, colour, extra, true);
    CSecondaryLink recNew;
    recNew.SetAddress(pos + MAIN_LINK_SIZE);
    DEV_ASSERT(recNew.iTotalSize() == size_needed - (int)sizeof(MainLinkSTRUCT));
  } else {
    uint8_t* b = FoundMainLink.pAddress();
    uint8_t* bend = b + BlockLength(b);
    // A key of one byte sorts before all others of its block, so it goes right after the header
    // without a walk.
    uint8_t* pos = b + MAIN_LINK_SIZE;
    uint8_t* former_last = nullptr;
    if (ilen > 1) {
      for (uint8_t* r = pos;;) {
        int size = RecordAt(r, bend);
        if (!size) {
          WalkFault();
          return DB_BADLEN;
        }
        int t = RecKeyTail(r);
        int c = std::memcmp(key + 1, r + REC_HEAD_SIZE, t < ilen - 1 ? t : ilen - 1);
        // The first record that sorts after the new key marks the place; a longer key that begins
        // with the new one counts as after it.
        if (c < 0 || (c == 0 && t > ilen - 1)) {
          pos = r;
          break;
        }
        // No greater record was found, so the new one goes to the end and takes over the last flag
        // from this one.
        if (RecLast(r) || r + size >= bend) {
          pos = r + size;
          former_last = r;
          break;
        }
        r += size;
      }
    }
    // Source and destination differ by the whole growth. b and former_last lie before pos and keep
    // their addresses, so they can still be changed afterwards.
    MoveDbUp(pos, pos + size_needed, static_cast<int>(heap_end - pos));
    SetBlockLength(b, BlockLength(b) + size_needed);
    WriteRecord(pos, p, key, message, picture, label, recorded, colour, extra, former_last != nullptr);
    if (former_last) SetRecLast(former_last, false);
    CSecondaryLink recNew;
    recNew.SetAddress(pos);
    DEV_ASSERT(size_needed == recNew.iTotalSize());
  }
  AddToCounter(sarea, size_needed);
  CheckCounters(sarea);
  InvalidateSearch();
  // The area the caller named, so that a toolbox key marks the page area as changed.
  MarkChanged(area);
  return DB_OK;
}

int ReplaceMessage(int area, const uint8_t* key, int ilen, const char* message, int dlen, const char* picture,
                   const char* label, int recorded, int colour, const uint8_t* extra, int elen) {
  // Such keys go to StoreMessage for its checks and its report; key[0] must not be read before.
  if (ilen <= 0 || ilen > DB_MAX_KEY || !key)
    return StoreMessage(area, key, ilen, message, dlen, picture, label, recorded, colour, extra, elen);
  DbLock lock(db_lock);
  int sarea = SearchArea(area, key, ilen);
  if (bBulkArea(sarea)) {
    // With no record in the area the new one can be kept aside. FindInArea is used because a merge
    // is not wanted yet.
    if (!(FindInArea(area, key, ilen) & FOUND_EXACT) && !walk_fault) {
      if (int bad = StoreKeyCheck(area, key, ilen)) return bad;
      return StorePending(area, sarea, key, ilen, message, dlen, picture, label, recorded, colour, extra, elen,
                          true);
    }
    // The stored record goes as it would; its block takes its records kept aside first.
    MergeBlock(sarea, key[0]);
  }
  int size = ComposeParts(ilen, message, dlen, picture, label, elen, extra, false).size;
  // The room is checked before the old record goes, so a full heap leaves it as it was.
  if (!bRecordFits(area, key, ilen, size)) return walk_fault ? DB_BADLEN : DB_FULL;
  if (FindSequence(area, key, ilen) & FOUND_EXACT) DeleteMessage(area, key, ilen);
  // In bulk mode this keeps the new record aside although the old one was deleted in the heap.
  return StoreMessage(area, key, ilen, message, dlen, picture, label, recorded, colour, extra, elen);
}

static void ClearOutputs(char** message, char* picture, char* label, int* recorded, int* colour, int* elen) {
  // Empties the text but keeps the caller's block, which stays the caller's to free. The extra is
  // not cleared; its length of 0 says that it holds nothing.
  if (message && *message) (*message)[0] = 0;
  if (picture) picture[0] = 0;
  if (label) label[0] = 0;
  if (recorded) *recorded = 0;
  if (colour) *colour = 0;
  if (elen) *elen = 0;
}

int LookupMessage(int area, const uint8_t* key, int ilen, char** message, char* picture, char* label, int* recorded,
                  int* colour, uint8_t* extra, int* elen) {
  DbLock lock(db_lock);
  if (ilen <= 0 || !key) {
    ProgramError("ilen", __FILE__, __LINE__);
    ClearOutputs(message, picture, label, recorded, colour, elen);
    return DB_BADLEN;
  }
  if (ilen > DB_MAX_ICONS && area != DICT_AREA)
    ProgramError("ilen <= DB_MAX_ICONS || area == DICT_AREA", __FILE__, __LINE__);
  if (ilen > DB_MAX_WORD) {
    ProgramError("ilen <= DB_MAX_WORD", __FILE__, __LINE__);
    ClearOutputs(message, picture, label, recorded, colour, elen);
    return DB_BADLEN;
  }
  if (!(FindSequence(area, key, ilen) & FOUND_EXACT)) {
    ClearOutputs(message, picture, label, recorded, colour, elen);
    return DB_FAIL;
  }
  // A reference to the global cursor, so nothing in this routine may search or store until the
  // parts are copied.
  const CSecondaryLink& rec = FoundSecondaryLink;
  // Stays 1 when no message is asked for; otherwise the length replaces it, and a record with an
  // empty message gives 0.
  int result = 1;
  if (message) {
    int stored = rec.iMsgLen();
    int blank = rec.bBlank() ? 1 : 0;
    // Room for the text, the blank that was kept as a flag, and the terminator. The block may be a
    // new one, so the caller's pointer is updated.
    char* m = BufEnsureSize(message, stored + 1 + blank, 200 + area);
    *message = m;
    if (!m) {
      ClearOutputs(nullptr, picture, label, recorded, colour, elen);
      return DB_FAIL;
    }
    if (stored) std::memcpy(m, rec.pMessage(), stored);
    if (blank) m[stored] = ' ';
    m[stored + blank] = 0;
    result = stored + blank;
  }
  if (picture) {
    int n = rec.iIconLen();
    std::memcpy(picture, rec.pPicture(), n);
    picture[n] = 0;
  }
  if (label) {
    int n = rec.iLabelLen();
    std::memcpy(label, rec.pLabel(), n);
    label[n] = 0;
  }
  if (recorded) *recorded = rec.bRecorded() ? 1 : 0;
  if (colour) *colour = rec.iColour();
  if (extra) {
    int n = rec.iExtraLen();
    if (n) std::memcpy(extra, rec.pExtra(), n);
    // The length is delivered together with the data: with extra null, elen is left as it was.
    if (elen) *elen = n;
  }
  return result;
}

int DeleteMessage(int area, const uint8_t* key, int ilen) {
  if (ilen <= 0 || ilen > DB_MAX_WORD || !key) return DB_BADLEN;
  DbLock lock(db_lock);
  // Merged first, so that the neighbours the search reports are the final ones and the block is
  // changed after all its records are in.
  MergeBlock(SearchArea(area, key, ilen), key[0]);
  if (!(FindSequence(area, key, ilen) & FOUND_EXACT) || walk_fault) return DB_FAIL;
  int sarea = SearchArea(area, key, ilen);
  uint8_t* heap_end = HeapUsedEnd(sarea);
  uint8_t* r = FoundSecondaryLink.pAddress();
  int size = FoundSecondaryLink.iTotalSize();
  int removed;
  uint8_t* from;
  // Neither a record before nor one after: the block would be left empty, which the format does
  // not allow, so its header goes too.
  if (!PrevSecondaryLink.bValid() && FoundSecondaryLink.bLast()) {
    from = FoundMainLink.pAddress();
    removed = size + MAIN_LINK_SIZE;
  } else {
    if (!FoundMainLink.bValid()) {
      ProgramError("FoundMainLink != INVALID", __FILE__, __LINE__);
      return DB_FAIL;
    }
    // The record before becomes the end of the block. This and the new length are written before
    // the move, while the addresses still hold.
    if (FoundSecondaryLink.bLast()) SetRecLast(PrevSecondaryLink.pAddress(), true);
    uint8_t* b = FoundMainLink.pAddress();
    SetBlockLength(b, BlockLength(b) - size);
    from = r;
    removed = size;
  }
  MoveDbDown(from + removed, from, static_cast<int>(heap_end - (from + removed)));
  AddToCounter(sarea, -removed);
  CheckCounters(sarea);
  InvalidateSearch();
  MarkChanged(area);
  return DB_OK;
}

int FindByIconName(int area, uint8_t* key, int* length, const char* name) {
  DbLock lock(db_lock);
  uint8_t *start, *end;
  if ((area != PCT_AREA && area != PAGE_AREA && area != ACT_AREA) || !AreaBounds(area, &start, &end, false)) {
    ProgramError("FALSE && \"bogus match area\"", __FILE__, __LINE__);
    fib_block.SetAddress(INVALID);
    fib_record.SetAddress(INVALID);
    return DB_BADLEN;
  }
  // Names are compared in the heap, so every record must be there; the merge moves the area's end,
  // hence the second reading of the bounds.
  if (PendingFor(area)) {
    MergeArea(area);
    AreaBounds(area, &start, &end, false);
  }
  int want = name ? static_cast<int>(std::strlen(name)) : 0;
  const uint8_t *b, *r;
  // A search starts afresh with length null, with *length -1, or when the last one ran to its end.
  // Passing the length from the last call back continues it.
  bool resume = length && *length != -1 && fib_block.bValid() && fib_record.bValid();
  if (resume) {
    // Continue after the record returned last, re-read where it lies now.
    b = fib_block.pAddress();
    r = fib_record.pAddress();
    // Stores or deletes since the last call may have moved things; a place that is no longer
    // within a block of the area ends the search with DB_FAIL.
    if (b < start || b >= end || BlockAt(b, end) <= 0 || r < b + MAIN_LINK_SIZE || r >= b + BlockLength(b))
      b = nullptr;
  } else {
    b = start;
    if (BlockAt(b, end) <= 0) b = nullptr;
    r = b ? b + MAIN_LINK_SIZE : nullptr;
  }
  while (b) {
    const uint8_t* bend = b + BlockLength(b);
    int size = RecordAt(r, bend);
    if (!size) {
      WalkFault();
      break;
    }
    // The first record after resuming was returned last time, so it is stepped over once.
    if (!resume) {
      CSecondaryLink rec;
      rec.SetAddress(r);
      // The lengths must be equal as well, so "cat" does not match "cats"; case is ignored.
      if (rec.iIconLen() == want && CompareNoCaseN(reinterpret_cast<const char*>(rec.pPicture()), name, want) == 0) {
        fib_block.SetAddress(b);
        fib_record.SetAddress(r);
        if (key) {
          key[0] = b[1];
          std::memcpy(key + 1, r + REC_HEAD_SIZE, RecKeyTail(r));
        }
        if (length) *length = RecKeyTail(r) + 1;
        return 1;
      }
    }
    resume = false;
    if (!RecLast(r) && r + size < bend) {
      r += size;
      continue;
    }
    b = bend;
    int kind = BlockAt(b, end);
    if (kind < 0) WalkFault();
    if (kind <= 0) break;
    r = b + MAIN_LINK_SIZE;
  }
  // With the places cleared, a further call starts from the beginning again.
  fib_block.SetAddress(INVALID);
  fib_record.SetAddress(INVALID);
  return DB_FAIL;
}

// ---------------------------------------------------------------------------
// The prefix iterator

static bool bBeginsWith(const uint8_t* r, const uint8_t* prefix, int len) {
  // The first byte is not compared: the record does not hold it, so callers must stay in the block
  // of prefix[0].
  return RecKeyTail(r) >= len - 1 && std::memcmp(r + REC_HEAD_SIZE, prefix + 1, len - 1) == 0;
}

int PredictNextIcons(const uint8_t* prefix, int len, IconPredSTRUCT* table, int area) {
  prefix_iter.SetAddress(INVALID);
  prefix_iter_icon = 255;
  if (len < 1 || !prefix) return DB_BADLEN;
  // SearchArea sends toolbox pages of PAGE_AREA back to TOOLS_AREA, so both codes can be used for
  // them.
  if (area == TOOLS_AREA) area = PAGE_AREA;
  if (area < 1 || (area > 7 && area != COPY_AREA)) return DB_BADLEN;
  // The next-icon table is filled by the key faces' own walk.
  if (!DEV_ASSERT(table == nullptr)) return DB_BADLEN;
  // The walk reads the block in place.
  MergeBlock(SearchArea(area, prefix, len), prefix[0]);
  int flags = FindSequence(area, prefix, len);
  if (flags > 0) {
    prefix_iter_icon = FoundMainLink.iFirst();
    if (flags & FOUND_EXACT) {
      // The exact record sorts before the longer ones, so starting from it covers every match.
      prefix_iter = FoundSecondaryLink;
    } else {
      const uint8_t* b = FoundMainLink.pAddress();
      const uint8_t* bend = b + BlockLength(b);
      for (const uint8_t* r = b + MAIN_LINK_SIZE;;) {
        int size = RecordAt(r, bend);
        if (!size) break;
        // With longer keys alone there is no found record to start from, so the block is walked to
        // the first match; the rest follow it directly.
        if (bBeginsWith(r, prefix, len)) {
          prefix_iter.SetAddress(r);
          break;
        }
        if (RecLast(r) || r + size >= bend) break;
        r += size;
      }
    }
  }
  return flags;
}

int NextPrefixMatch(const uint8_t* prefix, int len, uint8_t* key, int* length) {
  if (len < 1 || !prefix) return DB_BADLEN;
  if (!prefix_iter.bValid()) return 0;
  const uint8_t* head = prefix_iter.m_Head;
  int size = prefix_iter.iTotalSize();
  // Matches are contiguous, so the first record that does not begin with the prefix ends the walk.
  // The record is read from the cursor's copy, made when it was set.
  if (size < MinRecSize(RecKeyTail(head)) || !bBeginsWith(head, prefix, len)) {
    prefix_iter.SetAddress(INVALID);
    return 0;
  }
  int tail = RecKeyTail(head);
  if (key) {
    key[0] = static_cast<uint8_t>(prefix_iter_icon);
    std::memcpy(key + 1, head + REC_HEAD_SIZE, tail);
  }
  if (length) *length = tail + 1;
  const uint8_t* limit = HeapLimit(prefix_iter.pAddress());
  long next = prefix_iter.lNext();
  // The step is prepared before returning, so the cursor already stands on the next record; the
  // area should stay unchanged until the walk is over.
  if (prefix_iter.bLast() || !limit || next + REC_HEAD_SIZE > reinterpret_cast<long>(limit))
    prefix_iter.SetAddress(INVALID);
  else
    prefix_iter.SetAddress(next);
  return 1;
}

// ---------------------------------------------------------------------------
// Bulk stores

BulkStores::BulkStores() {
  DbLock lock(db_lock);
  bulk_depth++;
}

BulkStores::~BulkStores() {
  DbLock lock(db_lock);
  // An inner object leaves the records aside; the outermost one writes them, area by area.
  if (--bulk_depth == 0) FlushBulkStores();
}

void FlushBulkStores() {
  DbLock lock(db_lock);
  // Can also be called within a bulk load: the depth stays as it is, and later stores are kept
  // aside again.
  for (int a = PCT_AREA; a <= ACT_AREA; a++) MergeArea(a);
}

// ---------------------------------------------------------------------------
// Clearing and moving

void ClearArea(int area) {
  uint8_t *start, *end;
  // Dropped before the bounds are read; otherwise a later merge would bring the records back into
  // the emptied area.
  if (area >= PCT_AREA && area <= ACT_AREA) DropPending(area);
  if (!AreaBounds(area, &start, &end)) return;
  // The terminator and all that follows it move down over the blocks, so the area keeps its
  // terminator without writing a new one.
  uint8_t* term = end - MAIN_LINK_SIZE;
  if (term <= start) return;
  long removed = term - start;
  MoveDbDown(term, start, static_cast<int>(HeapUsedEnd(area) - term));
  AddToCounter(area, static_cast<int>(-removed));
  CheckCounters(area);
  InvalidateSearch();
  prefix_iter.SetAddress(INVALID);
}

// Which heap holds p: 1 main, 4 infrared, 10 COPY_AREA, 0 none.
static int HeapOf(const uint8_t* p) {
  const uint8_t* limit = HeapLimit(p);
  if (!limit) {
    // The first byte after a full heap still belongs to it.
    if (db_heap && p == db_heap + DB_MAX_MEM) return PCT_AREA;
    if (irdb_heap && p == irdb_heap + IRDB_MAX_MEM) return IR_AREA;
    if (CopyAreaStart && p == CopyAreaStart + copy_capacity + COPY_AREA_SLACK) return COPY_AREA;
    return 0;
  }
  // Each heap has an end of its own, so the limit alone tells which one holds p.
  if (limit == db_heap + DB_MAX_MEM) return PCT_AREA;
  if (limit == irdb_heap + IRDB_MAX_MEM) return IR_AREA;
  return COPY_AREA;
}

static const uint8_t* HeapEnd(int heap) {
  if (heap == IR_AREA) return irdb_heap + IRDB_MAX_MEM;
  if (heap == COPY_AREA) return CopyAreaStart + copy_capacity + COPY_AREA_SLACK;
  return db_heap + DB_MAX_MEM;
}

void MoveDbUp(uint8_t* source, uint8_t* destination, int length) {
  long diff = destination - source;
  if (!DEV_ASSERT(diff > 0)) return;
  int heap = HeapOf(source);
  // The destination must fit the allocated memory; callers have asked bRoomFor before, so a
  // failure here means a wrong length, and nothing is moved.
  if (!DEV_ASSERT(heap != 0 && length >= 0 && destination + length <= HeapEnd(heap))) return;
  MoveUp(destination, source, length);
  if (heap == COPY_AREA) {
    EndOfCopyArea += diff;
  } else if (heap == IR_AREA) {
    EndOfIrDB += diff;
  } else {
    // Strictly after source: inserting at the start of an area leaves that start in place, so the
    // new bytes belong to it. In an empty database a 10-byte record for SPELL_AREA needs 16 with
    // its header: SpellAreaStart stays at 6, DictAreaStart goes from 12 to 28 and EndOfDB from 36
    // to 52.
    for (uint8_t** p : {&SpellAreaStart, &DictAreaStart, &ToolsAreaStart, &PageAreaStart, &ActAreaStart})
      if (*p > source) *p += diff;
    EndOfDB += diff;
  }
}

void MoveDbDown(uint8_t* source, uint8_t* destination, int length) {
  long diff = source - destination;
  if (!DEV_ASSERT(diff > 0)) return;
  int heap = HeapOf(source);
  if (!DEV_ASSERT(heap != 0 && length >= 0 && source + length <= HeapEnd(heap))) return;
  // Nothing may follow the removed bytes, but the pointers still have to come down.
  if (length > 0) MoveDown(destination, source, length);
  if (heap == COPY_AREA) {
    EndOfCopyArea -= diff;
  } else if (heap == IR_AREA) {
    EndOfIrDB -= diff;
  } else {
    // An area that starts exactly at source moves with its bytes. PctAreaStart is not in the list,
    // as it is the fixed beginning of the heap.
    for (uint8_t** p : {&SpellAreaStart, &DictAreaStart, &ToolsAreaStart, &PageAreaStart, &ActAreaStart})
      if (*p >= source) *p -= diff;
    EndOfDB -= diff;
  }
}

void MoveBlock(void* destination, const void* source, int length) {
  // When the ranges overlap, the direction decides whether bytes are overwritten before they are
  // copied; equal addresses need no move. The arguments are destination first, the reverse of
  // MoveDbUp and MoveDbDown.
  if (destination < source)
    MoveDown(destination, source, length);
  else if (destination > source)
    MoveUp(destination, source, length);
}
