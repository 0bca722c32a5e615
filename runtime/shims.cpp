/*
 * Supplies the runtime's character, string, text-line, file-search and byte helpers on top of the
 * host's file system. Device paths are resolved to host paths through the platform layer before a
 * file or folder is touched. A search reads a whole folder into memory, keeps the names that match
 * the pattern, sorts them and hands them out one at a time, so FindFirstMatch must come before
 * FindNextMatch. Wildcard matching, sorting and the string comparisons share one case folding.
 */
#include "runtime/shims.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "runtime/progerror.h"

namespace {

// Folds A to Z and the codes 192 to 220 by adding 32, so 65 becomes 97 and 192 becomes 224. The
// argument must be unsigned, or codes above 127 would arrive negative and miss the second range.
int Fold(unsigned char c) { return ((c >= 65 && c <= 90) || (c >= 192 && c <= 220)) ? c + 32 : c; }

// ---------------------------------------------------------------------------
// Wildcards, read as Windows reads them: '?' matches one character, or nothing
// at a '.' or the end of the name; '*' before a '.' stops short of the name's
// last '.'; a '.' before '?', '*' or the end also matches the end of the name.
enum { TOK_STAR = -1, TOK_DOS_STAR = -2, TOK_DOS_QM = -3, TOK_DOS_DOT = -4 };

// Special tokens are negative, so they cannot collide with a folded character. The pattern "*.*"
// becomes TOK_DOS_STAR, TOK_DOS_DOT, TOK_STAR, which is why it also matches "README": the first
// star takes the whole name and the other two match nothing at its end.
std::vector<int> WildcardTokens(const char* pattern) {
  std::vector<int> t;
  size_t n = std::strlen(pattern);
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(pattern[i]);
    char next = i + 1 < n ? pattern[i + 1] : 0;
    if (c == '?')
      t.push_back(TOK_DOS_QM);
    else if (c == '*')
      t.push_back(next == '.' ? TOK_DOS_STAR : TOK_STAR);
    else if (c == '.' && (next == '?' || next == '*' || next == 0))
      t.push_back(TOK_DOS_DOT);
    else
      t.push_back(Fold(c));
  }
  return t;
}

// Matches the tokens from ti against the name from ni, trying each possible length for a star and
// backtracking by recursion. The whole name must be used up: tokens that run out early are a
// mismatch.
bool MatchFrom(const std::vector<int>& t, size_t ti, const std::string& name, size_t ni,
               size_t last_dot) {
  size_t len = name.size();
  if (ti == t.size()) return ni == len;
  switch (t[ti]) {
    case TOK_STAR:
      for (size_t k = ni; k <= len; k++)
        if (MatchFrom(t, ti + 1, name, k, last_dot)) return true;
      return false;
    case TOK_DOS_STAR: {
      // With "*.TXT" and "A.B.TXT" the last dot is at 3, so the star may take up to "A.B" and
      // leaves ".TXT" for the rest. Once the last dot has been passed, or when there is none, the
      // limit is the end of the name.
      size_t limit = (last_dot != std::string::npos && last_dot >= ni) ? last_dot : len;
      for (size_t k = ni; k <= limit; k++)
        if (MatchFrom(t, ti + 1, name, k, last_dot)) return true;
      return false;
    }
    case TOK_DOS_QM:
      if (ni == len || name[ni] == '.') {
        while (ti < t.size() && t[ti] == TOK_DOS_QM) ti++;
        return MatchFrom(t, ti, name, ni, last_dot);
      }
      return MatchFrom(t, ti + 1, name, ni + 1, last_dot);
    case TOK_DOS_DOT:
      // At the end of the name the dot matches without using a character, so "README." finds
      // "README".
      if (ni == len) return MatchFrom(t, ti + 1, name, ni, last_dot);
      return name[ni] == '.' && MatchFrom(t, ti + 1, name, ni + 1, last_dot);
    default:
      return ni < len && Fold(static_cast<unsigned char>(name[ni])) == t[ti] &&
             MatchFrom(t, ti + 1, name, ni + 1, last_dot);
  }
}

// ---------------------------------------------------------------------------
// The one open file search: the matching entries of one folder, in name order.
struct FoundEntry {
  std::string name;  // device characters
  uint64_t size;
  bool dir;
};
std::vector<FoundEntry> search_list;
size_t search_next = 0;

// Lists the folder of a device path (the data root for ""). False when it is
// not a folder under the root.
bool ListDirectory(const std::string& device_dir, std::vector<FoundEntry>& out) {
  namespace fs = std::filesystem;
  std::string host;
  if (device_dir.empty()) {
    host = plat::DataRoot();
  } else {
    auto p = plat::ResolvePath(device_dir);
    if (!p) return false;
    host = *p;
  }
  std::error_code ec;
  if (!fs::is_directory(host, ec)) return false;
  // Inside a batch that sees its changes, the folder as the batch leaves it:
  // its targets as they will be, their temporary files not at all.
  std::vector<plat::PendingFile> pending = plat::PendingFilesIn(host);
  // Names are compared as the host spells them, before conversion. A pending A.VOC hides both
  // A.VOC and A.VOC.tmp~ on disk; it is then added once below with its pending size, or left out
  // if the batch deletes it.
  std::set<std::string> changed;
  for (const plat::PendingFile& p : pending) {
    changed.insert(p.name);
    changed.insert(p.name + ".tmp~");
  }
  for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (changed.count(name)) continue;
    std::error_code ec2;
    bool dir = it->is_directory(ec2);
    uint64_t size = 0;
    if (!dir) {
      size = it->file_size(ec2);
      // An entry whose size cannot be read is still listed, with size 0.
      if (ec2) size = 0;
    }
    out.push_back({plat::HostToDeviceName(name), size, dir});
  }
  for (const plat::PendingFile& p : pending)
    if (!p.deleted) out.push_back({plat::HostToDeviceName(p.name), p.size, false});
  return true;
}

// Fills fil from the next listed entry; 1 when none is left.
int DeliverNext(FileSearchSTRUCT* fil) {
  while (search_next < search_list.size()) {
    const FoundEntry& e = search_list[search_next++];
    // A name as long as the field is refused too, because its closing NUL would not fit.
    if (e.name.size() >= sizeof fil->name) {
      ProgramError("_tcslen(wfd.cFileName) < sizeof(fil->name)", __FILE__, __LINE__);
      continue;  // a cut name would name another file
    }
    std::memcpy(fil->name, e.name.c_str(), e.name.size() + 1);
    // The 64-bit size is split into two halves: 0x100000005 gives high 1 and low 5.
    fil->size_high = static_cast<uint32_t>(e.size >> 32);
    fil->size_low = static_cast<uint32_t>(e.size & 0xFFFFFFFFu);
    return 0;
  }
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Characters and strings

unsigned char LowerChar(unsigned char c) {
  // Three codes fold to the one lower pair code, while UpperChar turns only that code back into
  // the upper one.
  if (c == CHAR_LOWER_PAIR || c == CHAR_UPPER_PAIR || c == CHAR_PC_LOWER_PAIR) return CHAR_LOWER_PAIR;
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  return c;
}

unsigned char UpperChar(unsigned char c) {
  if (c == CHAR_LOWER_PAIR) return CHAR_UPPER_PAIR;
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  return c;
}

char* UpperString(char* s) {
  for (char* p = s; *p; p++)
    if (!(*p >= 'A' && *p <= 'Z')) *p = static_cast<char>(UpperChar(static_cast<unsigned char>(*p)));
  return s;
}

char* LowerString(char* s) {
  // Only bytes from A to Z reach LowerChar; all others stay as they are, whereas UpperString also
  // converts the lower pair code.
  for (char* p = s; *p; p++)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(LowerChar(static_cast<unsigned char>(*p)));
  return s;
}

// The sign gives the order of the first differing characters after folding to lower case, so "_"
// (95) sorts before "B" (folded to 98).
int CompareNoCase(const char* a, const char* b) {
  for (size_t i = 0;; i++) {
    int x = Fold(static_cast<unsigned char>(a[i])), y = Fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
}

// Compares at most n characters and stops at a common end; an n of 0 or less counts as equal.
int CompareNoCaseN(const char* a, const char* b, int n) {
  for (int i = 0; i < n; i++) {
    int x = Fold(static_cast<unsigned char>(a[i])), y = Fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
  return 0;
}

const char* FindLastChar(const char* s, int c) { return std::strrchr(s, c); }
char* FindLastChar(char* s, int c) { return std::strrchr(s, c); }

// ---------------------------------------------------------------------------
// Files

char* ReadTextLine(char* buffer, int maxBytes, FILE* file) {
  if (!DEV_ASSERT(buffer != nullptr && file != nullptr && maxBytes > 0)) return nullptr;
  int n = 0;
  bool ended = false;  // a line end was consumed
  while (n < maxBytes) {
    int c = std::getc(file);
    if (c == EOF) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    if (c == '\r') {
      // The LF of a CR LF goes with it; anything else stays for the next line.
      int d = std::getc(file);
      if (d != '\n' && d != EOF) std::ungetc(d, file);
      ended = true;
      break;
    }
    buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = 0;
  if (std::ferror(file)) return nullptr;
  // An empty line also has n == 0; only the consumed line end tells it from the end of the file,
  // so it is returned as "".
  if (n == 0 && !ended) return nullptr;  // end of file
  return buffer;
}

int CheckFileAccess(const char* path, int mode) {
  // Only mode 0 is supported; the result is 0 when the file can be opened for reading and -1
  // otherwise.
  if (!DEV_ASSERT(mode == 0)) return -1;
  if (!DEV_ASSERT(strlen(path) <= MAX_PATH)) return -1;
  auto host = plat::ResolvePath(path);
  if (!host) return -1;
  // Opened as a read opens it: a pipe or a device in its place is refused, never waited on.
  const int fd = plat::OpenHostFileToRead(*host);
  if (fd < 0) return -1;
  ::close(fd);
  return 0;
}

int RemoveFile(const char* path) { return plat::DeleteDeviceFile(path) ? 0 : -1; }

bool bWildcardMatch(const char* pattern, const char* name) {
  std::string n = name;
  return MatchFrom(WildcardTokens(pattern), 0, n, 0, n.rfind('.'));
}

int FindFirstMatch(const char* pattern, int attributes, FileSearchSTRUCT* fil) {
  // Finish one search before starting another: this replaces the list that a running FindNextMatch
  // loop reads.
  search_list.clear();
  search_next = 0;
  std::string p = pattern;
  size_t cut = p.find_last_of("\\/");
  std::string dir = cut == std::string::npos ? "" : p.substr(0, cut);
  std::string spec = cut == std::string::npos ? p : p.substr(cut + 1);
  std::vector<FoundEntry> all;
  if (!ListDirectory(dir, all)) return 1;
  for (const FoundEntry& e : all) {
    if (e.dir && !(attributes & FILE_ATTR_DIRECTORY)) continue;
    if (bWildcardMatch(spec.c_str(), e.name.c_str())) search_list.push_back(e);
  }
  // The host lists entries in no fixed order. Names that differ only in case fall back to a plain
  // comparison, so the order is the same each time.
  std::sort(search_list.begin(), search_list.end(), [](const FoundEntry& a, const FoundEntry& b) {
    int c = CompareNoCase(a.name.c_str(), b.name.c_str());
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return DeliverNext(fil);
}

int FindNextMatch(FileSearchSTRUCT* fil) { return DeliverNext(fil); }

// ---------------------------------------------------------------------------
// Byte helpers

int CopyBytes(void* destination, const void* source, int length) {
  auto* d = static_cast<unsigned char*>(destination);
  auto* s = static_cast<const unsigned char*>(source);
  for (int i = 0; i < length; i++) d[i] = s[i];
  return length;
}

void PutByte(void* p, int value) { *static_cast<unsigned char*>(p) = static_cast<unsigned char>(value); }

int GetByte(const void* p) { return *static_cast<const unsigned char*>(p); }

// Stores the low byte first whatever the host's byte order or the alignment of p: 0x1234 is
// written as 34 12. Higher bits are dropped.
void PutWord(void* p, int value) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(value & 0xFF);
  b[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

// The result is always 0 to 65535, so a -1 stored by PutWord reads back as 65535.
int GetWord(const void* p) {
  auto* b = static_cast<const unsigned char*>(p);
  return b[0] | b[1] << 8;
}

void CopyLong(void* destination, const void* source) { std::memmove(destination, source, 4); }

// Mind the argument order: here and in CopyRecordHead the source comes first, in CopyLong and
// CopyBytes the destination.
void CopyMainLink(const void* source, void* destination) { std::memmove(destination, source, 6); }

void CopyRecordHead(const void* source, void* destination) { std::memmove(destination, source, 36); }

// Both moves copy correctly whatever the overlap; the checks report a caller
// that asked for the wrong direction.
void MoveUp(void* dest, const void* source, int length) {
  DEV_ASSERT(source < dest);
  if (length > 0) std::memmove(dest, source, static_cast<size_t>(length));
}

void MoveDown(void* dest, const void* source, int length) {
  DEV_ASSERT(source > dest);
  if (length <= 0) return;
  // Taken before the move, because overlapping blocks can overwrite the first source byte; the
  // check afterwards compares it with what arrived.
  unsigned char x1 = *static_cast<const unsigned char*>(source);
  std::memmove(dest, source, static_cast<size_t>(length));
  DEV_ASSERT(x1 == *(unsigned char *)dest);
}

void FillBytes(void* buffer, int value, int length) {
  if (length > 0) std::memset(buffer, value, static_cast<size_t>(length));
}

// Makes room for a new index: every entry at or above from moves up by one. With from 5, the
// entries 3, 5, 9 become 3, 6, 10.
void BumpIndexes(uint16_t* table, int count, int from) {
  for (int i = 0; i < count; i++)
    if (table[i] >= from) table[i] = static_cast<uint16_t>(table[i] + 1);
}

// Returns the position of the first match or -1; a value outside 0 to 65535 can never match.
int FindWord(const uint16_t* table, int value, int count) {
  for (int i = 0; i < count; i++)
    if (table[i] == value) return i;
  return -1;
}
