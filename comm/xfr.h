// The transfer stream: vocabulary, settings and named files travel between the
// device and a computer as one stream of text records. This module owns the
// format both ways: the byte writer with its file buffer, the record writers,
// the record reader with its result codes, and the handshake that wraps each
// record when the stream runs over the cable.
//
// A stream is a header line, then records, one a line: a letter, every field
// byte as two upper-case hex digits, the checksum (one's complement of the
// 8-bit sum of the field bytes) as two hex digits, CR LF.
//
// The reader is strict about framing: a record whose lengths do not fit the
// key and data buffers, whose hex pairs hold other characters, whose line is
// cut by CR or LF, that is not followed by a line end (CR LF, LF or CR) or
// whose checksum is wrong is a bad record (0), never a read past a buffer. A file that ends inside a record
// gives XFR_CUT_SHORT, so only an end between records is a clean END_OF_TX.
#pragma once

#include <cstdint>
#include <string>

#include "comm/comm.h"  // doing_xfr

enum {
  XFR_BUF_SIZE = 65536,  // file write buffer and read block (a system call moves a whole one)
  XFR_KEY_SIZE = 64,     // xfr_key pool block
  XFR_DATA_SIZE = 8192,  // xfr_data pool block; data is at most XFR_DATA_SIZE - 1 bytes, NUL after it
  XFR_VERSION = 333,     // the version this device writes
  XFR_CHUNK = 128,       // most data bytes in one record; longer 'm' data goes out as 'x' chunks and an 'X'
  XFR_NAMED_BLOCK = 32,  // data bytes of one 'n' block
  XFR_NAMED_BLOCKS = 65536,  // blocks of one named file: the block number is 16 bits
  XFR_NAMED_MAX_BYTES = XFR_NAMED_BLOCKS * XFR_NAMED_BLOCK,  // the largest file a transfer carries (2 MiB)
  XFR_KEYTAB_BLOCK = 255,
  XFR_KEYTAB_BLOCKS = 10,
  XFR_SETTINGS_SIZE = 128,
  XFR_AREA_NAME_SIZE = 25,
  XFR_ICON_ENTRY_SIZE = 21,
  XFR_HEADER_NAME_MAX = 100,  // characters of the header's device name that are kept
  XFR_KEY_OWNER = 21,         // pool owner tags of the key and data buffers
  XFR_DATA_OWNER = 38,
  XFR_REPLY_TIMEOUT = 700,    // 10 ms timer units (runtime/timers.h)
  XFR_BYTE_TIMEOUT = 1000,
  XFR_HEADER_TIMEOUT = 100,
  XFR_SERIAL_NOISE_MAX = 4096,  // bytes before a record letter over a line, at most
};

// How a box says that a file is too large to be stored.
inline constexpr char XFR_TOO_LARGE[] = "larger than 2,097,152 bytes, the most a backup can carry";

// iXfrSource: the "XFR Method".
enum { XFR_SERIAL = 0, XFR_SD_CARD = 1, XFR_USB_DISK = 2, XFR_IRDA = 3 };

// xfr_mode: what the running transfer does.
enum {
  XFR_MODE_PLAIN = 0,     // the toolbox and major-file loads
  XFR_MODE_ERASE = 1,     // load, erasing first
  XFR_MODE_MERGE = 3,     // load one user area, merged with what is there
  XFR_MODE_BITMAPS = 5,   // import icons from bitmap files
  XFR_MODE_ICONS = 6,     // load only the icons of a file
  XFR_MODE_PAGE = 7,      // load one page
  XFR_MODE_SAVE = 16,     // every exporter
};

// doing_xfr values.
enum { XFR_IDLE = 0, XFR_RUNNING = 1, XFR_NOTEBOOK_COPY = 4 };

// Result codes of the reader and the writer.
enum {
  XFR_GOOD = 1,             // a good record / the record or header was acknowledged
  XFR_BAD = 0,              // a bad record / 20 refusals of one record
  XFR_TIMEOUT = -1,
  XFR_USER_STOP = -2,       // the user stopped a cable transfer with a key
  XFR_LINE_BREAK = -3,      // CR or LF inside a hex pair; ReceiveXfrRecord reports it as XFR_BAD
  XFR_ABORTED = -4,         // the peer sent '?'
  END_OF_TX = -5,           // "end", or the end of the file between records
  XFR_NEWER_VERSION = -6,
  XFR_WHOLE_DEVICE = -7,    // an entire-device file (or an older header) offered to a one-area load
  XFR_NOT_COMPATIBLE = -8,  // the header names neither device
  XFR_NOT_PAGE = -9,        // a page load got a file that is not a page file
  XFR_DISK_FULL = -10,
  XFR_DISK_ERROR = -11,     // a file read or write failed
  XFR_CUT_SHORT = -12,      // the file ends inside a record
  XFR_NO_HEADER = -13,      // the file does not begin with a header line (the load driver's verdict)
  XFR_OVER_CAPACITY = -14,  // its records hold more than the device's heaps can (the load driver's verdict)
};

// Handshake bytes.
enum { XFR_ENQ = 5, XFR_ACK = 6, XFR_NAK = 15, XFR_ABORT_BYTE = '?' };

// First key byte of 'm' and 'X' records; any other is an area-1 icon sequence.
enum { XFR_KEY_IR = 255, XFR_KEY_ACTIVITY = 254, XFR_KEY_PAGE = 253 };

// Named-file types (the byte after L in 'N').
enum {
  XFR_NAMED_ICON = 28,
  XFR_NAMED_OLD_ACTIVITY = 170,
  XFR_NAMED_WP_DICT = 171,
  XFR_NAMED_OLD_ROW = 175,
  XFR_NAMED_NOTEBOOK = 176,
  XFR_NAMED_WP_REC = 192,
  XFR_NAMED_RECORDING = 221,
  XFR_NAMED_OLD_PAGE = 238,
};

enum { XFR_NO_FILE = -1 };

// A byte stream a transfer runs over: the cable port, the IrDA transfer link,
// or a test's peer. ReadByte gives raw bytes; the transfer reader itself
// passes over ENQ.
class CXfrLink {
 public:
  virtual ~CXfrLink() = default;
  // The next received byte 0..255, or -1 when none came within timeout
  // (10 ms units; 0 = no limit).
  virtual int ReadByte(int timeout) = 0;
  virtual int WriteByte(uint8_t byte) = 0;                  // 1 sent, 0 not
  virtual int WriteString(const char* text, int length) = 0;  // 1 sent, 0 not
  // Drops every byte received and not read yet.
  virtual void FlushInput() = 0;
};
// The links of a serial-mode transfer: the main cable port (reads always come
// from it) and the IrDA transfer link (writes when iXfrSource is XFR_IRDA).
// Stand-ins until the ports are built; tests point them at their peers.
extern CXfrLink* xfr_cable;
extern CXfrLink* xfr_irda;

// ---------------------------------------------------------------------------
// The transfer state, shared by the writer, the reader, the exporters and the
// importer (one transfer at a time).

extern int hXfrFile;         // open transfer file (a descriptor), XFR_NO_FILE when none
extern int xfr_file_mode;    // 1: the stream is a file; 0: it runs over a link
extern int iXfrSource;       // XFR_SERIAL .. XFR_IRDA
extern int iXfrBufCount;     // bytes waiting in the write buffer
extern int xfr_error;        // first error of the running transfer (negative code), 0 none
extern int xfr_end_read;     // the stream's "end" was read: it ended whole (cleared by ResetXfrReader)
extern uint8_t xfr_checksum; // running sum of the field bytes of the record being written or read
extern uint8_t xfr_mode;     // XFR_MODE_*
extern int xfr_version;      // version of the file's header line; 0 when it has none
extern int xfr_target_area;  // user area of a one-area load or save; 0 = entire device
extern uint8_t xfr_letter;   // letter of the record last read
// Key and data of the record last read (pool blocks of XFR_KEY_SIZE and
// XFR_DATA_SIZE bytes taken by AllocXfrBuffers). For 'N' the key holds the
// header bytes after the type (see ReceiveXfrRecord).
extern uint8_t* xfr_key;
extern uint8_t* xfr_data;
extern int xfr_key_len;      // key length; for 'a', 'U', 'I' the area, slot or icon code; 'x' the offset
extern int xfr_data_len;
extern uint8_t xfr_named_type;  // type byte of the last 'N'
extern int xfr_block;        // block number of the last 'n' read
extern int xfr_last_block;   // block number last applied (the importer keeps it; the reader checks order)
extern int xfr_foreign;      // 1 when the header named MIRELOCK (or there was none), 0 for TESSARY
extern int xfr_kind;         // kind digit of the header line (1 one area, 6 entire device)

// Takes the key and data buffers from the pools (owner tags 21 and 38): 1, or
// 0 when the pools have none (reported by the pools; nothing is kept).
int AllocXfrBuffers();
void FreeXfrBuffers();

// ---------------------------------------------------------------------------
// The transfer file.

// Opens a device path under the data root, or a host path (a file the user
// picked anywhere). Reading: the reader is reset. Writing: the bytes go to a
// temporary file beside the target that CloseXfrFile renames over it only when
// every byte was written, so a failed save leaves the old file whole.
// 1 opened, 0 not (the state is unchanged). A read of the open file that
// fails is tried again where it stopped, read_tries tries in all (a file the
// person chose, which a read error of a moment must not cost).
int OpenXfrFile(const char* device_path, int bWrite);
int OpenXfrHostFile(const std::string& host_path, int bWrite, int read_tries = 1);
// Flushes (writing), closes hXfrFile and sets it to XFR_NO_FILE. A written
// file replaces the target when bKeep is set, xfr_error is 0 and every write
// succeeded; else the target is left as it was. Returns 1, or the error code
// (XFR_BAD when only bKeep was clear).
int CloseXfrFile(int bKeep = 1);

// ---------------------------------------------------------------------------
// The byte writer.

// File mode: into the write buffer, written out when it holds XFR_BUF_SIZE
// bytes. Serial mode: xfr_cable, or xfr_irda when iXfrSource is XFR_IRDA.
// 1; 0 when a link did not take it; the error code when a file write failed.
int XfrPutByte(int byte);
int XfrPutString(const char* text);
// Two upper-case hex digits, high nibble first; adds the byte to xfr_checksum.
int XfrPutHexByte(int byte);
// Writes the waiting bytes to hXfrFile and empties the buffer: 1, or on
// failure XFR_DISK_FULL (no space) / XFR_DISK_ERROR, also kept in xfr_error
// when it holds no error yet.
int FlushXfrBuffer();

// ---------------------------------------------------------------------------
// The record writers. Each writes one record and waits for its reply: ACK
// gives 1; a time-out writes it again, the third gives XFR_TIMEOUT; another
// error ends with its code; any other byte writes it again, the 20th gives
// XFR_BAD. In file mode during a save (doing_xfr set and xfr_mode
// XFR_MODE_SAVE) the reply is ACK at once after one window message is pumped,
// unless xfr_error is set, which is returned (so a full disk stops the save at
// the next record). Outside a save a file-mode writer reads its reply from the
// file: set doing_xfr and xfr_mode first.

// Any record: letter, then count field bytes.
int SendXfrRecord(int letter, const uint8_t* fields, int count);
// The header line "v333 1 TESSARY" ('1' when xfr_target_area is not 0 or
// bPage, else '6'), " TESSARY PAGE" for a page.
int SendXfrHeader(int bPage);
// 'a': 26, area, the name in 25 bytes (NUL-terminated, NUL-padded).
int SendXfrAreaName(int area, const char* name);
// 'U': 129, slot 0..3, the 128 bytes of the record.
int SendXfrSettings(int slot, const uint8_t* record);
// 'K': block 0..9, 255 bytes of table from block x 255 (table holds
// table_len bytes; the rest of the last block is 0).
int SendXfrKeyBlock(int block, const uint8_t* table, int table_len);
// 'I': 1, code 0..127, 21, the 21 bytes of the entry.
int SendXfrIconEntry(int code, const uint8_t* entry);
// A database record: 'm' (0, key length, key, data length, data), 'P' or 'd'
// (key length, key, data length, data). 'm' data longer than XFR_CHUNK goes as
// 'x' chunks of XFR_CHUNK bytes at increasing offsets, each acknowledged on
// its own, closed by 'X' (0, key length, key). 'P' and 'd' carry up to 255
// data bytes in the one record (nothing else could read them back as area-2
// or area-3 data). A key of 1..XFR_KEY_SIZE bytes; data up to
// XFR_DATA_SIZE - 1 ('m') or 255 ('P', 'd'); a record beyond these is
// reported, not written, and gives 1 so the save goes on.
int SendXfrDbRecord(int letter, const uint8_t* key, int key_len, const uint8_t* data, int data_len);
// 'N': L = count + 1, type, count bytes.
int SendXfrNamedHeader(int type, const uint8_t* bytes, int count);
// 'n': count + 2, block high, low, count (at most 32) bytes.
int SendXfrNamedBlock(int block, const uint8_t* bytes, int count);
// The blocks of a whole named file, numbered from 0 (nothing for length 0); a
// length over XFR_NAMED_MAX_BYTES is reported and sends nothing (XFR_BAD).
int SendXfrNamedBlocks(const uint8_t* data, int length);
// "end" closes a transfer: over the cable as it stands, in a file as its last
// line, so that a reader can tell a whole file from one cut at a record's end.
// A handshake byte (ACK, NAK, ENQ, '?') goes straight out over the cable and
// is not written to a file.
void SendXfrEnd();
void SendXfrControl(int byte);

// ---------------------------------------------------------------------------
// Structured data of area-1, page header and key, and activity key, header
// and tool-key records: flags (bit 0 recording, bits 1-7 colour), label
// length and label, picture name length and name, [extra length and extra,
// activity records only], then the message.
struct XfrItem {
  int recorded = 0;
  int colour = 0;  // 0..127
  const char* label = nullptr;
  int label_len = 0;
  const char* picture = nullptr;
  int picture_len = 0;
  const uint8_t* extra = nullptr;
  int extra_len = 0;
  const char* message = nullptr;
  int message_len = 0;
};
// Packs item into out (out_size bytes): the length, or -1 when a length is
// outside 0..255 or the whole does not fit.
int PackXfrItem(const XfrItem& item, int bWithExtra, uint8_t* out, int out_size);
// Splits data into item (pointers into data): 1, or 0 when a length passes the
// end of data. Label and picture lengths are as the record gives them.
int UnpackXfrItem(const uint8_t* data, int length, int bWithExtra, XfrItem* item);

// ---------------------------------------------------------------------------
// The reader.

// Empties the read buffer (and any byte put back).
void ResetXfrReader();
// The next raw byte, or a negative code (also kept in xfr_error). File mode:
// from the read buffer, refilled by reads of XFR_BUF_SIZE; END_OF_TX at the
// end, XFR_DISK_ERROR when a read fails; timeout is not used. Serial mode:
// from xfr_cable within timeout (10 ms units), ENQ passed over, '?' gives
// XFR_ABORTED.
int ReadXfrByte(int timeout);
// Two characters joined as high and low nibble, added to xfr_checksum; a
// negative code (kept in xfr_error) on a read error, XFR_LINE_BREAK for CR or
// LF, serial '?' XFR_ABORTED. A character that is not 0-9 or A-F counts as 0
// and makes the record being read bad.
int ReadXfrHexByte();
// Reads the next record: XFR_GOOD, XFR_BAD, or a negative code. Fields:
//   'a' 'A' 'U'  count, the area or slot into xfr_key_len, count - 1 bytes into
//                xfr_data. Bad: 'a' count outside 1..26, 'A' count 0, area
//                outside 1..6, 'U' count other than 129 or slot above 3.
//   'K' 'k'      256 bytes into xfr_data (block number first; also in
//                xfr_key_len); bad when the block is above 9.
//   'I'          one byte ignored, the code into xfr_key_len, the length (21 or
//                more read as 21), the data; bad: code above 127, length below 21.
//   'm'          one leading byte, then as 'P'.
//   'P' 'd' 'D' 'M'  key length (1..64), key, data length, data. Before version
//                330 an 'm' key beginning with 255 gets the leading byte
//                appended to its data.
//   'x'          offset (high, low) into xfr_key_len, count, count bytes placed
//                into xfr_data at the offset once the record is good;
//                xfr_data_len = offset + count; bad past XFR_DATA_SIZE - 1.
//   'X'          one leading byte, key length, key; the data is what the chunks
//                gathered. Bad unless an unbroken run of good chunks from
//                offset 0 came right before it.
//   'N'          L, type into xfr_named_type, then L - 1 bytes by type into
//                xfr_key (xfr_key_len = bytes stored): 28 the 8-byte name; 170
//                the old header (at most 63 bytes); 175 the row; 176 two bytes
//                (1, read-only flag) and the name into xfr_data; 221 kind,
//                code count (1..5), 5 codes (before version 330 kind 'A'/'P'
//                number split over the first two codes, count + 1); 238 page
//                number and name (at most 63 bytes); 171, 192 none. Every
//                stored text is NUL-terminated. Bad when L does not fit the
//                type. While a notebook copy runs the L bytes are dropped.
//   'n'          L, block (high, low) into xfr_block, L - 2 (at most 32) bytes
//                into xfr_data; bad when the block is neither xfr_last_block
//                nor xfr_last_block + 1. Notebook copy: count, count bytes
//                with the NULs dropped.
//   'B' 'R' 'b'  count, count bytes into xfr_data.
//   'v' 'V'      the header line: the version and kind checks give their codes.
//   'e' 'E'      "end" gives END_OF_TX and sets xfr_end_read.
// Before version 300 (and not in modes 5 and 6) 'A', 'B', 'D' and 'E' are
// records; in later versions they are skipped like any other byte.
int ReceiveXfrRecord();
