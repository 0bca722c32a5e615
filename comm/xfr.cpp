// The transfer stream both ways. A transfer file is read and written through a
// plain descriptor so that a full disk is told apart from other failures; a
// written file goes to a temporary file beside the target and replaces it only
// when every byte reached the disk. The reader treats the stream as outside
// input: every length is bounded by the buffer it fills before a byte is
// stored, and a record that is not framed exactly is bad.
#include "comm/xfr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "runtime/buffers.h"
#include "runtime/progerror.h"
#include "runtime/winmain.h"

int doing_xfr = 0;
int hXfrFile = XFR_NO_FILE;
int xfr_file_mode = 0;
int iXfrSource = XFR_SERIAL;
int iXfrBufCount = 0;
int xfr_error = 0;
int xfr_end_read = 0;
uint8_t xfr_checksum = 0;
uint8_t xfr_mode = XFR_MODE_PLAIN;
int xfr_version = 0;
int xfr_target_area = 0;
uint8_t xfr_letter = 0;
uint8_t* xfr_key = nullptr;
uint8_t* xfr_data = nullptr;
int xfr_key_len = 0;
int xfr_data_len = 0;
uint8_t xfr_named_type = 0;
int xfr_block = 0;
int xfr_last_block = 0;
int xfr_foreign = 0;
int xfr_kind = 0;

namespace {

enum { RETRY_TIMEOUTS = 3, RETRY_REFUSALS = 20, MAX_FIELDS = 1 + 1 + XFR_KEY_SIZE + 1 + 255 };
enum { NOTEBOOK_NAME_ROOM = XFR_DATA_SIZE - 1, KEY_TEXT_ROOM = XFR_KEY_SIZE - 1 };

const char kHexDigits[] = "0123456789ABCDEF";
// Each byte's two digits.
const auto kHexPairs = [] {
  std::array<std::array<char, 2>, 256> t{};
  for (int b = 0; b < 256; b++) t[b] = {kHexDigits[b >> 4], kHexDigits[b & 15]};
  return t;
}();

uint8_t write_buf[XFR_BUF_SIZE];
uint8_t read_buf[XFR_BUF_SIZE];
int read_pos = 0, read_count = 0;
int put_back = -1;  // a byte read past the end of a record, read again first

// The open file when it is written: where it goes once complete.
bool file_writing = false;
std::string temp_path, target_path;
int write_error = 0;  // first failed write of this file
int file_read_tries = 1;  // of a read of the open file that fails

// The record being read: a field did not fit its buffer, a hex pair held
// another character, or a count broke the record's layout.
bool record_bad = false;
bool bad_digit = false;

// The run of 'x' chunks being gathered: bytes placed from offset 0 without a
// gap (-1 none), and whether a chunk after them was bad.
int chunk_end = -1;
bool chunk_gap = false;
int chunk_count = 0;  // bytes of the 'x' record being read

// ---------------------------------------------------------------------------
// Writing

int WriteFailed(int err) {
  int code = (err == ENOSPC || err == EDQUOT) ? XFR_DISK_FULL : XFR_DISK_ERROR;
  if (!write_error) write_error = code;
  if (xfr_error == 0) xfr_error = code;
  return code;
}

// Built at compile time: the decoder's inner loop looks it up twice a byte.
constexpr std::array<int8_t, 256> kHexValues = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 10; i++) t['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; i++) t['A' + i] = static_cast<int8_t>(10 + i);
  return t;
}();

int HexValue(int c) { return kHexValues[static_cast<uint8_t>(c)]; }

// Decodes up to n pairs of hex digits from in into out, up to the first pair
// that is not two digits; returns the pairs decoded, their bytes added to *sum.
int DecodeHexRun(const uint8_t* in, uint8_t* out, int n, uint8_t* sum) {
  int i = 0;
  uint8_t s = *sum;
#if defined(__SSE2__)
  // Sixteen digits a step. Signed compares: bytes from 0x80 fail both ranges.
  const __m128i zero = _mm_setzero_si128();
  __m128i total = zero;
  for (; i + 8 <= n; i += 8, in += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('F' + 1)));
    if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF) break;
    // A letter's value is 7 below what its code minus '0' gives.
    const __m128i nibble = _mm_sub_epi8(_mm_sub_epi8(c, _mm_set1_epi8('0')), _mm_and_si128(letter, _mm_set1_epi8(7)));
    // Each 16-bit lane holds a pair: the high digit in its low byte.
    const __m128i pairs =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibble, _mm_set1_epi16(0xFF)), 4), _mm_srli_epi16(nibble, 8));
    const __m128i bytes = _mm_packus_epi16(pairs, zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
    total = _mm_add_epi64(total, _mm_sad_epu8(bytes, zero));
  }
  s = static_cast<uint8_t>(s + _mm_cvtsi128_si32(total));
#endif
  for (; i < n; i++, in += 2) {
    int hi = HexValue(in[0]), lo = HexValue(in[1]);
    if ((hi | lo) < 0) break;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
    s = static_cast<uint8_t>(s + out[i]);
  }
  *sum = s;
  return i;
}

// The reply to the record just written.
int AwaitReply() {
  if (xfr_file_mode && doing_xfr && xfr_mode == XFR_MODE_SAVE) {
    PumpMessage(0, 0);
    return xfr_error ? xfr_error : XFR_ACK;
  }
  return ReadXfrByte(XFR_REPLY_TIMEOUT);
}

// The write buffer's count is never outside it: reported and set right.
void CheckWriteBuffer() {
  if (iXfrBufCount >= 0 && iXfrBufCount < XFR_BUF_SIZE) return;
  ProgramError("iXfrBufCount < XFR_BUF_SIZE", __FILE__, __LINE__);
  if (iXfrBufCount < 0)
    iXfrBufCount = 0;
  else
    FlushXfrBuffer();
}

// Bytes of the stream: in file mode into the write buffer in pieces, written
// out each time it is full; over a link in one write.
void PutBytes(const char* bytes, int n) {
  if (!xfr_file_mode) {
    if (iXfrSource == XFR_IRDA)
      xfr_irda->WriteString(bytes, n);
    else
      xfr_cable->WriteString(bytes, n);
    return;
  }
  CheckWriteBuffer();
  while (n > 0) {
    int room = XFR_BUF_SIZE - iXfrBufCount;
    int take = std::min(room, n);
    std::memcpy(write_buf + iXfrBufCount, bytes, static_cast<size_t>(take));
    iXfrBufCount += take;
    bytes += take;
    n -= take;
    if (iXfrBufCount >= XFR_BUF_SIZE) FlushXfrBuffer();
  }
}

// Writes one record (letter and hex fields) or one plain line until it is
// acknowledged or the retries run out.
int Transmit(int letter, const uint8_t* fields, int count, const char* line) {
  int timeouts = RETRY_TIMEOUTS, refusals = RETRY_REFUSALS;
  for (;;) {
    // Over a link, what came before the record is no reply to it.
    if (!xfr_file_mode) {
      xfr_cable->FlushInput();
      put_back = -1;
    }
    xfr_checksum = 0;
    if (line) {
      XfrPutString(line);
    } else {
      // The whole line at once: letter, hex fields, checksum, CR LF.
      char text[1 + 2 * (MAX_FIELDS + 1) + 2];
      int n = 0;
      text[n++] = static_cast<char>(letter);
      uint8_t sum = 0;
      for (int i = 0; i < count; i++, n += 2) {
        sum = static_cast<uint8_t>(sum + fields[i]);
        std::memcpy(text + n, kHexPairs[fields[i]].data(), 2);
      }
      xfr_checksum = sum;
      const uint8_t check = static_cast<uint8_t>(~sum);
      text[n++] = kHexDigits[check >> 4];
      text[n++] = kHexDigits[check & 15];
      text[n++] = '\r';
      text[n++] = '\n';
      PutBytes(text, n);
    }
    int reply = AwaitReply();
    if (reply == XFR_ACK) return XFR_GOOD;
    if (reply == XFR_TIMEOUT) {
      if (--timeouts == 0) return XFR_TIMEOUT;
      continue;
    }
    if (reply < 0) return reply;
    if (--refusals == 0) return XFR_BAD;
  }
}

// ---------------------------------------------------------------------------
// Reading

// A read error met inside a record: a line break ends it as bad; the end of the
// file there means the file was cut short.
int RecordError(int code) {
  if (code == XFR_LINE_BREAK) return XFR_BAD;
  if (code == END_OF_TX) {
    xfr_error = XFR_CUT_SHORT;
    return XFR_CUT_SHORT;
  }
  return code;
}

bool bRecordLetter(int c) {
  switch (c) {
    case 'a': case 'U': case 'K': case 'k': case 'I': case 'm': case 'P': case 'd': case 'x': case 'X':
    case 'N': case 'n': case 'M': case 'R': case 'b': case 'v': case 'V': case 'e':
      return true;
    case 'A': case 'B': case 'D': case 'E':
      return xfr_version < 300 && xfr_mode != XFR_MODE_BITMAPS && xfr_mode != XFR_MODE_ICONS;
    default:
      return false;
  }
}

// One field byte into *out; false on a read error (the code is in xfr_error).
bool Field(int* out) {
  int b = ReadXfrHexByte();
  if (b < 0) return false;
  *out = b;
  return true;
}

// n field bytes read and dropped.
bool Skip(int n) {
  for (int i = 0; i < n; i++) {
    int b;
    if (!Field(&b)) return false;
  }
  return true;
}

// n field bytes into dest, which holds room bytes: the rest are read and
// dropped, and the record is bad.
bool Fields(uint8_t* dest, int n, int room) {
  for (int i = 0; i < n; i++) {
    // A file's pairs that fit dest decoded straight from the read buffer, up
    // to the first that is not two hex digits.
    if (xfr_file_mode && put_back < 0 && i < room) {
      int run = std::min({n, room, i + (read_count - read_pos) / 2});
      int got = DecodeHexRun(read_buf + read_pos, dest + i, run - i, &xfr_checksum);
      read_pos += 2 * got;
      i += got;
      if (i == n) break;
    }
    int b;
    if (!Field(&b)) return false;
    if (i < room)
      dest[i] = static_cast<uint8_t>(b);
    else
      record_bad = true;
  }
  return true;
}

void EndData(int len) {
  xfr_data_len = len;
  xfr_data[len] = 0;
}

// Before version 330 the place of an infrared record's leading 0 carried one
// more data byte.
bool bOldIrByte() { return xfr_version < 330 && xfr_key_len >= 1 && xfr_key[0] == XFR_KEY_IR; }

// 'P', 'd', 'D', 'M' and the rest of 'm': key length, key, data length, data.
bool KeyedFields(int leading) {
  int klen, dlen;
  if (!Field(&klen)) return false;
  if (klen == 0) record_bad = true;
  if (!Fields(xfr_key, klen, XFR_KEY_SIZE)) return false;
  xfr_key_len = std::min(klen, static_cast<int>(XFR_KEY_SIZE));
  if (!Field(&dlen) || !Fields(xfr_data, dlen, dlen)) return false;
  int len = dlen;
  if (xfr_letter == 'm' && bOldIrByte()) xfr_data[len++] = static_cast<uint8_t>(leading);
  EndData(len);
  return true;
}

// The type-specific bytes of 'N' (rest = L - 1 of them).
bool NamedFields(int rest) {
  auto exact = [&](int want) {
    if (rest != want) record_bad = true;
    return Fields(xfr_key, rest, want);
  };
  auto text = [&]() {  // the bytes as a text in the key buffer
    if (!Fields(xfr_key, rest, KEY_TEXT_ROOM)) return false;
    xfr_key_len = std::min(rest, static_cast<int>(KEY_TEXT_ROOM));
    xfr_key[xfr_key_len] = 0;
    return true;
  };
  switch (xfr_named_type) {
    case XFR_NAMED_ICON:
      if (!exact(8)) return false;
      xfr_key_len = 8;
      xfr_key[8] = 0;
      return true;
    case XFR_NAMED_OLD_ACTIVITY:
      return text();
    case XFR_NAMED_OLD_PAGE:
      if (rest < 1) record_bad = true;
      return text();
    case XFR_NAMED_OLD_ROW:
      if (!exact(1)) return false;
      xfr_key_len = 1;
      return true;
    case XFR_NAMED_WP_DICT:
    case XFR_NAMED_WP_REC:
      return exact(0);
    case XFR_NAMED_NOTEBOOK: {
      if (rest < 2) record_bad = true;
      int head = std::min(rest, 2);
      if (!Fields(xfr_key, head, 2)) return false;
      xfr_key_len = head;
      if (!Fields(xfr_data, rest - head, NOTEBOOK_NAME_ROOM)) return false;
      EndData(std::min(rest - head, static_cast<int>(NOTEBOOK_NAME_ROOM)));
      return true;
    }
    case XFR_NAMED_RECORDING: {
      if (!exact(7)) return false;
      xfr_key_len = 7;
      uint8_t* codes = xfr_key + 2;
      int count = xfr_key[1];
      if (count < 1 || count > 5) {
        record_bad = true;
        return true;
      }
      if (xfr_version < 330 && (xfr_key[0] == 'A' || xfr_key[0] == 'P')) {
        // The whole number in the first code: six bits a code from now on.
        if (count == 5) {
          record_bad = true;
          return true;
        }
        for (int i = count - 1; i >= 1; i--) codes[i + 1] = codes[i];
        codes[1] = static_cast<uint8_t>(codes[0] >> 6);
        codes[0] &= 63;
        xfr_key[1] = static_cast<uint8_t>(count + 1);
      }
      return true;
    }
    default:
      return Skip(rest);
  }
}

// The header line after 'v': three version digits, a blank, the kind digit, a
// blank, the device name up to CR or LF.
int ReadHeader() {
  char line[6 + XFR_HEADER_NAME_MAX + 1];
  int len = 0;
  for (;;) {
    int c = ReadXfrByte(XFR_HEADER_TIMEOUT);
    if (c < 0) return RecordError(c);
    if (c == '\r' || c == '\n') break;
    if (len < static_cast<int>(sizeof line) - 1) line[len++] = static_cast<char>(c);
  }
  line[len] = 0;
  if (len < 5) return XFR_BAD;
  for (int i = 0; i < 3; i++)
    if (line[i] < '0' || line[i] > '9') return XFR_BAD;
  xfr_version = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  xfr_kind = line[4] - '0';
  const char* name = len > 6 ? line + 6 : "";
  if (xfr_kind < 1 || xfr_kind > 6) return XFR_BAD;
  if (std::strncmp(name, "TESSARY", 7) == 0)
    xfr_foreign = 0;
  else if (std::strncmp(name, "MIRELOCK", 8) != 0)
    return XFR_NOT_COMPATIBLE;
  if (xfr_mode == XFR_MODE_PAGE) {
    if (std::strncmp(name, "TESSARY PAGE", 12) == 0)
      xfr_foreign = 0;
    else if (std::strncmp(name, "MIRELOCK PAGE", 13) != 0)
      return XFR_NOT_PAGE;
  }
  if (xfr_version / 10 > XFR_VERSION / 10) return XFR_NEWER_VERSION;
  if (xfr_target_area != 0 && xfr_kind > 1) return XFR_WHOLE_DEVICE;
  return XFR_GOOD;
}

// The older header after 'V': three version digits.
int ReadOldHeader() {
  int digits[3];
  for (int& d : digits) {
    int c = ReadXfrByte(XFR_HEADER_TIMEOUT);
    if (c < 0) return RecordError(c);
    if (c < '0' || c > '9') {
      if (c != '\r' && c != '\n') put_back = c;
      return XFR_BAD;
    }
    d = c - '0';
  }
  xfr_version = digits[0] * 100 + digits[1] * 10 + digits[2];
  return xfr_target_area != 0 ? XFR_WHOLE_DEVICE : XFR_GOOD;
}

// After 'e' or 'E': "nd" ends the stream.
int ReadEnd() {
  for (const char* want = "nd"; *want; want++) {
    int c = ReadXfrByte(XFR_BYTE_TIMEOUT);
    if (c < 0) return RecordError(c);
    if (c != *want && c != *want - 'a' + 'A') {
      put_back = c;
      return XFR_BAD;
    }
  }
  xfr_error = END_OF_TX;
  xfr_end_read = 1;
  return END_OF_TX;
}

// The fields of a hex-coded record; false on a read error.
bool RecordFields(int letter, uint8_t* chunk, int* leading) {
  int a, b, c;
  switch (letter) {
    case 'a':
    case 'A':
    case 'U': {
      if (!Field(&c) || !Field(&a)) return false;
      xfr_key_len = a;
      if (letter == 'U') {
        if (c != 1 + XFR_SETTINGS_SIZE || a > 3) record_bad = true;
      } else {
        if (c < 1 || (letter == 'a' && c > 1 + XFR_AREA_NAME_SIZE) || a < 1 || a > 6) record_bad = true;
      }
      int n = std::max(c - 1, 0);
      if (!Fields(xfr_data, n, n)) return false;
      EndData(n);
      return true;
    }
    case 'K':
    case 'k':
      if (!Fields(xfr_data, 1 + XFR_KEYTAB_BLOCK, 1 + XFR_KEYTAB_BLOCK)) return false;
      if (xfr_data[0] >= XFR_KEYTAB_BLOCKS) record_bad = true;
      xfr_key_len = xfr_data[0];
      EndData(1 + XFR_KEYTAB_BLOCK);
      return true;
    case 'I':
      if (!Field(&a) || !Field(&b) || !Field(&c)) return false;
      xfr_key_len = b;
      if (b >= 128 || c < XFR_ICON_ENTRY_SIZE) record_bad = true;
      if (c > XFR_ICON_ENTRY_SIZE) {
        record_bad = true;  // the byte after the 21 is taken as the checksum
        c = XFR_ICON_ENTRY_SIZE;
      }
      if (!Fields(xfr_data, c, c)) return false;
      EndData(c);
      return true;
    case 'm':
      if (!Field(leading)) return false;
      return KeyedFields(*leading);
    case 'P':
    case 'd':
    case 'D':
    case 'M':
      return KeyedFields(0);
    case 'x':
      if (!Field(&a) || !Field(&b) || !Field(&c)) return false;
      xfr_key_len = a << 8 | b;
      if (xfr_key_len + c > XFR_DATA_SIZE - 1) record_bad = true;
      chunk_count = c;
      return Fields(chunk, c, c);
    case 'X':
      if (!Field(leading) || !Field(&a)) return false;
      if (a == 0) record_bad = true;
      if (!Fields(xfr_key, a, XFR_KEY_SIZE)) return false;
      xfr_key_len = std::min(a, static_cast<int>(XFR_KEY_SIZE));
      return true;
    case 'N':
      if (!Field(&c)) return false;
      if (doing_xfr == XFR_NOTEBOOK_COPY) return Skip(c);
      if (c < 1) {
        record_bad = true;
        return true;
      }
      if (!Field(&a)) return false;
      xfr_named_type = static_cast<uint8_t>(a);
      return NamedFields(c - 1);
    case 'n': {
      if (!Field(&c)) return false;
      if (doing_xfr == XFR_NOTEBOOK_COPY) {
        int kept = 0;
        for (int i = 0; i < c; i++) {
          if (!Field(&a)) return false;
          if (a) xfr_data[kept++] = static_cast<uint8_t>(a);
        }
        EndData(kept);
        return true;
      }
      if (c < 2) {
        record_bad = true;
        return Skip(c);
      }
      if (!Field(&a) || !Field(&b)) return false;
      xfr_block = a << 8 | b;
      int n = c - 2;
      if (n > XFR_NAMED_BLOCK) {
        record_bad = true;  // the byte after the 32 is taken as the checksum
        n = XFR_NAMED_BLOCK;
      }
      if (!Fields(xfr_data, n, n)) return false;
      EndData(n);
      if (xfr_block != xfr_last_block && xfr_block != xfr_last_block + 1) record_bad = true;
      return true;
    }
    case 'B':
    case 'R':
    case 'b':
      if (!Field(&c) || !Fields(xfr_data, c, c)) return false;
      EndData(c);
      return true;
    default:
      return true;
  }
}

// The line end after a record's checksum: CR LF as written, or LF or CR alone
// as a file passed through other tools has them; else the record is bad. A
// byte that is no part of the line end is left for the next record, and the
// end of the file right after a CR is an end between records.
int ReadLineEnd() {
  int c = ReadXfrByte(XFR_BYTE_TIMEOUT);
  if (c < 0) return c;
  if (c == '\n') return 1;
  if (c != '\r') {
    record_bad = true;
    put_back = c;
    return 1;
  }
  c = ReadXfrByte(XFR_BYTE_TIMEOUT);
  if (c == END_OF_TX) {
    xfr_error = 0;
    return 1;
  }
  if (c < 0) return c;
  if (c != '\n') put_back = c;
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffers

int AllocXfrBuffers() {
  if (!xfr_key) xfr_key = reinterpret_cast<uint8_t*>(BufAlloc(XFR_KEY_OWNER, XFR_KEY_SIZE));
  if (!xfr_data) xfr_data = reinterpret_cast<uint8_t*>(BufAlloc(XFR_DATA_OWNER, XFR_DATA_SIZE));
  if (xfr_key && xfr_data) return 1;
  FreeXfrBuffers();
  return 0;
}

void FreeXfrBuffers() {
  for (uint8_t** p : {&xfr_key, &xfr_data}) {
    if (!*p) continue;
    char* block = reinterpret_cast<char*>(*p);
    BufFree(&block);
    *p = nullptr;
  }
}

// ---------------------------------------------------------------------------
// The file

int OpenXfrHostFile(const std::string& host_path, int bWrite, int read_tries) {
  if (host_path.empty()) return 0;
  if (hXfrFile != XFR_NO_FILE) {
    ProgramError("hXfrFile == XFR_NO_FILE", __FILE__, __LINE__);
    CloseXfrFile();
  }
  // A new file is a new transfer: an error left by the last one must not fail it.
  xfr_error = 0;
  struct stat st;
  if (bWrite) {
    // The target may be missing, but must not be a folder or a device.
    if (::stat(host_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return 0;
    std::string temp = host_path + ".tmp~";
    int fd = plat::OpenFreshHostFile(temp);
    if (fd < 0) return 0;
    hXfrFile = fd;
    file_writing = true;
    temp_path = temp;
    target_path = host_path;
    write_error = 0;
    iXfrBufCount = 0;
  } else {
    // A regular file only, so a pipe or device chosen by mistake cannot hang
    // it; errno says why not.
    int fd = plat::OpenHostFileToRead(host_path);
    if (fd < 0) return 0;
    hXfrFile = fd;
    file_writing = false;
    file_read_tries = std::max(read_tries, 1);
  }
  ResetXfrReader();
  return 1;
}

int OpenXfrFile(const char* device_path, int bWrite) {
  if (!device_path) return 0;
  auto host = bWrite ? plat::ResolveForWrite(device_path) : plat::ResolvePath(device_path);
  if (!host) return 0;
  return OpenXfrHostFile(*host, bWrite);
}

int CloseXfrFile(int bKeep) {
  int result = XFR_GOOD;
  if (file_writing) {
    FlushXfrBuffer();
    if (!write_error && ::fsync(hXfrFile) != 0) WriteFailed(errno);
  }
  if (hXfrFile != XFR_NO_FILE && ::close(hXfrFile) != 0 && file_writing && !write_error) WriteFailed(errno);
  hXfrFile = XFR_NO_FILE;
  if (file_writing) {
    bool keep = bKeep && !write_error && xfr_error == 0;
    if (keep && ::rename(temp_path.c_str(), target_path.c_str()) != 0) {
      WriteFailed(errno);
      keep = false;
    }
    if (!keep) {
      ::unlink(temp_path.c_str());
      result = write_error ? write_error : xfr_error ? xfr_error : XFR_BAD;
    }
    file_writing = false;
    temp_path.clear();
    target_path.clear();
    write_error = 0;
  }
  iXfrBufCount = 0;
  ResetXfrReader();
  return result;
}

// ---------------------------------------------------------------------------
// The byte writer

int XfrPutByte(int byte) {
  uint8_t b = static_cast<uint8_t>(byte);
  if (!xfr_file_mode) {
    if (iXfrSource == XFR_IRDA) return xfr_irda->WriteString(reinterpret_cast<const char*>(&b), 1);
    return xfr_cable->WriteByte(b);
  }
  CheckWriteBuffer();
  write_buf[iXfrBufCount++] = b;
  if (iXfrBufCount == XFR_BUF_SIZE) return FlushXfrBuffer();
  return 1;
}

int XfrPutString(const char* text) {
  if (!text) return 1;
  if (!xfr_file_mode) {
    int len = static_cast<int>(std::strlen(text));
    if (iXfrSource == XFR_IRDA) return xfr_irda->WriteString(text, len);
    return xfr_cable->WriteString(text, len);
  }
  int result = 1;
  for (const char* p = text; *p; p++) {
    int r = XfrPutByte(static_cast<uint8_t>(*p));
    if (r < 0 && result > 0) result = r;
  }
  return result;
}

int XfrPutHexByte(int byte) {
  uint8_t b = static_cast<uint8_t>(byte);
  xfr_checksum = static_cast<uint8_t>(xfr_checksum + b);
  int r1 = XfrPutByte(kHexDigits[b >> 4]);
  int r2 = XfrPutByte(kHexDigits[b & 15]);
  return r1 <= 0 ? r1 : r2;
}

int FlushXfrBuffer() {
  int n = std::clamp(iXfrBufCount, 0, static_cast<int>(XFR_BUF_SIZE));
  iXfrBufCount = 0;
  const uint8_t* p = write_buf;
  while (n > 0) {
    ssize_t w = ::write(hXfrFile, p, static_cast<size_t>(n));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return WriteFailed(w < 0 ? errno : EIO);
    p += w;
    n -= static_cast<int>(w);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// The record writers

int SendXfrRecord(int letter, const uint8_t* fields, int count) {
  if (!DEV_ASSERT(count >= 0 && (count == 0 || fields))) return XFR_BAD;
  return Transmit(letter, fields, count, nullptr);
}

int SendXfrHeader(int bPage) {
  char line[32];
  std::snprintf(line, sizeof line, "v%d %c TESSARY%s\r\n", static_cast<int>(XFR_VERSION),
                (bPage || xfr_target_area) ? '1' : '6', bPage ? " PAGE" : "");
  return Transmit(0, nullptr, 0, line);
}

int SendXfrAreaName(int area, const char* name) {
  if (!DEV_ASSERT(area >= 1 && area <= 6)) return 1;
  uint8_t f[2 + XFR_AREA_NAME_SIZE] = {1 + XFR_AREA_NAME_SIZE, static_cast<uint8_t>(area)};
  if (name) std::memcpy(f + 2, name, std::min(std::strlen(name), static_cast<size_t>(XFR_AREA_NAME_SIZE)));
  return SendXfrRecord('a', f, sizeof f);
}

int SendXfrSettings(int slot, const uint8_t* record) {
  if (!DEV_ASSERT(slot >= 0 && slot <= 3 && record)) return 1;
  uint8_t f[2 + XFR_SETTINGS_SIZE] = {1 + XFR_SETTINGS_SIZE, static_cast<uint8_t>(slot)};
  std::memcpy(f + 2, record, XFR_SETTINGS_SIZE);
  return SendXfrRecord('U', f, sizeof f);
}

int SendXfrKeyBlock(int block, const uint8_t* table, int table_len) {
  if (!DEV_ASSERT(block >= 0 && block < XFR_KEYTAB_BLOCKS && table && table_len >= 0)) return 1;
  uint8_t f[1 + XFR_KEYTAB_BLOCK] = {static_cast<uint8_t>(block)};
  int start = block * XFR_KEYTAB_BLOCK;
  int n = std::clamp(table_len - start, 0, static_cast<int>(XFR_KEYTAB_BLOCK));
  if (n) std::memcpy(f + 1, table + start, static_cast<size_t>(n));
  return SendXfrRecord('K', f, sizeof f);
}

int SendXfrIconEntry(int code, const uint8_t* entry) {
  if (!DEV_ASSERT(code >= 0 && code < 128 && entry)) return 1;
  uint8_t f[3 + XFR_ICON_ENTRY_SIZE] = {1, static_cast<uint8_t>(code), XFR_ICON_ENTRY_SIZE};
  std::memcpy(f + 3, entry, XFR_ICON_ENTRY_SIZE);
  return SendXfrRecord('I', f, sizeof f);
}

int SendXfrDbRecord(int letter, const uint8_t* key, int key_len, const uint8_t* data, int data_len) {
  bool m = letter == 'm';
  if (!DEV_ASSERT(m || letter == 'P' || letter == 'd')) return 1;
  if (!DEV_ASSERT(key && key_len >= 1 && key_len <= XFR_KEY_SIZE)) return 1;
  if (!DEV_ASSERT(data_len >= 0 && data_len <= (m ? XFR_DATA_SIZE - 1 : 255) && (data || !data_len))) return 1;
  uint8_t f[MAX_FIELDS];
  int n = 0;
  if (m && data_len > XFR_CHUNK) {
    for (int offset = 0; offset < data_len; offset += XFR_CHUNK) {
      int count = std::min(data_len - offset, static_cast<int>(XFR_CHUNK));
      f[0] = static_cast<uint8_t>(offset >> 8);
      f[1] = static_cast<uint8_t>(offset);
      f[2] = static_cast<uint8_t>(count);
      std::memcpy(f + 3, data + offset, static_cast<size_t>(count));
      int r = SendXfrRecord('x', f, 3 + count);
      if (r != XFR_GOOD) return r;
    }
    f[n++] = 0;
    f[n++] = static_cast<uint8_t>(key_len);
    std::memcpy(f + n, key, static_cast<size_t>(key_len));
    return SendXfrRecord('X', f, n + key_len);
  }
  if (m) f[n++] = 0;
  f[n++] = static_cast<uint8_t>(key_len);
  std::memcpy(f + n, key, static_cast<size_t>(key_len));
  n += key_len;
  f[n++] = static_cast<uint8_t>(data_len);
  if (data_len) std::memcpy(f + n, data, static_cast<size_t>(data_len));
  return SendXfrRecord(letter, f, n + data_len);
}

int SendXfrNamedHeader(int type, const uint8_t* bytes, int count) {
  if (!DEV_ASSERT(count >= 0 && count <= 254 && (bytes || !count))) return 1;
  uint8_t f[2 + 254] = {static_cast<uint8_t>(count + 1), static_cast<uint8_t>(type)};
  if (count) std::memcpy(f + 2, bytes, static_cast<size_t>(count));
  return SendXfrRecord('N', f, 2 + count);
}

int SendXfrNamedBlock(int block, const uint8_t* bytes, int count) {
  if (!DEV_ASSERT(block >= 0 && block <= 0xFFFF && count >= 0 && count <= XFR_NAMED_BLOCK && (bytes || !count)))
    return 1;
  uint8_t f[3 + XFR_NAMED_BLOCK] = {static_cast<uint8_t>(count + 2), static_cast<uint8_t>(block >> 8),
                                    static_cast<uint8_t>(block)};
  if (count) std::memcpy(f + 3, bytes, static_cast<size_t>(count));
  return SendXfrRecord('n', f, 3 + count);
}

int SendXfrNamedBlocks(const uint8_t* data, int length) {
  if (!DEV_ASSERT(length >= 0 && length <= XFR_NAMED_MAX_BYTES)) return XFR_BAD;
  for (int block = 0; block * XFR_NAMED_BLOCK < length; block++) {
    int offset = block * XFR_NAMED_BLOCK;
    int r = SendXfrNamedBlock(block, data + offset, std::min(length - offset, static_cast<int>(XFR_NAMED_BLOCK)));
    if (r != XFR_GOOD) return r;
  }
  return XFR_GOOD;
}

void SendXfrEnd() { XfrPutString(xfr_file_mode ? "end\r\n" : "end"); }

void SendXfrControl(int byte) {
  if (!xfr_file_mode) XfrPutByte(byte);
}

// ---------------------------------------------------------------------------
// Structured data

int PackXfrItem(const XfrItem& item, int bWithExtra, uint8_t* out, int out_size) {
  struct Part {
    const void* bytes;
    int len;
  };
  Part parts[3] = {{item.label, item.label_len}, {item.picture, item.picture_len}, {item.extra, item.extra_len}};
  int nparts = bWithExtra ? 3 : 2;
  int total = 1 + item.message_len;
  for (int i = 0; i < nparts; i++) {
    if (parts[i].len < 0 || parts[i].len > 255 || (parts[i].len && !parts[i].bytes)) return -1;
    total += 1 + parts[i].len;
  }
  if (item.message_len < 0 || (item.message_len && !item.message) || total > out_size || !out) return -1;
  int n = 0;
  out[n++] = static_cast<uint8_t>((item.recorded & 1) | (item.colour & 127) << 1);
  for (int i = 0; i < nparts; i++) {
    out[n++] = static_cast<uint8_t>(parts[i].len);
    if (parts[i].len) std::memcpy(out + n, parts[i].bytes, static_cast<size_t>(parts[i].len));
    n += parts[i].len;
  }
  if (item.message_len) std::memcpy(out + n, item.message, static_cast<size_t>(item.message_len));
  return n + item.message_len;
}

int UnpackXfrItem(const uint8_t* data, int length, int bWithExtra, XfrItem* item) {
  if (!data || !item || length < 1) return 0;
  int n = 1;
  auto take = [&](const uint8_t** bytes, int* len) {
    if (n >= length) return false;
    *len = data[n++];
    if (*len > length - n) return false;
    *bytes = data + n;
    n += *len;
    return true;
  };
  const uint8_t *label, *picture, *extra = nullptr;
  int label_len, picture_len, extra_len = 0;
  if (!take(&label, &label_len) || !take(&picture, &picture_len)) return 0;
  if (bWithExtra && !take(&extra, &extra_len)) return 0;
  // Member by member: a whole item built aside and copied is read back
  // before its parts have reached memory.
  item->recorded = data[0] & 1;
  item->colour = data[0] >> 1;
  item->label = reinterpret_cast<const char*>(label);
  item->label_len = label_len;
  item->picture = reinterpret_cast<const char*>(picture);
  item->picture_len = picture_len;
  item->extra = extra;
  item->extra_len = extra_len;
  item->message = reinterpret_cast<const char*>(data + n);
  item->message_len = length - n;
  return 1;
}

// ---------------------------------------------------------------------------
// The reader

void ResetXfrReader() {
  xfr_end_read = 0;
  read_pos = read_count = 0;
  put_back = -1;
  chunk_end = -1;
  chunk_gap = false;
}

int ReadXfrByte(int timeout) {
  if (put_back >= 0) {
    int b = put_back;
    put_back = -1;
    return b;
  }
  if (xfr_file_mode) {
    if (read_pos >= read_count) {
      read_pos = read_count = 0;
      // A read that fails may pass (a disk's error of a moment): tried again
      // where it stopped, as the file was opened to, before the file is taken
      // for one that cannot be read.
      ssize_t n;
      for (int failed = 0;;) {
        n = plat::ReadOpenFile(hXfrFile, read_buf, sizeof read_buf);
        if (n >= 0 || (errno != EINTR && ++failed >= file_read_tries)) break;
      }
      if (n <= 0) {
        xfr_error = n < 0 ? XFR_DISK_ERROR : END_OF_TX;
        return xfr_error;
      }
      read_count = static_cast<int>(n);
    }
    return read_buf[read_pos++];
  }
  // The peer asks for time with ENQ: wait on without a limit. A line that
  // brings nothing but ENQ is taken for one that stopped.
  int b = xfr_cable->ReadByte(timeout);
  for (int run = 0; b == XFR_ENQ; run++) b = run < XFR_SERIAL_NOISE_MAX ? xfr_cable->ReadByte(0) : XFR_TIMEOUT;
  if (b == XFR_ABORT_BYTE) b = XFR_ABORTED;
  if (b < 0) xfr_error = b;
  return b;
}

int ReadXfrHexByte() {
  // A file's pair taken from the read buffer at once when both digits are there.
  if (xfr_file_mode && put_back < 0 && read_pos + 2 <= read_count) {
    int hi = HexValue(read_buf[read_pos]), lo = HexValue(read_buf[read_pos + 1]);
    if (hi >= 0 && lo >= 0) {
      read_pos += 2;
      int value = hi << 4 | lo;
      xfr_checksum = static_cast<uint8_t>(xfr_checksum + value);
      return value;
    }
  }
  int value = 0;
  for (int i = 0; i < 2; i++) {
    int c = ReadXfrByte(XFR_BYTE_TIMEOUT);
    if (c < 0) return c;
    if (c == '\r' || c == '\n') {
      xfr_error = XFR_LINE_BREAK;
      return XFR_LINE_BREAK;
    }
    int d = HexValue(c);
    if (d < 0) {
      bad_digit = true;
      d = 0;
    }
    value = value << 4 | d;
  }
  xfr_checksum = static_cast<uint8_t>(xfr_checksum + value);
  return value;
}

int ReceiveXfrRecord() {
  if (!xfr_key || !xfr_data) {
    ProgramError("xfr_key && xfr_data", __FILE__, __LINE__);
    return XFR_DISK_ERROR;
  }
  xfr_error = 0;
  int letter, skipped = 0;
  do {
    letter = ReadXfrByte(XFR_BYTE_TIMEOUT);
    if (letter < 0) return letter;
    // Over a line, noise without end must not hold the reader: it is a bad record.
    if (!xfr_file_mode && ++skipped > XFR_SERIAL_NOISE_MAX) return XFR_BAD;
  } while (!bRecordLetter(letter));
  xfr_letter = static_cast<uint8_t>(letter);
  xfr_checksum = 0;
  xfr_key_len = xfr_data_len = 0;
  record_bad = bad_digit = false;
  if (letter != 'x' && letter != 'X') chunk_end = -1;  // it overwrites what the chunks gathered

  switch (letter) {
    case 'v': return ReadHeader();
    case 'V': return ReadOldHeader();
    case 'e':
    case 'E': return ReadEnd();
    default: break;
  }

  uint8_t chunk[256];
  int leading = 0;
  if (!RecordFields(letter, chunk, &leading)) {
    if (letter == 'x' && chunk_end >= 0) chunk_gap = true;
    return RecordError(xfr_error);
  }
  uint8_t expected = static_cast<uint8_t>(~xfr_checksum);
  int sum = ReadXfrHexByte();
  if (sum < 0 || ReadLineEnd() < 0) {
    if (letter == 'x' && chunk_end >= 0) chunk_gap = true;
    return RecordError(xfr_error);
  }
  bool good = !record_bad && !bad_digit && sum == expected;

  if (letter == 'x') {
    if (!good) {
      if (chunk_end >= 0) chunk_gap = true;
      return XFR_BAD;
    }
    int offset = xfr_key_len;
    std::memcpy(xfr_data + offset, chunk, static_cast<size_t>(chunk_count));
    EndData(offset + chunk_count);
    if (offset == 0) {
      chunk_end = chunk_count;
      chunk_gap = false;
    } else if (chunk_end >= 0 && offset == chunk_end) {
      chunk_end += chunk_count;
      chunk_gap = false;
    } else if (chunk_end < 0 || offset + chunk_count != chunk_end) {  // else the last chunk once more
      chunk_end = -1;
    }
    return XFR_GOOD;
  }
  if (letter == 'X') {
    bool whole = good && chunk_end > 0 && !chunk_gap;
    int len = chunk_end;
    chunk_end = -1;
    chunk_gap = false;
    if (!whole) return XFR_BAD;
    if (bOldIrByte()) {
      if (len >= XFR_DATA_SIZE - 1) return XFR_BAD;
      xfr_data[len++] = static_cast<uint8_t>(leading);
    }
    EndData(len);
    return XFR_GOOD;
  }
  return good ? XFR_GOOD : XFR_BAD;
}
