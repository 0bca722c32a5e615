// Transfer files written as the format defines them, independently of the
// device's writer: records, structured data, named files in blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace xfrfile {

using Bytes = std::vector<uint8_t>;

inline std::string Hex(int b) {
  char s[3];
  std::snprintf(s, sizeof s, "%02X", b & 255);
  return s;
}

inline Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Padded(const std::string& s, size_t n) {
  Bytes b = Text(s);
  b.resize(n, 0);
  return b;
}

// A record line: the letter, the fields in hex, the checksum (twist spoils it).
inline std::string Rec(char letter, const Bytes& fields, int twist = 0) {
  int sum = 0;
  std::string line(1, letter);
  for (uint8_t b : fields) {
    sum += b;
    line += Hex(b);
  }
  return line + Hex(~sum + twist) + "\r\n";
}

inline const std::string kAreaHeader = "v333 1 TESSARY\r\n";
inline const std::string kDeviceHeader = "v333 6 TESSARY\r\n";
inline const std::string kPageHeader = "v333 1 TESSARY PAGE\r\n";
inline const std::string kEnd = "end\r\n";  // the end line of a whole file

// Structured data: flags, label, picture, [extra], message.
inline Bytes Item(const std::string& message, const std::string& label = "", const std::string& picture = "",
                  int colour = 0, int recorded = 0, const Bytes* extra = nullptr) {
  Bytes d = {static_cast<uint8_t>(colour << 1 | recorded), static_cast<uint8_t>(label.size())};
  d = Cat(d, Text(label));
  d.push_back(static_cast<uint8_t>(picture.size()));
  d = Cat(d, Text(picture));
  if (extra) {
    d.push_back(static_cast<uint8_t>(extra->size()));
    d = Cat(d, *extra);
  }
  return Cat(d, Text(message));
}

inline std::string M(const Bytes& key, const Bytes& data) {
  return Rec('m', Cat(Cat({0, static_cast<uint8_t>(key.size())}, key), Cat({static_cast<uint8_t>(data.size())}, data)));
}
inline std::string AreaName(int area, const std::string& name) {
  return Rec('a', Cat({26, static_cast<uint8_t>(area)}, Padded(name, 25)));
}
inline std::string Named(int type, const Bytes& bytes) {
  return Rec('N', Cat({static_cast<uint8_t>(bytes.size() + 1), static_cast<uint8_t>(type)}, bytes));
}
inline std::string Block(int block, const Bytes& bytes) {
  return Rec(
      'n', Cat({static_cast<uint8_t>(bytes.size() + 2), static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)},
               bytes));
}
// A whole named file in 32-byte blocks.
inline std::string Blocks(const Bytes& file) {
  std::string s;
  for (size_t at = 0, n = 0; at < file.size(); at += 32, n++)
    s += Block(static_cast<int>(n), Bytes(file.begin() + at, file.begin() + std::min(file.size(), at + 32)));
  return s;
}
// A notebook of the current area and its text.
inline std::string Notebook(const std::string& name, const std::string& text, bool read_only = false) {
  return Named(176, Cat({1, static_cast<uint8_t>(read_only)}, Padded(name, 31))) + Blocks(Text(text));
}

}  // namespace xfrfile
