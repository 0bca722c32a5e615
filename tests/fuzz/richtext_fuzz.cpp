// Fuzzes the display's document with edits as a user and the views make them
// (texts of any bytes, pictures, selections, deletes, undo, searches) and then
// saves it in every format: the selection stays inside the document, a search
// finds a real match, the RTF is 7-bit with its groups balanced and never
// closed before the end, and the text holds every character.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/desktop.h"
#include "platform/richtext.h"

namespace {

#define Require(ok)                                                        \
  do {                                                                     \
    if (!(ok)) {                                                           \
      std::fprintf(stderr, "richtext_fuzz: line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                        \
    }                                                                      \
  } while (0)

void CheckRtf(const std::string& rtf) {
  int depth = 0;
  for (size_t i = 0; i < rtf.size(); i++) {
    uint8_t c = static_cast<uint8_t>(rtf[i]);
    Require((c >= 32 && c < 127) || c == '\r' || c == '\n');
    if (c == '\\') {
      i++;
      continue;
    }
    if (c == '{') depth++;
    if (c == '}') depth--;
    Require(depth > 0 || i + 3 >= rtf.size());
  }
  Require(depth == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::RichText doc;
  size_t i = 0;
  auto next = [&]() -> int { return i < size ? data[i++] : -1; };
  for (int op; (op = next()) >= 0;) {
    int n = doc.Length();
    switch (op % 7) {
      case 0: {
        int len = next();
        std::string text;
        for (int k = 0; k < len && i < size; k++) text += static_cast<char>(next());
        doc.ReplaceSel(text);
        break;
      }
      case 1: {
        plat::RichPicture p;
        p.width = next() % 5;
        p.height = next() % 5;
        p.rgb.assign(static_cast<size_t>(p.width < 0 ? 0 : p.width) * (p.height < 0 ? 0 : p.height) * 3, 0x5A);
        doc.InsertPicture(p);
        break;
      }
      case 2: doc.SetSel(next() % (n + 2) - 1, next() % (n + 2) - 1); break;
      case 3: doc.DeleteSel(); break;
      case 4: doc.Undo(); break;
      case 5: {
        std::string what(1, static_cast<char>(next()));
        int from = next() % (n + 1);
        int p = doc.Find(what, from, op & 8, op & 16, op & 32);
        Require(p == -1 || (p >= 0 && p < n && doc.cells()[p] >= 0));
        break;
      }
      default: doc.keep_undo = !doc.keep_undo; break;
    }
    int s, e;
    doc.GetSel(s, e);
    Require(0 <= s && s <= e && e <= doc.Length());
    for (int32_t c : doc.cells()) Require(c < 256 && (c >= 0 || static_cast<size_t>(-c - 1) < doc.pictures().size()));
  }
  CheckRtf(WriteDocument(doc, SAVE_RTF, 0, -1));
  CheckRtf(WriteDocument(doc, SAVE_RTF_NO_OBJECTS, 0, -1));
  // Every character in the text, each paragraph mark as CR LF; a run of
  // pictures and blanks one blank.
  std::string txt = WriteDocument(doc, SAVE_TXT, 0, -1);
  size_t characters = 0, paragraphs = 0, pictures = 0;
  for (int32_t c : doc.cells()) {
    characters += c >= 0;
    paragraphs += c == plat::RichText::PARAGRAPH;
    pictures += c < 0;
  }
  Require(pictures ? txt.size() <= characters + paragraphs + pictures : txt.size() == characters + paragraphs);
  return 0;
}
