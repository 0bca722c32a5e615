// Run-time shims of the device code: character case in the device character
// set, case-insensitive comparison, text lines from files, file existence,
// deletion and search over device paths, and the byte helpers of the database.
#pragma once

#include <cstdint>
#include <cstdio>

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// ---------------------------------------------------------------------------
// Characters and strings. Besides A-Z/a-z the device set has one case pair,
// 130 (lower) and 220 (upper); the PC keyboard's 252 for that letter folds to 130.
enum { CHAR_LOWER_PAIR = 130, CHAR_UPPER_PAIR = 220, CHAR_PC_LOWER_PAIR = 252 };

unsigned char LowerChar(unsigned char c);  // 130, 220, 252 -> 130; A-Z -> a-z
unsigned char UpperChar(unsigned char c);  // 130 -> 220; a-z -> A-Z
char* UpperString(char* s);  // UpperChar on every character but A-Z; returns s
char* LowerString(char* s);  // LowerChar on A-Z only; returns s
// Folded a[i] - folded b[i] at the first difference, 0 when equal; folding adds
// 32 to codes 65-90 and 192-220.
int CompareNoCase(const char* a, const char* b);
// 0 when the first n characters are equal under the same folding (n = 0 gives 0).
int CompareNoCaseN(const char* a, const char* b, int n);
// The last c in s (the terminator for c = 0), null when absent.
const char* FindLastChar(const char* s, int c);
char* FindLastChar(char* s, int c);

// ---------------------------------------------------------------------------
// Files. Paths are device paths ("VOC\REPORTING.OFF") under the data root.

// Reads the next line from file into buffer (which holds maxBytes + 1 bytes):
// at most maxBytes bytes, up to a CR LF, a lone CR or a lone LF, which is
// consumed and not stored. A line longer than maxBytes comes back in pieces.
// Null at the end of the file or on a read failure.
char* ReadTextLine(char* buffer, int maxBytes, FILE* file);
// 0 when path can be opened for reading, else -1. mode must be 0.
int CheckFileAccess(const char* path, int mode);
int RemoveFile(const char* path);  // 0 deleted, -1 failed

enum { FILE_ATTR_DIRECTORY = 0x10 };

struct FileSearchSTRUCT {
  char name[MAX_PATH];  // device characters, NUL-terminated
  uint32_t size_high;
  uint32_t size_low;
};

// Starts a search (closing one still open) for pattern, a device path whose last
// component may hold wildcards: '*' and '?' as Windows reads them ("*.*" also
// matches names without a dot, "*." only those, a trailing '?' may match
// nothing), letters compared without regard to case. Directories are skipped
// unless attributes has FILE_ATTR_DIRECTORY. Matches come in name order.
// 0 found (record filled), 1 none.
int FindFirstMatch(const char* pattern, int attributes, FileSearchSTRUCT* fil);
int FindNextMatch(FileSearchSTRUCT* fil);  // 0 found, 1 none
// The matching rule of FindFirstMatch for one name.
bool bWildcardMatch(const char* pattern, const char* name);

// ---------------------------------------------------------------------------
// Byte helpers of the database code. Multi-byte values are little-endian.
int CopyBytes(void* destination, const void* source, int length);  // forward; -> length
void PutByte(void* p, int value);
int GetByte(const void* p);
void PutWord(void* p, int value);  // 16-bit
int GetWord(const void* p);        // 0..65535
void CopyLong(void* destination, const void* source);    // 4 bytes
void CopyMainLink(const void* source, void* destination);    // a 6-byte block header
void CopyRecordHead(const void* source, void* destination);  // 36 bytes of a record cursor
// Overlapping moves: MoveUp to a higher address, MoveDown to a lower one.
void MoveUp(void* dest, const void* source, int length);
void MoveDown(void* dest, const void* source, int length);
void FillBytes(void* buffer, int value, int length);
// Adds 1 to every entry of table[0..count) that is >= from.
void BumpIndexes(uint16_t* table, int count, int from);
int FindWord(const uint16_t* table, int value, int count);  // index or -1
