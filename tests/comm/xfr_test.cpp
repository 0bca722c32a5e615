// The transfer stream: golden record lines, the reader on garbled and cut
// files, the bounds of every field, round trips of every record letter, the
// older versions' rules, write failures, and the handshake against a peer.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "comm/xfr.h"
#include "runtime/buffers.h"
#include "support/testenv.h"

namespace {

using Bytes = std::vector<int>;

// Masking to the low byte lets callers pass a negative or oversized int: ~sum, a char above 127 or
// an offset shifted by 8 all give two digits. The three chars hold the digits and the NUL.
std::string Hex(int b) {
  char s[3];
  std::snprintf(s, sizeof s, "%02X", b & 255);
  return s;
}

std::string HexOf(const Bytes& bytes) {
  std::string s;
  for (int b : bytes) s += Hex(b);
  return s;
}

// A record line as the format defines it; twist spoils the checksum.
std::string Rec(char letter, const Bytes& fields, int twist = 0) {
  // The checksum is the complement of the low byte of the field sum. In kGood the fields 01 5A 01
  // 7A add up to D6, so the line ends in 29: d015A017A29. The letter itself is not summed.
  int sum = 0;
  for (int b : fields) sum += b;
  return std::string(1, letter) + HexOf(fields) + Hex(~sum + twist) + "\r\n";
}

// On a platform with signed char, text above 127 becomes negative ints here. Hex masks them and
// the sum is taken modulo 256, so the line still comes out right.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Fill(int n, int value = 0) { return Bytes(n, value); }
// Values wrap at 256. An odd step gives no repeat within 256 bytes, so a block that is swapped or
// shifted shows up in a comparison.
Bytes Ramp(int n, int step = 1) {
  Bytes b;
  for (int i = 0; i < n; i++) b.push_back((i * step) & 255);
  return b;
}
std::vector<uint8_t> U8(const Bytes& b) { return std::vector<uint8_t>(b.begin(), b.end()); }

const std::string kDeviceHeader = "v333 6 TESSARY\r\n";
const std::string kGood = Rec('d', {1, 'Z', 1, 'z'});  // a good record to follow a bad one

// A peer at the other end of the cable: it records what it receives and
// answers each complete line with the next scripted reply (nothing = none).
class Peer : public CXfrLink {
 public:
  // What the code under test will read next; an empty inbox is how this peer expresses a time-out.
  std::deque<int> inbox;
  // One entry is used up per received '\n'. An empty entry counts as a turn too: the line is
  // swallowed without a reply, which lets a script place a time-out between two replies.
  std::deque<Bytes> answers;
  std::string received;
  int lines = 0;
  // Where replies are delivered. It points elsewhere when records go out over one link and the
  // answers are read from another, as in the IrDA test.
  Peer* reply_to = this;

  int ReadByte(int) override {
    // The argument is ignored and -1 comes back at once, so the time-out cases cost no real
    // waiting.
    if (inbox.empty()) return -1;
    int b = inbox.front();
    inbox.pop_front();
    return b;
  }
  int WriteByte(uint8_t b) override {
    Got(static_cast<char>(b));
    return 1;
  }
  int WriteString(const char* text, int length) override {
    for (int i = 0; i < length; i++) Got(text[i]);
    return 1;
  }
  // Answers are queued while a line is being written, so a flush made before sending drops stale
  // bytes and leaves the reply to that line alone.
  void FlushInput() override { inbox.clear(); }
  void Send(const std::string& s) { inbox.insert(inbox.end(), s.begin(), s.end()); }

 private:
  // Replies are triggered by '\n' alone. Bytes without a line end, such as a control byte or the
  // bare "end" on the cable, are recorded but use up no scripted answer.
  void Got(char c) {
    received += c;
    if (c != '\n') return;
    lines++;
    if (answers.empty()) return;
    for (int b : answers.front()) reply_to->inbox.push_back(b);
    answers.pop_front();
  }
};

// The transfer code keeps its state in globals, so each test starts from the values set in SetUp:
// file mode, a running save, no target area, version 0 and no error. Tests change these globals
// directly, and TearDown puts the idle values back so that nothing leaks into the next test.
class Xfr : public ::testing::Test {
 protected:
  void SetUp() override {
    InitBufferPools();
    ASSERT_EQ(AllocXfrBuffers(), 1);
    // Tests point these globals at Peer objects on their own stack. The saved pointers go back in
    // TearDown, as the links would otherwise refer to destroyed objects.
    saved_cable = xfr_cable;
    saved_irda = xfr_irda;
    xfr_file_mode = 1;
    iXfrSource = XFR_SD_CARD;
    doing_xfr = XFR_RUNNING;
    xfr_mode = XFR_MODE_SAVE;
    xfr_target_area = 0;
    xfr_version = 0;
    xfr_foreign = 1;
    xfr_error = 0;
    xfr_last_block = 0;
    // Reports made during setup must not count, since several tests compare the exact number of
    // reports.
    spy.Clear();
  }
  void TearDown() override {
    // A test that stopped at a failed ASSERT may leave its file open; it is closed while the
    // buffers still exist.
    if (hXfrFile != XFR_NO_FILE) CloseXfrFile();
    FreeXfrBuffers();
    xfr_cable = saved_cable;
    xfr_irda = saved_irda;
    doing_xfr = XFR_IDLE;
    xfr_mode = XFR_MODE_PLAIN;
    xfr_file_mode = 0;
    iXfrSource = XFR_SERIAL;
    xfr_target_area = 0;
    xfr_error = 0;
  }

  // The bytes that body's writers put into a saved file.
  std::string Written(const std::function<void()>& body) {
    xfr_error = 0;
    xfr_file_mode = 1;
    // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and so does
    // not compile in a function that returns a string.
    EXPECT_EQ(OpenXfrFile("OUT.XFR", 1), 1);
    body();
    // The close has to come before the read: the written bytes replace the target when the file is
    // closed, and until then Read would give the previous contents.
    EXPECT_EQ(CloseXfrFile(), 1);
    return root.Read("OUT.XFR");
  }
  // Opens bytes as the file a load reads: no header seen yet (version 0).
  void Load(const std::string& bytes, int mode = XFR_MODE_ERASE) {
    root.Write("IN.XFR", bytes);
    xfr_file_mode = 1;
    xfr_mode = static_cast<uint8_t>(mode);
    // Version 0 stands until a header record is read, so a file loaded without a header follows
    // the rules of the oldest versions.
    xfr_version = 0;
    xfr_foreign = 1;
    xfr_last_block = 0;
    // A failure here leaves Load but not the calling test, which then runs on without an open
    // file.
    ASSERT_EQ(OpenXfrFile("IN.XFR", 0), 1);
  }
  // Every result up to the first negative one, which ends the list. A good
  // 'n' block is applied as the importer does (xfr_last_block follows it).
  std::vector<int> Results() {
    std::vector<int> out;
    // The cap ends the test with a wrong list instead of a hang if the reader never returns a
    // negative result. Bad records give 0 and do not stop the loop.
    for (int i = 0; i < 100000; i++) {
      int r = ReceiveXfrRecord();
      out.push_back(r);
      if (r < 0) break;
      // The reader checks an 'n' block against xfr_last_block but leaves the update to its caller.
      // Without this line a run of blocks 0, 1, 2 would not be seen as continuous.
      if (r == XFR_GOOD && xfr_letter == 'n') xfr_last_block = xfr_block;
    }
    return out;
  }
  // Built from the length and not as a C string, because keys may hold zero bytes, such as the key
  // 253, 64, 9, 0. This suits letters whose key holds bytes; for 'a', 'U' and 'I' xfr_key_len is a
  // number and not a length.
  std::string Key() const { return std::string(reinterpret_cast<char*>(xfr_key), xfr_key_len); }
  std::string Data() const { return std::string(reinterpret_cast<char*>(xfr_data), xfr_data_len); }
  static std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

  void UsePeer(Peer& peer) {
    // File mode 0 together with XFR_SERIAL sends the traffic through xfr_cable. The peer is not
    // owned here and has to live as long as the transfer uses it.
    xfr_file_mode = 0;
    iXfrSource = XFR_SERIAL;
    xfr_cable = &peer;
  }

  testenv::TempDataRoot root;
  testenv::ErrorSpy spy;
  CXfrLink* saved_cable = nullptr;
  CXfrLink* saved_irda = nullptr;
};

// ---------------------------------------------------------------------------
// The writer

TEST_F(Xfr, WritersProduceTheGoldenLines) {
  const Bytes settings = Ramp(128);
  // A key-table block carries 255 bytes, so 2352 bytes fill nine blocks (2295) and leave 57 for
  // block 9, which is padded with 198 zeros.
  const Bytes table = Ramp(2352, 7);
  const Bytes entry = Ramp(21);
  struct Case {
    const char* name;
    std::function<int()> write;
    // The expected lines are written out as literals, checksums included where they are short
    // enough, so an error in the writer cannot be hidden by the same error in Rec.
    std::string line;
  } cases[] = {
      {"device header", [] { return SendXfrHeader(0); }, "v333 6 TESSARY\r\n"},
      {"one-area header",
       [] {
         // A target area other than 0 turns the header's 6 into a 1: the file then holds a single
         // area instead of the whole device.
         xfr_target_area = 4;
         return SendXfrHeader(0);
       },
       "v333 1 TESSARY\r\n"},
      {"page header", [] { return SendXfrHeader(1); }, "v333 1 TESSARY PAGE\r\n"},
      {"area name", [] { return SendXfrAreaName(3, "HOME"); },
       "a1A03484F4D45000000000000000000000000000000000000000000B9\r\n"},
      {"icon entry", [&] { return SendXfrIconEntry(5, U8(entry).data()); },
       "I010515000102030405060708090A0B0C0D0E0F101112131412\r\n"},
      {"area-1 record",
       [] {
         // Reads as 00, key length 03, key 01 02 03, data length 02, data 48 49. These bytes add
         // up to 9C, and the complement 63 closes the line.
         const uint8_t key[] = {1, 2, 3};
         return SendXfrDbRecord('m', key, 3, reinterpret_cast<const uint8_t*>("HI"), 2);
       },
       "m000301020302484963\r\n"},
      {"spelling record", [] { return SendXfrDbRecord('P', U8(Text("CAT")).data(), 3, U8(Text("cat")).data(), 3); },
       "P0343415403636174E9\r\n"},
      {"dictionary record, no data", [] { return SendXfrDbRecord('d', U8(Text("A")).data(), 1, nullptr, 0); },
       "d014100BD\r\n"},
      {"icon picture header", [] { return SendXfrNamedHeader(28, U8(Cat(Text("FROG"), Fill(4))).data(), 8); },
       "N091C46524F4700000000AC\r\n"},
      {"named-file block", [] { return SendXfrNamedBlock(258, U8({1, 2, 3}).data(), 3); }, "n050102010203F1\r\n"},
      {"settings", [&] { return SendXfrSettings(1, U8(settings).data()); }, "U8101" + HexOf(settings) + "BD\r\n"},
      {"last key-table block padded with 0",
       [&] { return SendXfrKeyBlock(9, U8(table).data(), 2352); },
       "K09" + HexOf(Bytes(table.begin() + 2295, table.end())) + HexOf(Fill(198)) + "59\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The one-area case sets the target area, and the header cases after it would inherit it
    // without this reset.
    xfr_target_area = 0;
    int result = 0;
    std::string file = Written([&] { result = c.write(); });
    EXPECT_EQ(result, XFR_GOOD);
    EXPECT_EQ(file, c.line);
  }
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(Xfr, LongDataGoesAsChunksClosedByX) {
  // 300 bytes are more than the 128 that one 'm' record carries, so they split into chunks of 128,
  // 128 and 44. The closing 'X' holds the key and no data.
  const Bytes data = Ramp(300, 3);
  const uint8_t key[] = {1, 2};
  std::string file = Written([&] { EXPECT_EQ(SendXfrDbRecord('m', key, 2, U8(data).data(), 300), XFR_GOOD); });
  // A chunk line is the offset as two bytes, the count, then the data. The third one starts at 256
  // with 44 bytes, so it begins x01002C. The checksums are passed in as literals and not computed.
  auto chunk = [&](int offset, int n, const char* sum) {
    return "x" + Hex(offset >> 8) + Hex(offset) + Hex(n) + HexOf(Bytes(data.begin() + offset, data.begin() + offset + n)) +
           sum + "\r\n";
  };
  EXPECT_EQ(file, chunk(0, 128, "3F") + chunk(128, 128, "BF") + chunk(256, 44, "BC") + "X00020102FA\r\n");
}

TEST_F(Xfr, RecordsTheFormatCannotCarryAreReportedAndLeftOut) {
  std::vector<uint8_t> big(XFR_DATA_SIZE);
  // One byte longer than the longest legal key, so the over-long case passes a length that still
  // lies inside this array.
  const uint8_t key[XFR_KEY_SIZE + 1] = {1};
  struct Case {
    const char* name;
    std::function<int()> write;
  } cases[] = {
      {"key longer than the key buffer", [&] { return SendXfrDbRecord('m', key, XFR_KEY_SIZE + 1, big.data(), 1); }},
      {"no key", [&] { return SendXfrDbRecord('m', key, 0, big.data(), 1); }},
      {"data without room for its NUL", [&] { return SendXfrDbRecord('m', key, 1, big.data(), XFR_DATA_SIZE); }},
      {"spelling data over 255", [&] { return SendXfrDbRecord('P', key, 1, big.data(), 256); }},
      {"letter that is no database record", [&] { return SendXfrDbRecord('x', key, 1, big.data(), 1); }},
      {"block past the key table", [&] { return SendXfrKeyBlock(10, big.data(), 2352); }},
      {"icon code past the icon table", [&] { return SendXfrIconEntry(128, big.data()); }},
      {"area 7", [&] { return SendXfrAreaName(7, "X"); }},
      {"block longer than 32", [&] { return SendXfrNamedBlock(0, big.data(), 33); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so the count of 1 below means one report per refused record and not a
    // total.
    spy.Clear();
    int result = 0;
    // A refused record leaves no partial line behind: the file is empty although the writer
    // returns XFR_GOOD.
    EXPECT_EQ(Written([&] { result = c.write(); }), "");
    EXPECT_EQ(result, XFR_GOOD) << "the save goes on";
    EXPECT_EQ(spy.reports().size(), 1u);
  }
  // 'P' data of 129..255 bytes travels whole in one record.
  std::string file = Written([&] { SendXfrDbRecord('P', key, 1, big.data(), 200); });
  // Letter, then two digits each for key length, key, data length, 200 data bytes and checksum,
  // then CR LF: 1 + 408 + 2 = 411. Chunks would make the file longer.
  EXPECT_EQ(file.size(), 1 + 2 * (1 + 1 + 1 + 200 + 1) + 2u);
}

TEST_F(Xfr, ASaveIntoAFullDiskStopsWithDiskFullAndKeepsTheOldFile) {
  root.Write("OUT.XFR", "OLD");
  ASSERT_EQ(OpenXfrFile("OUT.XFR", 1), 1);
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  // dup2 puts /dev/full behind the descriptor number the writer already holds, so its next real
  // write fails with ENOSPC while the code above it notices nothing beforehand.
  ASSERT_GE(::dup2(full, hXfrFile), 0);
  ::close(full);
  const uint8_t key[] = {1};
  std::vector<uint8_t> data(100, 'A');
  int records = 0, result = XFR_GOOD;
  // The bound keeps the loop finite if the error never surfaces. Records succeed as long as they
  // fit the buffer, so the failure appears at the first flush.
  while (result == XFR_GOOD && records < 1000) {
    result = SendXfrDbRecord('m', key, 1, data.data(), 100);
    records++;
  }
  EXPECT_EQ(result, XFR_DISK_FULL);
  // With a one-byte key and 100 data bytes this gives 1 + 210 + 2 = 213 characters a line.
  const int line = 1 + 2 * (1 + 1 + 1 + 1 + 100 + 1) + 2;  // letter, hex fields and checksum, CR LF
  EXPECT_EQ(records, XFR_BUF_SIZE / line + 1) << "the record during which the full buffer went out";
  EXPECT_EQ(xfr_error, XFR_DISK_FULL);
  // The error is kept in xfr_error and returned again by the close, which then gives up the new
  // file: the old one stays and no temporary file is left beside it.
  EXPECT_EQ(CloseXfrFile(), XFR_DISK_FULL);
  EXPECT_EQ(hXfrFile, XFR_NO_FILE);
  EXPECT_EQ(root.Read("OUT.XFR"), "OLD");
  EXPECT_FALSE(root.Exists("OUT.XFR.tmp~"));
}

TEST_F(Xfr, AFailedWriteIsADiskErrorNotSuccess) {
  root.Write("OUT.XFR", "OLD");
  ASSERT_EQ(OpenXfrFile("OUT.XFR", 1), 1);
  int ro = ::open(root.Host("OUT.XFR").c_str(), O_RDONLY);
  ASSERT_GE(ro, 0);
  // The descriptor now refers to a file opened for reading, so write fails with an error other
  // than a full disk. That must come out as XFR_DISK_ERROR and not as XFR_DISK_FULL.
  ASSERT_GE(::dup2(ro, hXfrFile), 0);
  ::close(ro);
  EXPECT_EQ(SendXfrHeader(0), XFR_GOOD) << "still in the buffer";
  EXPECT_EQ(FlushXfrBuffer(), XFR_DISK_ERROR);
  // Nothing needs flushing for this record; the error left by the earlier flush is enough to
  // refuse it.
  EXPECT_EQ(SendXfrAreaName(1, "A"), XFR_DISK_ERROR) << "the next record stops the save";
  EXPECT_EQ(CloseXfrFile(), XFR_DISK_ERROR);
  EXPECT_EQ(root.Read("OUT.XFR"), "OLD");
}

TEST_F(Xfr, ASavedFileReplacesTheTargetOnlyWhenClosed) {
  root.Write("OUT.XFR", "OLD");
  ASSERT_EQ(OpenXfrFile("out.xfr", 1), 1) << "found case-insensitively";
  SendXfrHeader(0);
  EXPECT_EQ(root.Read("OUT.XFR"), "OLD");
  EXPECT_EQ(CloseXfrFile(), 1);
  EXPECT_EQ(root.Read("OUT.XFR"), kDeviceHeader);

  // An error of the transfer keeps the old file too.
  ASSERT_EQ(OpenXfrFile("OUT.XFR", 1), 1);
  SendXfrAreaName(1, "A");
  // Set by hand to stand for a failure elsewhere in the transfer. The close must look at xfr_error
  // and not just at its own writes.
  xfr_error = XFR_TIMEOUT;
  EXPECT_EQ(CloseXfrFile(), XFR_TIMEOUT);
  EXPECT_EQ(root.Read("OUT.XFR"), kDeviceHeader);

  // The next file is a new transfer: the old error does not fail it.
  ASSERT_EQ(OpenXfrFile("OUT.XFR", 1), 1);
  // xfr_error still held XFR_TIMEOUT before the open above, so it is the open that clears it.
  EXPECT_EQ(SendXfrHeader(0), XFR_GOOD);
  EXPECT_EQ(CloseXfrFile(), 1);
  EXPECT_EQ(root.Read("OUT.XFR"), kDeviceHeader);
}

TEST_F(Xfr, HostPathsOutsideTheDataRootOpenBothWays) {
  testenv::TempDataRoot elsewhere;  // becomes the data root; the fixture's root is a plain folder now
  std::string path = root.Host("picked.xfr");
  ASSERT_EQ(OpenXfrHostFile(path, 1), 1);
  SendXfrHeader(1);
  ASSERT_EQ(CloseXfrFile(), 1);
  ASSERT_EQ(OpenXfrHostFile(path, 0), 1);
  // Page mode accepts the header because SendXfrHeader(1) wrote the PAGE word; the same line
  // without it would give XFR_NOT_PAGE.
  xfr_mode = XFR_MODE_PAGE;
  EXPECT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(ReceiveXfrRecord(), END_OF_TX);
  CloseXfrFile();

  EXPECT_EQ(OpenXfrHostFile(root.path(), 0), 0) << "a folder";
  EXPECT_EQ(OpenXfrHostFile(root.path(), 1), 0);
  EXPECT_EQ(OpenXfrHostFile(root.Host("missing.xfr"), 0), 0);
  EXPECT_EQ(OpenXfrFile("..\\escape.xfr", 1), 0) << "device paths stay inside the data root";
  EXPECT_EQ(hXfrFile, XFR_NO_FILE);
}

// ---------------------------------------------------------------------------
// The reader

TEST_F(Xfr, EveryRecordLetterRoundTrips) {
  const Bytes settings = Ramp(128, 5);
  const Bytes table = Ramp(2352, 11);
  const Bytes entry = Ramp(21, 3);
  // The longest data the format takes: one byte of the buffer stays free for the NUL that is
  // checked further down.
  const Bytes long_data = Ramp(XFR_DATA_SIZE - 1, 13);
  // 200 bytes would be split into chunks under 'm', but a 'P' record carries up to 255 in one
  // line.
  const Bytes spell_data = Ramp(200, 17);
  const Bytes picture = Ramp(100, 19);
  const Bytes recording = {'A', 2, 7, 1, 0, 0, 0};
  const Bytes notebook = Cat({1, 1}, Cat(Text("Diary"), Fill(26)));
  std::string file = Written([&] {
    SendXfrHeader(0);
    SendXfrAreaName(2, "Second area name 24 long");
    SendXfrSettings(3, U8(settings).data());
    for (int b = 0; b < XFR_KEYTAB_BLOCKS; b++) SendXfrKeyBlock(b, U8(table).data(), 2352);
    SendXfrIconEntry(127, U8(entry).data());
    // The same letter is sent twice: two bytes travel in one 'm' line, while the long data of the
    // next call leaves as 'x' chunks closed by an 'X'.
    SendXfrDbRecord('m', U8({255, 1, 4}).data(), 3, U8(Text("IR")).data(), 2);
    SendXfrDbRecord('m', U8({253, 64, 9, 0}).data(), 4, U8(long_data).data(), XFR_DATA_SIZE - 1);
    SendXfrDbRecord('P', U8(Text("DOG")).data(), 3, U8(spell_data).data(), 200);
    SendXfrDbRecord('d', U8(Text("tomato")).data(), 6, U8(Text("t@mAtoU")).data(), 7);
    SendXfrNamedHeader(XFR_NAMED_ICON, U8(Cat(Text("FROG"), Fill(4))).data(), 8);
    // Blocks hold up to 32 bytes, so 100 bytes become four blocks of 32, 32, 32 and 4, numbered
    // from 0.
    SendXfrNamedBlocks(U8(picture).data(), 100);
    SendXfrNamedHeader(XFR_NAMED_RECORDING, U8(recording).data(), 7);
    SendXfrNamedHeader(XFR_NAMED_NOTEBOOK, U8(notebook).data(), 33);
    SendXfrNamedHeader(XFR_NAMED_WP_DICT, nullptr, 0);
  });
  Load(file, XFR_MODE_ERASE);
  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(xfr_letter, 'v');
  EXPECT_EQ(xfr_version, 333);
  EXPECT_EQ(xfr_kind, 6);
  EXPECT_EQ(xfr_foreign, 0);

  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(xfr_letter, 'a');
  // For 'a' this field holds the area number and not a length; in the same way it holds the slot
  // for 'U' and the icon code for 'I'.
  EXPECT_EQ(xfr_key_len, 2);
  // The name field is 25 bytes wide, so a name of 24 characters keeps one closing NUL, which
  // counts as data.
  EXPECT_EQ(Data(), "Second area name 24 long" + std::string(1, '\0'));

  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(xfr_letter, 'U');
  EXPECT_EQ(xfr_key_len, 3);
  EXPECT_EQ(Data(), Str(settings));

  std::string keytab;
  for (int b = 0; b < XFR_KEYTAB_BLOCKS; b++) {
    ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
    ASSERT_EQ(xfr_letter, 'K');
    // The block number stays in front of the 255 table bytes, which makes 256. The loop strips it
    // and joins the rest, and the comparison below leaves out the padding of the last block.
    ASSERT_EQ(xfr_data_len, 256);
    ASSERT_EQ(xfr_data[0], b);
    keytab += Data().substr(1);
  }
  EXPECT_EQ(keytab.substr(0, 2352), Str(table));

  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(xfr_letter, 'I');
  EXPECT_EQ(xfr_key_len, 127);
  EXPECT_EQ(Data(), Str(entry));

  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(xfr_letter, 'm');
  EXPECT_EQ(Key(), Str({255, 1, 4}));
  EXPECT_EQ(Data(), "IR") << "no byte appended in a version-333 file";

  // The 8191 bytes make 63 full chunks, 8064 bytes, and one of 127. Each is reported as a good
  // record of its own, and the gathered data is complete once the 'X' has been read.
  for (int i = 0; i < 64; i++) {
    ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
    ASSERT_EQ(xfr_letter, 'x');
  }
  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(xfr_letter, 'X');
  EXPECT_EQ(Key(), Str({253, 64, 9, 0}));
  EXPECT_EQ(Data(), Str(long_data));
  EXPECT_EQ(xfr_data[xfr_data_len], 0);

  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(xfr_letter, 'P');
  EXPECT_EQ(Key(), "DOG");
  EXPECT_EQ(Data(), Str(spell_data));

  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(xfr_letter, 'd');
  EXPECT_EQ(Key(), "tomato");
  EXPECT_EQ(Data(), "t@mAtoU");

  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(xfr_letter, 'N');
  EXPECT_EQ(xfr_named_type, XFR_NAMED_ICON);
  // The name is padded with zeros to eight bytes, so it can be compared as a C string here.
  EXPECT_STREQ(reinterpret_cast<char*>(xfr_key), "FROG");
  xfr_last_block = 0;  // the importer restarts the block numbers
  std::string rebuilt;
  for (int b = 0; b < 4; b++) {
    ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
    ASSERT_EQ(xfr_letter, 'n');
    ASSERT_EQ(xfr_block, b);
    xfr_last_block = xfr_block;
    rebuilt += Data();
  }
  EXPECT_EQ(rebuilt, Str(picture));

  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(xfr_named_type, XFR_NAMED_RECORDING);
  EXPECT_EQ(Key(), Str(recording)) << "a version-333 number is left as it came";

  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(xfr_named_type, XFR_NAMED_NOTEBOOK);
  // The reader splits a notebook header: its first two bytes become the key and the name after
  // them becomes the data.
  EXPECT_EQ(Key(), Str({1, 1}));
  EXPECT_STREQ(reinterpret_cast<char*>(xfr_data), "Diary");

  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(xfr_named_type, XFR_NAMED_WP_DICT);

  EXPECT_EQ(ReceiveXfrRecord(), END_OF_TX);
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(Xfr, TheChecksumDecides) {
  const Bytes fields = {0, 2, 1, 2, 3, 'a', 'b', 'c'};
  // 0 is the control case. 1 and -1 are the nearest wrong sums, and 0x80 changes the top bit
  // alone.
  for (int twist : {0, 1, -1, 0x80}) {
    SCOPED_TRACE(twist);
    Load(Rec('m', fields, twist));
    EXPECT_EQ(ReceiveXfrRecord(), twist ? XFR_BAD : XFR_GOOD);
    CloseXfrFile();
  }
}

TEST_F(Xfr, GarbledAndCutFilesGiveBadRecordsOrAnError) {
  const std::string good = Rec('m', {0, 1, 0xAB, 1, 0xCD});
  std::string lower = good;
  // The value is unchanged, so the checksum would still match if lower-case digits were taken; the
  // record must be refused for its digits.
  lower.replace(lower.find("AB"), 2, "ab");
  std::string alien = good;
  alien[1] = 'O';  // read as the digit 0 it stands for, the checksum still holds
  std::string no_end = good.substr(0, good.size() - 2);
  struct Case {
    const char* name;
    std::string file;
    // 1 is a good record and 0 a bad one; the last entry is the negative result that ends the
    // list. A file that ends between records gives END_OF_TX even without an end line, while one
    // that ends inside a record gives XFR_CUT_SHORT.
    std::vector<int> results;
  } cases[] = {
      {"empty file", "", {END_OF_TX}},
      {"only line ends and bytes that start no record", "\r\n\r\n!#0123 zz\r\n", {END_OF_TX}},
      {"wrong checksum", Rec('m', {0, 1, 0xAB, 1, 0xCD}, 1) + kGood, {0, 1, END_OF_TX}},
      {"lower-case hex", lower + kGood, {0, 1, END_OF_TX}},
      {"a character that is no hex digit", alien + kGood, {0, 1, END_OF_TX}},
      {"odd number of digits", "m00010\r\n" + kGood, {0, 1, END_OF_TX}},
      {"line cut short", "m0001AB\r\n" + kGood, {0, 1, END_OF_TX}},
      {"no line end: the next record still counts", no_end + kGood, {0, 1, END_OF_TX}},
      {"a byte between the checksum and the line end", no_end + " \r\n" + kGood, {0, 1, END_OF_TX}},
      {"file ends inside the fields", good.substr(0, 7), {XFR_CUT_SHORT}},
      {"file ends before the line end", kGood + no_end, {1, XFR_CUT_SHORT}},
      {"file ends after a CR", no_end + "\r", {1, END_OF_TX}},
      {"file ends inside the header line", "v333 6 TESS", {XFR_CUT_SHORT}},
      {"file ends after e", kGood + "e", {1, XFR_CUT_SHORT}},
      {"e not followed by nd", "eq" + kGood, {0, 1, END_OF_TX}},
      {"end ends the stream", kGood + "end" + kGood, {1, END_OF_TX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.file);
    std::vector<int> results = Results();
    EXPECT_EQ(results, c.results);
    if (results.back() == XFR_CUT_SHORT) {
      // Being cut short is also stored as the error of the transfer, unlike a bad record, after
      // which reading goes on.
      EXPECT_EQ(xfr_error, XFR_CUT_SHORT);
    }
    CloseXfrFile();
  }
}

// A file passed through other tools may end its lines in LF or CR alone, mix
// them, or hold blank lines and bytes that start no record between its
// records: every record reads as it was written. The file is long enough that
// the read buffer is refilled inside line ends, and one CR lies exactly at
// the end of a read block, its LF or the next letter at the start of the next.
TEST_F(Xfr, EveryLineEndReadsTheSameRecords) {
  std::vector<std::string> lines = {"v333 6 TESSARY"};
  auto add = [&](char letter, const Bytes& fields) {
    std::string r = Rec(letter, fields);
    // Rec closes each line with CR LF; the two characters are cut off so that every style below
    // can add its own ending.
    lines.push_back(r.substr(0, r.size() - 2));
  };
  add('a', Cat({26, 1}, Cat(Text("Home"), Fill(21))));
  add('U', Cat({129, 0}, Ramp(128, 3)));
  for (int b = 0; b < XFR_KEYTAB_BLOCKS; b++) add('K', Cat({b}, Ramp(255, b + 1)));
  for (int i = 0; i < 900; i++) {
    // The two key bytes differ for each i and are never 0. For i = 130 the key is 11, 2 and the
    // data is one byte. Data lengths run from 0 to 128, covering the empty record and the longest
    // unchunked one.
    const Bytes key = {1 + i % 120, 1 + i / 120};
    add('m', Cat(Cat({0, 2}, key), Cat({i % 129}, Ramp(i % 129, i))));
  }
  add('P', Cat({3, 'C', 'A', 'T'}, Cat({3}, Text("cat"))));
  add('N', Cat({9, XFR_NAMED_ICON}, Cat(Text("FROG"), Fill(4))));
  add('n', Cat({34, 0, 0}, Ramp(32, 5)));
  lines.push_back("end");

  // The last CR of the first read block moved onto its end by blanks before
  // the record after the header.
  auto cr_on_block_end = [&](const std::string& file) {
    // rfind gives the last CR at or before the final byte of the first block, and the blanks
    // inserted ahead of it push it onto that byte: a CR 10 bytes short gets 10 blanks. The header
    // has no lower-case 'a', so find stops at the area record's letter. Blanks start no record and
    // are skipped.
    size_t cr = file.rfind('\r', XFR_BUF_SIZE - 1), at = file.find('a');
    return file.substr(0, at) + std::string(XFR_BUF_SIZE - 1 - cr, ' ') + file.substr(at);
  };
  auto joined = [&](const std::function<std::string(size_t)>& end_of) {
    std::string file;
    for (size_t i = 0; i < lines.size(); i++) file += lines[i] + end_of(i);
    return file;
  };
  const char* const kMixed[] = {"\r\n", "\n", "\r", "\n\r"};
  struct Style {
    const char* name;
    std::string file;
  } styles[] = {
      {"CR LF", joined([](size_t) { return "\r\n"; })},
      {"LF", joined([](size_t) { return "\n"; })},
      {"CR", joined([](size_t) { return "\r"; })},
      {"CR with a CR on the block end", cr_on_block_end(joined([](size_t) { return "\r"; }))},
      {"CR LF with its CR on the block end", cr_on_block_end(joined([](size_t) { return "\r\n"; }))},
      {"mixed", joined([&](size_t i) { return kMixed[i % 4]; })},
      {"blank lines", joined([](size_t i) { return i % 2 ? "\r\n\r\n" : "\n\n\n"; })},
      {"bytes that start no record", joined([](size_t i) { return i % 3 ? "\r\n  #;0123 zz!\t~\r\n" : "\n*"; })},
  };
  std::vector<std::string> want;
  for (const Style& st : styles) {
    SCOPED_TRACE(st.name);
    // More than two blocks, so the buffer is refilled at least twice whatever the style adds to
    // the file.
    ASSERT_GT(st.file.size(), 2u * XFR_BUF_SIZE);
    // The check goes by the words "block end" in the style's name; a renamed style would silently
    // lose it.
    if (std::strstr(st.name, "block end")) {
      ASSERT_EQ(st.file[XFR_BUF_SIZE - 1], '\r');
    }
    Load(st.file);
    std::vector<std::string> got;
    for (;;) {
      int r = ReceiveXfrRecord();
      if (r < 0) {
        EXPECT_EQ(r, END_OF_TX);
        // Each of these files closes with an end line, and this flag must be set once that line
        // has been read.
        EXPECT_EQ(xfr_end_read, 1);
        break;
      }
      ASSERT_EQ(r, XFR_GOOD) << "record " << got.size();
      // The key's bytes where it holds bytes; else the number in its place.
      const bool keyed = std::strchr("mPdN", xfr_letter) != nullptr;
      got.push_back(std::string(1, static_cast<char>(xfr_letter)) + (keyed ? Key() : std::to_string(xfr_key_len)) +
                    "|" + Data());
    }
    CloseXfrFile();
    EXPECT_EQ(got.size(), lines.size() - 1) << "every record but the end line";
    // The first style, plain CR LF, provides the reference list; each later style has to give the
    // same one.
    if (want.empty())
      want = got;
    else
      EXPECT_EQ(got, want);
  }
  EXPECT_TRUE(spy.reports().empty());
}

// Long fields are decoded many digits at a time: every byte value comes
// through, and a character that is no digit makes the record bad wherever it
// stands in the field.
TEST_F(Xfr, EveryDigitOfALongFieldIsChecked) {
  Bytes data;
  // 37 is odd, so the 255 bytes are all different (11, 48, 85 and so on). 255 is also the largest
  // count that fits the one-byte length.
  for (int b = 0; b < 255; b++) data.push_back(static_cast<uint8_t>(b * 37 + 11));
  const std::string line = Rec('P', Cat({2, 1, 2, 255}, data));
  Load(line);
  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(Data(), Str(data));
  CloseXfrFile();
  // The neighbours of the digit ranges: '/' and ':' around 0 to 9, '@' and 'G' around A to F. Then
  // come lower-case letters, a blank and two bytes with the top bit set; C6 is 'F' with that bit
  // added, which would slip through a test that drops it.
  const char kNotDigits[] = {'/', ':', '@', 'G', 'a', 'f', ' ', '\x80', '\xC6'};
  // The data starts after nine characters and has 510 digits.
  const size_t first = std::string("P020102FF").size(), digits = 2 * data.size();
  for (size_t at = 0; at < digits; at++) {
    for (size_t k = 0; k < sizeof kNotDigits; k++) {
      // The first 32 positions are tried with all nine characters, the rest with one each in
      // rotation: 288 + 478 = 766 loads instead of 4590.
      if (at >= 32 && k != at % sizeof kNotDigits) continue;  // every character in the first lanes
      std::string bad = line;
      bad[first + at] = kNotDigits[k];
      SCOPED_TRACE(testing::Message() << "digit " << at << " is " << static_cast<int>(kNotDigits[k]));
      Load(bad + kGood);
      EXPECT_EQ(Results(), (std::vector<int>{XFR_BAD, XFR_GOOD, END_OF_TX}));
      CloseXfrFile();
    }
  }
}

TEST_F(Xfr, FieldsThatDoNotFitTheirBuffersMakeTheRecordBad) {
  // Each line carries a right checksum: its lengths alone refuse it, and the
  // record after it is read as usual.
  struct Case {
    const char* name;
    std::string header;
    // Each line breaks one limit. A chunk at 1FA4 is at offset 8100, and its 100 bytes would reach
    // 8200 in a buffer of 8192. A recording holds at most five codes, so an old one that already
    // has five cannot take the extra code that splitting its number needs.
    std::string line;
  } cases[] = {
      {"key longer than 64", kDeviceHeader, Rec('m', Cat(Cat({0, 65}, Fill(65, 1)), {1, 'A'}))},
      {"key of 255", kDeviceHeader, Rec('P', Cat(Cat({255}, Fill(255, 'a')), {0}))},
      {"empty key", kDeviceHeader, Rec('d', {0, 1, 'A'})},
      {"chunk past the data buffer", kDeviceHeader, Rec('x', Cat({0x1F, 0xA4, 100}, Fill(100)))},
      {"chunk at offset 65535", kDeviceHeader, Rec('x', {0xFF, 0xFF, 1, 9})},
      {"closing record with an empty key", kDeviceHeader, Rec('X', {0, 0})},
      {"icon code 128", kDeviceHeader, Rec('I', Cat({1, 128, 21}, Fill(21)))},
      {"icon entry of 20 bytes", kDeviceHeader, Rec('I', Cat({1, 5, 20}, Fill(20)))},
      {"icon entry announcing 30 bytes", kDeviceHeader, Rec('I', Cat({1, 5, 30}, Fill(30)))},
      {"area 0", kDeviceHeader, Rec('a', Cat({26, 0}, Fill(25)))},
      {"area 7", kDeviceHeader, Rec('a', Cat({26, 7}, Fill(25)))},
      {"area record of count 0", kDeviceHeader, Rec('a', {0, 1})},
      {"area name of 26 bytes", kDeviceHeader, Rec('a', Cat({27, 1}, Fill(26, 'n')))},
      {"settings slot 4", kDeviceHeader, Rec('U', Cat({129, 4}, Fill(128)))},
      {"settings of 127 bytes", kDeviceHeader, Rec('U', Cat({128, 0}, Fill(127)))},
      {"key-table block 10", kDeviceHeader, Rec('K', Cat({10}, Fill(255)))},
      {"lower-case key-table block 200", kDeviceHeader, Rec('k', Cat({200}, Fill(255)))},
      {"named file without a type", kDeviceHeader, Rec('N', {0})},
      {"icon name of 4 bytes", kDeviceHeader, Rec('N', Cat({5, 28}, Text("FROG")))},
      {"dictionary header with bytes", kDeviceHeader, Rec('N', {3, 171, 1, 2})},
      {"old page name of 99 bytes", kDeviceHeader, Rec('N', Cat({101, 238, 7}, Fill(99, 'p')))},
      {"old activity header of 99 bytes", kDeviceHeader, Rec('N', Cat({100, 170}, Fill(99)))},
      {"notebook header of 1 byte", kDeviceHeader, Rec('N', {2, 176, 1})},
      {"recording of no codes", kDeviceHeader, Rec('N', {8, 221, 'M', 0, 1, 0, 0, 0, 0})},
      {"recording of 6 codes", kDeviceHeader, Rec('N', {8, 221, 'M', 6, 1, 2, 3, 4, 5})},
      {"old recording whose number needs a sixth code", "", Rec('N', {8, 221, 'A', 5, 1, 2, 3, 4, 5})},
      {"block of L 1", kDeviceHeader, Rec('n', {1, 0})},
      {"block announcing 40 bytes", kDeviceHeader, Rec('n', Cat({42, 0, 0}, Fill(40)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.header + c.line + kGood);
    std::vector<int> expect = {0, 1, END_OF_TX};
    // With a header in front, the list starts with one more good record. The case without a header
    // keeps version 0, which the rule for old recordings depends on.
    if (!c.header.empty()) expect.insert(expect.begin(), 1);
    EXPECT_EQ(Results(), expect);
    // The last key read is that of kGood, so the refused line was consumed to its end and left
    // nothing in the key buffer.
    EXPECT_EQ(Key(), "Z") << "the record after it is whole";
    CloseXfrFile();
  }
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(Xfr, HeaderLinesAreCheckedInOrder) {
  struct Case {
    const char* line;
    int mode, target;
    // The cases fix the order of the checks. A malformed line or a kind outside the range is a bad
    // record first, then comes the device name, then the version, and the whole-device check last:
    // version 340 with kind 6 and target 2 gives XFR_NEWER_VERSION. The foreign flag starts at 1
    // and is cleared by the device's own name, even if a later check refuses the file.
    int result, foreign;
  } cases[] = {
      {"v333 1 TESSARY", XFR_MODE_MERGE, 2, 1, 0},
      {"v333 6 TESSARY", XFR_MODE_ERASE, 0, 1, 0},
      {"v333 6 TESSARY", XFR_MODE_ERASE, 2, XFR_WHOLE_DEVICE, 0},
      {"v333 1 MIRELOCK", XFR_MODE_ERASE, 2, 1, 1},
      {"v339 1 TESSARY", XFR_MODE_ERASE, 0, 1, 0},
      {"v340 1 TESSARY", XFR_MODE_ERASE, 0, XFR_NEWER_VERSION, 0},
      {"v340 6 TESSARY", XFR_MODE_ERASE, 2, XFR_NEWER_VERSION, 0},
      {"v333 1 OTHERDEVICE", XFR_MODE_ERASE, 0, XFR_NOT_COMPATIBLE, 1},
      {"v333 1", XFR_MODE_ERASE, 0, XFR_NOT_COMPATIBLE, 1},
      {"v340 1 OTHERDEVICE", XFR_MODE_ERASE, 0, XFR_NOT_COMPATIBLE, 1},
      {"v333 0 TESSARY", XFR_MODE_ERASE, 0, 0, 1},
      {"v333 7 OTHERDEVICE", XFR_MODE_ERASE, 0, 0, 1},
      {"v333 1 TESSARY", XFR_MODE_PAGE, 2, XFR_NOT_PAGE, 0},
      {"v333 1 TESSARY PAGE", XFR_MODE_PAGE, 2, 1, 0},
      {"v333 1 MIRELOCK PAGE", XFR_MODE_PAGE, 2, 1, 1},
      {"v333 1 MIRELOCK", XFR_MODE_PAGE, 2, XFR_NOT_PAGE, 1},
      {"v3x3 1 TESSARY", XFR_MODE_ERASE, 0, 0, 1},
      {"v33", XFR_MODE_ERASE, 0, 0, 1},
      {"V330", XFR_MODE_ERASE, 0, 1, 1},
      {"V330", XFR_MODE_MERGE, 3, XFR_WHOLE_DEVICE, 1},
      {"V3", XFR_MODE_ERASE, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Load(std::string(c.line) + "\r\n" + kGood, c.mode);
    // Set after Load because the check compares the header's kind with the area chosen for this
    // load.
    xfr_target_area = c.target;
    EXPECT_EQ(ReceiveXfrRecord(), c.result);
    EXPECT_EQ(xfr_foreign, c.foreign);
    // A negative result ends the transfer, so the next record is read just for headers that were
    // good or merely bad.
    if (c.result >= 0) {
      EXPECT_EQ(ReceiveXfrRecord(), XFR_GOOD) << "the line after the header is intact";
    }
    CloseXfrFile();
  }
  Load("v339 1 TESSARY\r\n");
  ReceiveXfrRecord();
  EXPECT_EQ(xfr_version, 339);
  EXPECT_EQ(xfr_kind, 1);
}

TEST_F(Xfr, CapitalEndEndsOnlyFilesBeforeVersion300) {
  struct Case {
    const char* name;
    std::string header;
    // The mode matters as well as the version: in an icon-only load, END does not stop a file that
    // has no header.
    int mode;
    std::vector<int> results;
  } cases[] = {
      // 'E' is no record and 'N' takes "D" and the line end as a bad record.
      {"version 333", kDeviceHeader, XFR_MODE_ERASE, {1, 0, 1, END_OF_TX}},
      {"no header", "", XFR_MODE_ERASE, {END_OF_TX}},
      {"no header, icon-only load", "", XFR_MODE_ICONS, {0, 1, END_OF_TX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.header + "END\r\n" + kGood, c.mode);
    EXPECT_EQ(Results(), c.results);
    CloseXfrFile();
  }
}

TEST_F(Xfr, OlderVersionsKeepTheirRecords) {
  // Before version 300 'A', 'B' and 'D' are records.
  Load(Rec('A', Cat({5, 3}, Text("Home"))) + Rec('B', {2, 7, 8}) + Rec('D', {1, 'w', 1, 'p'}));
  EXPECT_EQ(Results(), (std::vector<int>{1, 1, 1, END_OF_TX}));
  EXPECT_EQ(xfr_letter, 'D');
  EXPECT_EQ(Key(), "w");
  CloseXfrFile();
  Load(kDeviceHeader + Rec('A', Cat({5, 3}, Text("Home"))));
  // The digits of the skipped line are passed over too. They contain D, E and F, none of which
  // starts a record in this version.
  EXPECT_EQ(Results(), (std::vector<int>{1, END_OF_TX})) << "from version 300 on 'A' is skipped";
  CloseXfrFile();

  // Before version 330 an infrared record's leading byte is appended to its data.
  const Bytes ir = {7, 2, 255, 1, 2, 'A', 'B'};
  Load(Rec('m', ir));
  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  // The leading 07 comes after the two data bytes. The key's first byte is 255, which marks the
  // record as infrared.
  EXPECT_EQ(Data(), "AB\x07");
  CloseXfrFile();
  Load("v330 6 TESSARY\r\n" + Rec('m', ir));
  ReceiveXfrRecord();
  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(Data(), "AB");
  CloseXfrFile();
  // ... and to the data that the chunks of an 'X' gathered.
  Load(Rec('x', Cat({0, 0, 3}, Text("abc"))) + Rec('X', {9, 2, 255, 4}));
  EXPECT_EQ(Results(), (std::vector<int>{1, 1, END_OF_TX}));
  // The leading byte of the closing 'X' is appended, since the chunks carry no such byte; 09
  // follows the three gathered bytes.
  EXPECT_EQ(Data(), "abc\x09");
  CloseXfrFile();

  // Before version 330 an activity or page recording holds its whole number in
  // the first code; it is split over two six-bit codes.
  Load(Rec('N', {8, 221, 'A', 2, 200, 9, 0, 0, 0}) + Rec('N', {8, 221, 'M', 2, 200, 9, 0, 0, 0}));
  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  // 200 is 3 * 64 + 8, so it becomes the codes 8 and 3 and the count goes from 2 to 3. The later
  // codes move up one place and the key keeps its seven bytes.
  EXPECT_EQ(Key(), Str({'A', 3, 200 & 63, 200 >> 6, 9, 0, 0}));
  ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
  EXPECT_EQ(Key(), Str({'M', 2, 200, 9, 0, 0, 0})) << "icon-sequence recordings are left alone";
}

TEST_F(Xfr, ChunksCountOnlyAsAnUnbrokenRunBeforeTheirX) {
  // The offset is sent high byte first; twist spoils the checksum of a single chunk without
  // touching its length or position.
  auto x = [](int offset, const std::string& bytes, int twist = 0) {
    return Rec('x', Cat({offset >> 8, offset & 255, static_cast<int>(bytes.size())}, Text(bytes)), twist);
  };
  const std::string a(128, 'a'), b(128, 'b'), c(44, 'c');
  const std::string close = Rec('X', {0, 2, 1, 2});
  struct Case {
    const char* name;
    std::string file;
    std::vector<int> results;
    // 0 marks the cases whose 'X' is refused. The rules behind them: a run starts at offset 0,
    // each chunk begins where the run ends, and the last one may be repeated. A bad chunk must be
    // sent again before the 'X', and any other record breaks the run.
    int data_len;  // of a good 'X'
  } cases[] = {
      {"three chunks", x(0, a) + x(128, b) + x(256, c) + close, {1, 1, 1, 1, END_OF_TX}, 300},
      {"a bad chunk sent again", x(0, a) + x(128, b, 1) + x(128, b) + x(256, c) + close, {1, 0, 1, 1, 1, END_OF_TX}, 300},
      {"the last chunk twice", x(0, a) + x(128, b) + x(128, b) + close, {1, 1, 1, 1, END_OF_TX}, 256},
      {"a chunk missing", x(0, a) + x(256, c) + close, {1, 1, 0, END_OF_TX}, 0},
      {"the last chunk bad", x(0, a) + x(128, b) + x(256, c, 1) + close, {1, 1, 0, 0, END_OF_TX}, 0},
      {"no chunk from offset 0", x(128, b) + close, {1, 0, END_OF_TX}, 0},
      {"another record between", x(0, a) + kGood + close, {1, 1, 0, END_OF_TX}, 0},
      {"no chunks", close, {0, END_OF_TX}, 0},
      {"the run ends with its X", x(0, a) + close + close, {1, 1, 0, END_OF_TX}, 128},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Load(kDeviceHeader + k.file);
    ASSERT_EQ(ReceiveXfrRecord(), XFR_GOOD);
    std::vector<int> results;
    std::string gathered;
    for (int r = 0; r >= 0;) {
      r = ReceiveXfrRecord();
      results.push_back(r);
      // Copied at once because the data buffer is shared by the records that follow.
      if (r == XFR_GOOD && xfr_letter == 'X') gathered = Data();
    }
    EXPECT_EQ(results, k.results);
    EXPECT_EQ(static_cast<int>(gathered.size()), k.data_len);
    if (k.data_len) {
      // All runs are made from the same three pieces, so what was gathered has to be a prefix of
      // them; a repeated chunk must not appear twice.
      EXPECT_EQ(gathered, (a + b + c).substr(0, k.data_len));
    }
    CloseXfrFile();
  }
}

TEST_F(Xfr, NamedFileBlocksMustComeInOrder) {
  auto n = [](int block) { return Rec('n', Cat({3, block >> 8, block & 255}, {block})); };
  const std::string header = kDeviceHeader + Rec('N', Cat({9, 28}, Cat(Text("FROG"), Fill(4))));
  Load(header + n(0) + n(0) + n(1) + n(2));
  EXPECT_EQ(Results(), (std::vector<int>{1, 1, 1, 1, 1, 1, END_OF_TX})) << "a repeat is accepted";
  CloseXfrFile();
  Load(header + n(0) + n(2) + n(1));
  // Block 2 after block 0 is refused and leaves xfr_last_block at 0, so block 1 is still the
  // expected one and is accepted.
  EXPECT_EQ(Results(), (std::vector<int>{1, 1, 1, 0, 1, END_OF_TX}));
}

TEST_F(Xfr, ANotebookCopyDropsHeadersAndNulBytes) {
  doing_xfr = XFR_NOTEBOOK_COPY;
  Load(kDeviceHeader + Rec('N', Cat({34, 176}, Fill(33, 'q'))) + Rec('n', {5, 'h', 0, 'i', 0, '!'}));
  EXPECT_EQ(Results(), (std::vector<int>{1, 1, 1, END_OF_TX}));
  // In this mode the five bytes after the count are all text: the two that would be a block number
  // are kept as data. Dropping the zeros from h 0 i 0 ! leaves three characters, and nothing of
  // the header's q bytes remains.
  EXPECT_EQ(Data(), "hi!");
}

TEST_F(Xfr, ReadingNeedsTheBuffers) {
  Load(kGood);
  // The file is open and holds a good record, so the missing buffers are the sole reason for the
  // error.
  FreeXfrBuffers();
  EXPECT_EQ(ReceiveXfrRecord(), XFR_DISK_ERROR);
  EXPECT_EQ(spy.reports().size(), 1u);
  // Allocated again so that the sizes can be checked and TearDown has buffers to free.
  ASSERT_EQ(AllocXfrBuffers(), 1);
  EXPECT_EQ(BufBlockSize(xfr_key), 64);
  EXPECT_EQ(BufBlockSize(xfr_data), 8192);
}

// ---------------------------------------------------------------------------
// Structured data

TEST_F(Xfr, StructuredDataPacksAndSplits) {
  const uint8_t extra[2] = {9, 1};
  XfrItem item;
  item.recorded = 1;
  item.colour = 17;
  item.label = "Label";
  item.label_len = 5;
  item.picture = "PIC";
  item.picture_len = 3;
  item.extra = extra;
  item.extra_len = 2;
  item.message = "hello there";
  item.message_len = 11;
  uint8_t out[64];
  int n = PackXfrItem(item, 1, out, sizeof out);
  ASSERT_EQ(n, 1 + 6 + 4 + 3 + 11);
  // The first byte packs the recorded flag into bit 0 and the colour above it: 17 * 2 + 1 = 35,
  // hex 23. Label, picture and extra data each carry a length byte; the message has none and runs
  // to the end.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n),
            std::string("\x23\x05Label\x03PIC\x02\x09\x01hello there", n));
  XfrItem back;
  ASSERT_EQ(UnpackXfrItem(out, n, 1, &back), 1);
  EXPECT_EQ(back.recorded, 1);
  EXPECT_EQ(back.colour, 17);
  EXPECT_EQ(std::string(back.label, back.label_len), "Label");
  EXPECT_EQ(std::string(back.picture, back.picture_len), "PIC");
  EXPECT_EQ(back.extra_len, 2);
  EXPECT_EQ(back.extra[0], 9);
  EXPECT_EQ(std::string(back.message, back.message_len), "hello there");

  n = PackXfrItem(item, 0, out, sizeof out);
  // Without extra data its length byte is left out as well, so packing and splitting must be given
  // the same flag, or the message would start at the wrong place.
  ASSERT_EQ(n, 1 + 6 + 4 + 11) << "without extra data";
  ASSERT_EQ(UnpackXfrItem(out, n, 0, &back), 1);
  EXPECT_EQ(std::string(back.message, back.message_len), "hello there");
  // The full item takes 25 bytes.
  EXPECT_EQ(PackXfrItem(item, 1, out, 20), -1) << "does not fit";

  // Every length must stay inside the data.
  const std::string cut[] = {"", std::string("\x00", 1), std::string("\x00\x05Lab", 5),
                             std::string("\x00\x00\x09", 3), std::string("\x00\x00\x00", 3)};
  // In order: no flag byte, no label length, a label of 5 with three bytes left, a picture of 9
  // with none left, and no length byte for the extra data that the flag announces.
  for (const std::string& d : cut) {
    SCOPED_TRACE(d.size());
    EXPECT_EQ(UnpackXfrItem(reinterpret_cast<const uint8_t*>(d.data()), static_cast<int>(d.size()), 1, &back), 0);
  }
}

// ---------------------------------------------------------------------------
// The handshake over the cable

TEST_F(Xfr, TheWriterRetriesAsTheRepliesSay) {
  const Bytes nak = {XFR_NAK}, ack = {XFR_ACK}, none = {};
  std::vector<Bytes> twenty_naks(20, nak), nineteen_naks(19, nak);
  // The twentieth try is the last one allowed: an ACK to it still succeeds, while a twentieth
  // refusal gives XFR_BAD.
  nineteen_naks.push_back(ack);
  struct Case {
    const char* name;
    std::vector<Bytes> answers;
    // Time-outs and refusals are counted apart. With none, NAK, none, NAK, none the line goes out
    // five times and the third time-out ends it. An ENQ or '?' causes no repeat, so those cases
    // send once.
    int result, sends;
  } cases[] = {
      {"acknowledged", {ack}, XFR_GOOD, 1},
      {"refused, then acknowledged", {nak, ack}, XFR_GOOD, 2},
      {"another byte counts as a refusal", {{'x'}, ack}, XFR_GOOD, 2},
      {"ENQ asks for time", {{XFR_ENQ, XFR_ACK}}, XFR_GOOD, 1},
      {"two time-outs, then acknowledged", {none, none, ack}, XFR_GOOD, 3},
      {"three time-outs", {none, none, none}, XFR_TIMEOUT, 3},
      {"refusals do not reset the time-outs", {none, nak, none, nak, none}, XFR_TIMEOUT, 5},
      {"the peer aborts", {{'?'}}, XFR_ABORTED, 1},
      {"19 refusals, then acknowledged", nineteen_naks, XFR_GOOD, 20},
      {"20 refusals", twenty_naks, XFR_BAD, 20},
  };
  const uint8_t key[] = {'K'};
  const std::string line = Rec('P', {1, 'K', 1, 'v'});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    UsePeer(peer);
    // One answer per sent line; a try beyond the script finds an empty inbox and counts as a
    // time-out.
    peer.answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(SendXfrDbRecord('P', key, 1, reinterpret_cast<const uint8_t*>("v"), 1), c.result);
    std::string expect;
    for (int i = 0; i < c.sends; i++) expect += line;
    EXPECT_EQ(peer.received, expect);
  }

  // The header line is sent and answered the same way.
  Peer peer;
  UsePeer(peer);
  peer.answers = {nak, ack};
  EXPECT_EQ(SendXfrHeader(0), XFR_GOOD);
  EXPECT_EQ(peer.received, kDeviceHeader + kDeviceHeader);
}

TEST_F(Xfr, BytesReceivedBeforeARecordAreNoReplyToIt) {
  Peer peer;
  UsePeer(peer);
  peer.inbox = {XFR_ACK, XFR_ACK, XFR_ACK};
  // If the three waiting ACKs were taken as replies, the record would succeed at the first try.
  // They are discarded, and three unanswered sends end in a time-out.
  EXPECT_EQ(SendXfrAreaName(1, "A"), XFR_TIMEOUT);
  EXPECT_EQ(peer.lines, 3);
}

TEST_F(Xfr, OverIrdaTheRecordsGoToTheIrdaLink) {
  Peer cable, irda;
  UsePeer(cable);
  iXfrSource = XFR_IRDA;
  xfr_irda = &irda;
  // Records leave by the IrDA link, but the writer still reads the replies from xfr_cable. The
  // IrDA peer therefore has to put its answer into the cable's inbox.
  irda.reply_to = &cable;
  irda.answers = {{XFR_ACK}};
  EXPECT_EQ(SendXfrHeader(1), XFR_GOOD);
  EXPECT_EQ(irda.received, "v333 1 TESSARY PAGE\r\n");
  EXPECT_EQ(cable.received, "");
}

TEST_F(Xfr, TheReaderOverTheCable) {
  const std::string good = Rec('m', {0, 1, 5, 1, 'q'});
  std::string enq = good;
  // Position 4 lies between the two digits of the key length, so the ENQ has to be dropped in the
  // middle of a hex pair.
  enq.insert(4, 1, static_cast<char>(XFR_ENQ));
  std::string cut = good;
  // The break spoils the first line, and the digits left after it start no record, so the complete
  // copy behind it is read as usual.
  cut.insert(4, "\r\n");
  std::string aborted = good.substr(0, 6) + "?";
  struct Case {
    const char* name;
    std::string bytes;
    // The lists that end in XFR_TIMEOUT do so because the inbox has run empty; over the cable
    // there is no end of file to report.
    std::vector<int> results;
  } cases[] = {
      {"a good record", good, {1, XFR_TIMEOUT}},
      {"ENQ inside a record is passed over", enq, {1, XFR_TIMEOUT}},
      {"a line break inside a hex pair", cut + good, {0, 1, XFR_TIMEOUT}},
      {"the peer aborts", aborted, {XFR_ABORTED}},
      {"the sender stops in a record", good.substr(0, 6), {XFR_TIMEOUT}},
      {"end", good + "end", {1, END_OF_TX}},
      {"no line end: the next record still counts", good.substr(0, good.size() - 2) + good, {0, 1, XFR_TIMEOUT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    UsePeer(peer);
    // Drops whatever the reader still holds from the previous case, which may have stopped in the
    // middle of a record.
    ResetXfrReader();
    peer.Send(c.bytes);
    EXPECT_EQ(Results(), c.results);
  }
}

TEST_F(Xfr, HandshakeBytesGoOnlyOverTheCable) {
  Peer peer;
  UsePeer(peer);
  SendXfrControl(XFR_ACK);
  SendXfrControl(XFR_NAK);
  SendXfrControl(XFR_ENQ);
  SendXfrEnd();
  // The bytes are ACK 06, NAK 0F and ENQ 05. The literal is split because the 'e' of "end" is a
  // hex digit and would be taken into the \x05 escape. On the cable the end mark carries no line
  // end.
  EXPECT_EQ(peer.received, "\x06\x0F\x05""end");

  std::string file = Written([] {
    SendXfrControl(XFR_ENQ);
    SendXfrEnd();
  });
  EXPECT_EQ(file, "end\r\n") << "a file carries no handshake, only its end line";
}

}  // namespace
