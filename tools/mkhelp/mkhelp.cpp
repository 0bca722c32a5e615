// mkhelp SOURCE_DIR OUT_DIR: builds the device's help texts from the readable
// sources help.txt, manual.txt and lesson.txt into OUT_DIR/TESSARY.HLP,
// TESSARY.MAN and LESSON.TXT, and the desktop's help window from desktop.txt
// into OUT_DIR/DESKTOP.HLP: ASCII, CR LF, at most 85 columns, with the
// brace markers the help viewers read. A source line that is not printable
// ASCII, or holds a brace, is refused (the viewer would take it for a marker),
// and so is a word in British spelling: the texts are in US English.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kColumns = 85;

bool Fail(const std::string& why) {
  std::fprintf(stderr, "mkhelp: %s\n", why.c_str());
  return false;
}

// The beginnings of British spellings, each refused as the start of a word
// written in lower case or capitalized (a device text in capitals, GREY, is
// the device's own).
constexpr const char* kBritish[] = {
    "colour",    "favour",    "behaviour",  "honour",    "neighbour", "centre",     "metre",    "theatre",
    "practis",   "grey",      "licence",    "defence",   "offence",   "recognis",   "customis", "minimis",
    "maximis",   "cancelled", "cancelling", "travelled", "labelled",  "labelling",  "modelled", "programme",
    "whilst",    "amongst",   "learnt",     "spelt"};

// The first British spelling among the words of a line, "" for none.
std::string BritishWord(const std::string& line) {
  for (size_t at = 0; at < line.size();) {
    if (!std::isalpha(static_cast<unsigned char>(line[at]))) {
      at++;
      continue;
    }
    size_t end = at;
    while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]))) end++;
    std::string word = line.substr(at, end - at), lower = word;
    bool capitals = word.size() > 1;
    for (size_t i = 0; i < word.size(); i++) {
      capitals &= std::isupper(static_cast<unsigned char>(word[i])) != 0;
      lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
    }
    if (!capitals)
      for (const char* b : kBritish)
        if (lower.rfind(b, 0) == 0) return word;
    at = end;
  }
  return "";
}

bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read " + path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (unsigned char c : line)
      if (c < 0x20 || c > 0x7E || c == '{' || c == '}')
        return Fail(path + ":" + std::to_string(number) + ": not printable ASCII, or a brace");
    if (!line.empty() && line[0] == '#') continue;
    std::string british = BritishWord(line);
    if (!british.empty())
      return Fail(path + ":" + std::to_string(number) + ": \"" + british + "\" is British spelling");
    lines.push_back(line);
  }
  return true;
}

// Appends the paragraphs of text (lines, blank between paragraphs) wrapped to
// the column limit.
void Wrap(const std::vector<std::string>& text, std::string& out) {
  std::string para;
  auto flush = [&] {
    std::istringstream words(para);
    std::string word, line;
    while (words >> word) {
      if (!line.empty() && line.size() + 1 + word.size() > kColumns) {
        out += line + "\r\n";
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out += line + "\r\n";
    para.clear();
  };
  bool first = true;
  for (const std::string& l : text) {
    if (l.find_first_not_of(' ') == std::string::npos) {
      if (!para.empty()) {
        flush();
        first = false;
      }
      continue;
    }
    if (para.empty() && !first) out += "\r\n";
    para += " " + l;
    first = false;
  }
  if (!para.empty()) flush();
}

struct Block {
  std::string head;  // "@T 25 NAME" ...
  std::vector<std::string> text;
};

std::vector<Block> Blocks(const std::vector<std::string>& lines) {
  std::vector<Block> out;
  for (const std::string& l : lines) {
    if (!l.empty() && l[0] == '@')
      out.push_back({l, {}});
    else if (!out.empty())
      out.back().text.push_back(l);
  }
  return out;
}

std::string Marker(const char* format, int a, int b = 0) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

// Tool topics "{T025 B}".."{T025 E}"; menu topics "{M1032 B}", their items
// "{M1032:2}", "{M1032 E}".
bool Help(const std::vector<std::string>& lines, std::string& out) {
  int menu = 0;  // the open menu topic, 0 none
  for (const Block& b : Blocks(lines)) {
    int number = 0;
    char title[200] = "";
    char kind = b.head.size() > 1 ? b.head[1] : 0;
    if (std::sscanf(b.head.c_str() + 2, " %d %199[^\n]", &number, title) != 2 ||
        (kind != 'T' && kind != 'M' && kind != 'I'))
      return Fail("bad heading: " + b.head);
    if (kind != 'I' && menu) {
      out += Marker("{M%d E}\r\n", menu);
      menu = 0;
    }
    if (kind == 'T') {
      out += Marker("{T%03d B}\r\n", number);
      out += std::string(title) + "\r\n";
      Wrap(b.text, out);
      out += Marker("{T%03d E}\r\n", number);
    } else if (kind == 'M') {
      menu = number;
      out += Marker("{M%d B}\r\n", menu);
      out += std::string(title) + "\r\n";
      Wrap(b.text, out);
    } else {
      if (!menu) return Fail("an item outside a menu: " + b.head);
      out += Marker("{M%d:%d}\r\n", menu, number);
      out += std::string(title) + "\r\n";
      Wrap(b.text, out);
    }
  }
  if (menu) out += Marker("{M%d E}\r\n", menu);
  return true;
}

// The manual ("{Document B}", letter C), the lesson plan ("{Lesson B}",
// letter P) or the desktop help ("{Desktop B}", letter W): the contents, one entry per section with its number after it,
// then the sections, each starting at its number.
bool Document(const std::vector<std::string>& lines, const char* topic, char letter, std::string& out) {
  std::vector<Block> sections = Blocks(lines);
  for (const Block& b : sections)
    if (b.head.rfind("@S ", 0) != 0) return Fail("bad heading: " + b.head);
  const std::string c(1, letter);
  out += "{Contents B" + c + "}\r\n";
  out += "Table of Contents\r\n";
  for (size_t i = 0; i < sections.size(); i++) {
    out += sections[i].head.substr(3) + "\r\n";
    out += "{" + c + std::to_string(i + 1) + "}\r\n";
  }
  out += "{Contents E" + c + "}\r\n";
  out += std::string("{") + topic + " B}\r\n";
  for (size_t i = 0; i < sections.size(); i++) {
    out += "{" + c + std::to_string(i + 1) + "}\r\n";
    out += sections[i].head.substr(3) + "\r\n";
    Wrap(sections[i].text, out);
    out += "\r\n";
  }
  out += std::string("{") + topic + " E}\r\n";
  return true;
}

bool Write(const std::string& path, const std::string& bytes) {
  for (size_t start = 0, end; start < bytes.size(); start = end + 2) {
    end = bytes.find("\r\n", start);
    if (end - start > kColumns) return Fail(path + ": a line longer than 85 columns");
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out) || Fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkhelp SOURCE_DIR OUT_DIR\n");
    return 2;
  }
  std::string src = argv[1], dst = argv[2];
  std::vector<std::string> help, manual, lesson, desktop;
  std::string hlp, man, les, desk;
  if (!ReadLines(src + "/help.txt", help) || !ReadLines(src + "/manual.txt", manual) ||
      !ReadLines(src + "/lesson.txt", lesson) || !ReadLines(src + "/desktop.txt", desktop) || !Help(help, hlp) ||
      !Document(manual, "Document", 'C', man) || !Document(lesson, "Lesson", 'P', les) ||
      !Document(desktop, "Desktop", 'W', desk) || !Write(dst + "/TESSARY.HLP", hlp) ||
      !Write(dst + "/TESSARY.MAN", man) || !Write(dst + "/LESSON.TXT", les) || !Write(dst + "/DESKTOP.HLP", desk))
    return 1;
  return 0;
}
