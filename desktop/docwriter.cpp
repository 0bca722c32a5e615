// The saved forms of the vocabulary display: plain text (Windows 1252, CR LF
// paragraphs, a blank for each run of pictures and blanks) and RTF (7-bit, every other byte as
// \'hh, one \pict group of a 24-bit DIB for each picture).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desktop/desktop.h"
#include "platform/devicechars.h"
#include "platform/files.h"

namespace {

const char kHex[] = "0123456789abcdef";

void PutLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A BITMAPINFOHEADER and the rows bottom up, each padded to 4 bytes, blue first.
std::string DibBytes(const plat::RichPicture& p) {
  std::string dib;
  int stride = (p.width * 3 + 3) & ~3;
  PutLe(dib, 40, 4);
  PutLe(dib, static_cast<uint32_t>(p.width), 4);
  PutLe(dib, static_cast<uint32_t>(p.height), 4);
  PutLe(dib, 1, 2);
  PutLe(dib, 24, 2);
  PutLe(dib, 0, 4);
  PutLe(dib, static_cast<uint32_t>(stride * p.height), 4);
  PutLe(dib, 2835, 4);  // 72 dots an inch
  PutLe(dib, 2835, 4);
  PutLe(dib, 0, 4);
  PutLe(dib, 0, 4);
  size_t at = dib.size();
  dib.resize(at + static_cast<size_t>(stride) * p.height, '\0');
  for (int y = p.height - 1; y >= 0; y--) {
    const uint8_t* row = p.rgb.data() + static_cast<size_t>(y) * p.width * 3;
    char* o = dib.data() + at + static_cast<size_t>(p.height - 1 - y) * stride;
    for (int x = 0; x < p.width; x++) {
      o[x * 3] = static_cast<char>(row[x * 3 + 2]);
      o[x * 3 + 1] = static_cast<char>(row[x * 3 + 1]);
      o[x * 3 + 2] = static_cast<char>(row[x * 3]);
    }
  }
  return dib;
}

void PutPicture(std::string& out, const plat::RichPicture& p) {
  if (p.width <= 0 || p.height <= 0 || p.rgb.size() < static_cast<size_t>(p.width) * p.height * 3) {
    out += ' ';
    return;
  }
  char head[160];
  std::snprintf(head, sizeof head, "{\\pict\\dibitmap0\\picw%d\\pich%d\\picwgoal%d\\pichgoal%d\r\n", p.width, p.height,
                p.width * 15, p.height * 15);
  out += head;
  std::string dib = DibBytes(p);
  // Two hex digits a byte, a line break after every 64 bytes.
  size_t at = out.size();
  out.resize(at + dib.size() * 2 + dib.size() / 64 * 2);
  char* o = out.data() + at;
  for (size_t i = 0; i < dib.size(); i++) {
    uint8_t b = static_cast<uint8_t>(dib[i]);
    *o++ = kHex[b >> 4];
    *o++ = kHex[b & 15];
    if (i % 64 == 63) {
      *o++ = '\r';
      *o++ = '\n';
    }
  }
  out += "}";
}

// A display character in the saved files' code page (Windows 1252): the
// code page's own characters keep their bytes, the device's own characters
// take the byte of what they show (240 the Euro sign, 130 ü, 128 »); an arrow,
// which the code page lacks, gives `unicode` its character and the look-alike
// that stands for it in the code page.
int SavedByte(int32_t c, char32_t* unicode) {
  auto d = static_cast<uint8_t>(c);
  char32_t u = plat::DeviceCharToUnicode(d);
  if (unicode) *unicode = 0;
  if (u < 0x100) return static_cast<int>(u);
  if (u == 0x20AC) return 0x80;
  const struct {
    char32_t u;
    char look;
  } arrows[] = {{0x2190, '<'}, {0x2500, '-'}, {0x2192, '>'}, {0x2191, '^'}, {0x2193, 'v'}};
  for (const auto& a : arrows)
    if (a.u == u) {
      if (unicode) *unicode = u;
      return a.look;
    }
  return d;  // the code page's typographic characters: the same byte
}

void PutRtfChar(std::string& out, int32_t c) {
  char32_t u = 0;
  int b = SavedByte(c, &u);
  if (u) {
    out += "\\u" + std::to_string(u);  // the look-alike for readers without Unicode
    out += static_cast<char>(b);
  } else if (b == '\\' || b == '{' || b == '}') {
    out += '\\';
    out += static_cast<char>(b);
  } else if (b == '\t') {
    out += "\\tab ";
  } else if (b < 0x20 || b >= 0x7F) {
    out += "\\'";
    out += kHex[(b >> 4) & 15];
    out += kHex[b & 15];
  } else {
    out += static_cast<char>(b);
  }
}

}  // namespace

std::string WriteDocument(const plat::RichText& doc, int format, int start, int end) {
  const std::vector<int32_t>& cells = doc.cells();
  int n = doc.Length();
  start = std::clamp(start < 0 ? n : start, 0, n);
  end = std::clamp(end < 0 ? n : end, start, n);
  std::string out;
  if (format != SAVE_RTF && format != SAVE_RTF_NO_OBJECTS) {
    for (char c : doc.PlainText(start, end))
      out += c == '\r' || c == '\n' ? c : static_cast<char>(SavedByte(static_cast<uint8_t>(c), nullptr));
    return out;
  }
  size_t need = static_cast<size_t>(end - start) + 256;
  for (const plat::RichPicture& p : doc.pictures()) need += p.rgb.size() * 2 + 400;
  out.reserve(need);
  out += "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n";
  out += "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
  for (int i = start; i < end; i++) {
    int32_t c = cells[i];
    if (c < 0) {
      size_t index = static_cast<size_t>(-c - 1);
      if (format == SAVE_RTF && index < doc.pictures().size())
        PutPicture(out, doc.pictures()[index]);
      else
        out += ' ';
    } else if (c == plat::RichText::PARAGRAPH) {
      out += "\\par\r\n";
    } else {
      PutRtfChar(out, c);
    }
  }
  out += "}\r\n";
  return out;
}

int WriteWholeFile(const std::string& path, const std::string& bytes) {
  // A new temporary name beside the target, made with the modes a new file
  // gets there (never by changing the process's umask, which every thread
  // shares).
  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; tries++) {
    temp = path + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp~";
    fd = plat::OpenHostFileToWrite(temp, O_WRONLY | O_EXCL);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return errno ? errno : EIO;
  int err = 0;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(w);
  }
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err) unlink(temp.c_str());
  return err;
}
