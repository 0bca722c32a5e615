// Reading the inline commands of speech text: voices, rate, pitch, range, the
// phoneme mode, index marks and phoneme text; user text made safe as SSML.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/devicechars.h"
#include "platform/tts.h"

namespace plat {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Nine digits at most keep atoi within a 32-bit int: 999999999 fits, while ten digits might not. A
// sign fails too, so "-5" is no number.
bool IsNumber(const std::string& w) {
  if (w.empty() || w.size() > 9) return false;
  for (char c : w)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::string w;
  for (char c : s) {
    if (IsBlank(c)) {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

const char* const kVoiceNames[] = {"paul", "harry", "frank", "dennis", "betty", "ursula", "wendy", "rita", "kit", "val"};
// Paired by position with kVoiceNames: the fourth name, "dennis", has the fourth letter, 'd'. Both
// must change together, along with the count of 10 in Command.
const char kVoiceLetters[] = "phfdbuwrkv";

// The speaker parameters ":dv" takes besides ap and pr; each is followed by numbers.
const char* const kDvParams[] = {"as", "b4", "b5", "bf", "br", "f4", "f5", "g1", "g2", "g3", "g4", "g5", "gf",
                                 "gh", "gn", "gv", "hr", "hs", "la", "lx", "nf", "qu", "ri", "sm", "sr", "sx"};

bool IsDvParam(const std::string& w) {
  for (const char* p : kDvParams)
    if (w == p) return true;
  return false;
}

// Gathers plain characters in pending_ and turns them into a segment only when a voice change,
// mark, phoneme text or the end forces it. The state is the caller's own, so voice and phoneme
// mode carry over to the next text.
class Reader {
 public:
  Reader(TtsState& state, std::vector<TtsSegment>& out) : st_(state), out_(out) {}

  void Text(char c) { pending_ += c; }

  void FlushText() {
    bool any = false;
    for (char c : pending_)
      if (!IsBlank(c)) any = true;
    if (any) {
      std::string ssml = EscapeSsml(DeviceTextToUtf8(pending_));
      // Joins text parted by a voice change that was undone before anything was said, so the
      // sentence reaches the engine in one piece.
      if (!out_.empty() && out_.back().kind == TtsSegment::TEXT && out_.back().voice == st_.voice)
        out_.back().data += ssml;
      else
        out_.push_back({TtsSegment::TEXT, ssml, 0, st_.voice, {}});
    } else if (!pending_.empty() && !out_.empty() && out_.back().kind == TtsSegment::TEXT) {
      // In "one[:nh] [:np]two", spoken in np throughout, the blank between the commands lands here
      // and gives "one two" rather than "onetwo".
      out_.back().data += ' ';  // keeps words apart across a command
    }
    pending_.clear();
  }

  // Sorts a bracket's content: a leading colon means commands. Otherwise, in phoneme mode, it is
  // tried as a song and then as phonemes.
  void Bracket(const std::string& content) {
    size_t k = 0;
    while (k < content.size() && IsBlank(content[k])) k++;
    if (k < content.size() && content[k] == ':') {
      Commands(content.substr(k));
    } else if (st_.phonemes && content.find(',') != std::string::npos && content.find('<') != std::string::npos &&
               !(song_ = ArpabetToNotes(content)).empty()) {
      FlushText();
      TtsSegment seg{TtsSegment::SONG, "", 0, st_.voice, {}};
      seg.notes = std::move(song_);
      out_.push_back(std::move(seg));
    } else if (st_.phonemes) {
      FlushText();
      std::string ph = ArpabetToEspeak(content);
      if (!ph.empty()) out_.push_back({TtsSegment::PHONEMES, ph, 0, st_.voice, {}});
    } else {
      // With phoneme mode off only the brackets go: "[hi]" is read as "hi".
      pending_ += content;
    }
  }

 private:
  void SetVoice(const TtsVoice& v) {
    if (v == st_.voice) return;
    // Must come before the assignment, because FlushText stamps the gathered text with the voice
    // in st_.
    FlushText();
    st_.voice = v;
  }

  // A saved user voice replaces everything, the rate included. Any other choice keeps the present
  // rate and sets pitch and range to -1, which the eSpeak engine takes as its middle setting of
  // 50.
  void SelectVoice(char letter) {
    TtsVoice v = st_.voice;
    if (letter == 'v' && st_.saved) {
      v = st_.user_voice;
    } else {
      v.letter = letter;
      v.pitch_hz = -1;
      v.range_pct = -1;
    }
    SetVoice(v);
  }

  void Commands(const std::string& text) {
    // ":np :rate 175 :dv ap 120 pr 100" -> one command per ':'.
    size_t i = 0;
    while (i < text.size()) {
      size_t j = text.find(':', i + 1);
      if (j == std::string::npos) j = text.size();
      // Lowercased here, so the comparisons in Command need only lowercase names. An empty piece,
      // as in "::", gives no words and is ignored.
      Command(Words(Lower(text.substr(i + 1, j - i - 1))));
      i = j;
    }
  }

  void Command(const std::vector<std::string>& w) {
    if (w.empty()) return;
    const std::string& name = w[0];
    // The test of name[1] is needed because strchr also finds the terminating null of the letter
    // list.
    if (name.size() == 2 && name[0] == 'n' && name[1] && std::strchr(kVoiceLetters, name[1])) {
      SelectVoice(name[1]);
    } else if (name == "name") {
      for (int i = 0; i < 10; i++)
        if (w.size() > 1 && w[1] == kVoiceNames[i]) return SelectVoice(kVoiceLetters[i]);
      st_.unknown++;
    } else if (name == "rate" || name == "ra") {
      if (w.size() > 1 && IsNumber(w[1])) {
        TtsVoice v = st_.voice;
        v.rate = std::atoi(w[1].c_str());
        SetVoice(v);
      } else {
        st_.unknown++;
      }
    } else if (name == "dv") {
      // Changes collect in a copy, so "ap 120 pr 100" makes one voice change and at most one
      // flush.
      TtsVoice v = st_.voice;
      for (size_t k = 1; k < w.size(); k++) {
        // Ends the command: words after "save" are not read. The voice so far becomes both the
        // current and the saved one.
        if (w[k] == "save") {
          SetVoice(v);
          st_.user_voice = v;
          st_.saved = true;
          return;
        }
        int* target = w[k] == "ap" ? &v.pitch_hz : w[k] == "pr" ? &v.range_pct : nullptr;
        if (target || IsDvParam(w[k])) {
          bool value = false;
          // Takes in all the numbers that follow, but only the first counts: "ap 120 130" sets
          // 120, and 130 is not reported as unknown.
          while (k + 1 < w.size() && IsNumber(w[k + 1])) {
            if (target && !value) *target = std::atoi(w[k + 1].c_str());
            value = true;
            k++;
          }
          if (!value) st_.unknown++;
        } else {
          st_.unknown++;
        }
      }
      SetVoice(v);
    } else if (name == "index") {
      if (w.size() > 2 && w[1] == "mark" && IsNumber(w[2])) {
        // Closes the text before the mark, so the mark keeps its place between what was written
        // before and after it.
        FlushText();
        out_.push_back({TtsSegment::MARK, "", std::atoi(w[2].c_str()), st_.voice, {}});
      } else {
        st_.unknown++;
      }
    } else if (name == "phoneme") {
      // No flush is needed, since the mode only affects how later brackets are read. Words other
      // than "on" and "off" are passed over without counting as unknown.
      for (size_t k = 1; k < w.size(); k++) {
        if (w[k] == "on") st_.phonemes = true;
        if (w[k] == "off") st_.phonemes = false;
      }
    } else if (name == "sync" || name == "pr") {
      // Nothing to do: the engine speaks in order, and has one pronunciation.
    } else {
      // EspeakEngine::Speak reads this count on a trial run and refuses a text that both saves a
      // voice and holds something unknown.
      st_.unknown++;
    }
  }

  TtsState& st_;
  std::vector<TtsSegment>& out_;
  std::string pending_;
  // Carries the notes from the test in Bracket to the branch that uses them.
  std::vector<TtsNote> song_;
};

struct Phoneme {
  const char* arpabet;
  const char* espeak;
};
// The order is free, since ArpabetToEspeak takes the longest name that matches.
const Phoneme kPhonemes[] = {
    {"aa", "A:"}, {"ae", "a"},  {"ah", "V"},   {"ao", "O:"}, {"aw", "aU"}, {"ax", "@"},  {"ay", "aI"},
    {"eh", "E"},  {"ey", "eI"}, {"ih", "I"},   {"ix", "I2"}, {"iy", "i:"}, {"ow", "oU"}, {"oy", "OI"},
    {"rr", "3:"}, {"uh", "U"},  {"uw", "u:"},  {"yu", "ju:"}, {"ar", "A@"}, {"er", "e@"}, {"ir", "i@"},
    {"or", "O@"}, {"ur", "U@"}, {"dh", "D"},   {"th", "T"},  {"sh", "S"},  {"zh", "Z"},  {"hx", "h"},
    {"ch", "tS"}, {"jh", "dZ"}, {"nx", "N"},   {"el", "@L"}, {"em", "@m"}, {"en", "@n"}, {"lx", "l"},
    {"rx", "r"},  {"yx", "j"},  {"dx", "t"},   {"tx", "t"},  {"p", "p"},   {"b", "b"},   {"t", "t"},
    {"d", "d"},   {"k", "k"},   {"g", "g"},    {"f", "f"},   {"v", "v"},   {"s", "s"},   {"z", "z"},
    {"m", "m"},   {"n", "n"},   {"l", "l"},    {"r", "r"},   {"w", "w"},   {"y", "j"},   {"q", "?"},
};

}  // namespace

// Splits text at brackets and appends segments to out in speaking order. Brackets do not nest: the
// first ']' closes.
void TranslateSpeech(const std::string& text, TtsState& state, std::vector<TtsSegment>& out) {
  Reader r(state, out);
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '[') {
      size_t end = text.find(']', i + 1);
      if (end == std::string::npos) end = n;  // an unclosed command runs to the end
      r.Bracket(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      r.Text(c == '\v' ? ' ' : c);
      i++;
    }
  }
  r.FlushText();
  // A lone punctuation character is spoken by its name, as a typed character.
  int texts = 0;
  // Marks are skipped in the count, so a lone comma followed by an index mark is still spoken by
  // name. The pointer stays valid because out no longer grows.
  TtsSegment* only = nullptr;
  for (TtsSegment& s : out)
    if (s.kind != TtsSegment::MARK) texts++, only = &s;
  if (texts == 1 && only->kind == TtsSegment::TEXT) {
    std::string d;
    for (char c : only->data)
      if (!IsBlank(c)) d += c;
    // The text is already escaped, so '&', '<' and '>' show up as whole entities. A size of 1
    // means one ASCII character, and letters and digits are then left as they are.
    bool single = d.size() == 1 || d == "&amp;" || d == "&lt;" || d == "&gt;";
    if (single && !std::isalnum(static_cast<unsigned char>(d[0])))
      only->data = "<say-as interpret-as=\"characters\">" + d + "</say-as>";
  }
}

std::string DeviceTextToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (unsigned char c : text) {
    // The tests below mix the device code c with its Unicode value u, and the first match wins, so
    // their order matters.
    char32_t u = DeviceCharToUnicode(c);
    // Controls, the soft blank and the pieces of the arrows say nothing.
    if (c < 32) u = (c == '\t' || c == '\n' || c == '\r') ? c : ' ';
    else if (u < 0xA0 && u >= 0x7F)
      u = ' ';
    else if (c == 176 || (c >= 142 && c <= 144))
      u = ' ';
    // The spacing circumflex and tilde are read as the keyboard's ^ and ~: the
    // engine knows no name for them and spells their code points.
    else if (u == 0x02C6)
      u = '^';
    else if (u == 0x02DC)
      u = '~';
    AppendUtf8(out, u);
  }
  return out;
}

// Going byte by byte is sound for UTF-8, since these three characters never occur inside a
// multibyte sequence.
std::string EscapeSsml(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Works from left to right without needing separators: "hx'ehlow" becomes "h'EloU".
std::string ArpabetToEspeak(const std::string& arpabet) {
  std::string a = Lower(arpabet), out;
  size_t i = 0;
  while (i < a.size()) {
    char c = a[i];
    if (c == '<') {  // a duration and pitch: eSpeak takes neither per phoneme
      size_t e = a.find('>', i);
      // An unclosed '<' drops the rest of the text.
      i = e == std::string::npos ? a.size() : e + 1;
      continue;
    }
    if (c == '\'' || c == '"') {
      out += '\'';
      i++;
      continue;
    }
    if (c == '`') {
      out += ',';
      i++;
      continue;
    }
    if (c == '_') {
      out += '_';
      i++;
      continue;
    }
    if (IsBlank(c) || c == '-') {
      // A run of blanks and hyphens gives a single space, and none at the start.
      if (!out.empty() && out.back() != ' ') out += ' ';
      i++;
      continue;
    }
    const Phoneme* found = nullptr;
    for (const Phoneme& p : kPhonemes) {
      size_t len = std::strlen(p.arpabet);
      // The longest name wins, so "sh" gives "S" instead of "s" with the h left out. Near the end
      // of the text compare sees fewer characters and simply fails to match.
      if (a.compare(i, len, p.arpabet) == 0 && (!found || len > std::strlen(found->arpabet))) found = &p;
    }
    if (found) {
      out += found->espeak;
      i += std::strlen(found->arpabet);
    } else {
      i++;  // not a phoneme: left out
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Semitone steps with pitch 1 at 65.406 Hz, so pitch 13 is an octave higher at 130.812 Hz. Pitch 0
// marks a rest, not a tone, and callers must skip it.
double NoteHz(int pitch) { return 65.406 * std::pow(2.0, (pitch - 1) / 12.0); }

// Turns "name<ms,pitch>" items into notes, one for each pitched phoneme or rest. An empty result
// tells Bracket that this is no song, and it falls back to plain phonemes.
std::vector<TtsNote> ArpabetToNotes(const std::string& arpabet) {
  struct Ph {
    std::string arpabet;
    int ms, pitch;
  };
  // Phonemes with their durations and pitches.
  std::vector<Ph> phs;
  std::string a = Lower(arpabet);
  size_t i = 0;
  while (i < a.size()) {
    size_t lt = a.find('<', i);
    if (lt == std::string::npos) break;
    size_t gt = a.find('>', lt);
    if (gt == std::string::npos) break;
    std::string name = a.substr(i, lt - i), args = a.substr(lt + 1, gt - lt - 1);
    while (!name.empty() && IsBlank(name.front())) name.erase(0, 1);
    while (!name.empty() && IsBlank(name.back())) name.pop_back();
    // atoi stops at the comma, so "200,10" gives 200 ms and pitch 10. Without a comma the pitch
    // stays 0.
    int ms = std::atoi(args.c_str()), pitch = 0;
    size_t comma = args.find(',');
    if (comma != std::string::npos) pitch = std::atoi(args.c_str() + comma + 1);
    ms = std::clamp(ms, 0, 60000);  // the diagnostics hold a tone for 15 s
    pitch = std::clamp(pitch, 0, 60);
    if (!name.empty()) phs.push_back({name, ms, pitch});
    i = gt + 1;
  }
  std::vector<TtsNote> notes;
  bool any_pitch = false;
  for (const Ph& p : phs) any_pitch = any_pitch || p.pitch > 0;
  if (!any_pitch) return notes;
  // Unpitched phonemes waiting for a note. The pointers lead into phs, which must not grow from
  // here on.
  std::vector<const Ph*> onset;
  auto add = [](TtsNote& n, const Ph& p) {
    std::string e = ArpabetToEspeak(p.arpabet);
    if (!e.empty()) n.phonemes += (n.phonemes.empty() ? "" : " ") + e;
    // The time counts even when the name converts to nothing, so the tune keeps its length.
    n.ms += p.ms;
  };
  for (size_t k = 0; k < phs.size(); k++) {
    const Ph& p = phs[k];
    if (p.arpabet == "_") {
      // Consonants waiting before a rest close the note ahead of it. With no note yet they are
      // dropped.
      for (const Ph* o : onset)
        if (!notes.empty()) add(notes.back(), *o);
      onset.clear();
      notes.push_back({"", p.ms, 0});
    } else if (p.pitch > 0) {
      // The consonants since the last note: the first half ends it, the rest begin this one.
      size_t coda = notes.empty() || notes.back().pitch == 0 ? 0 : (onset.size() + 1) / 2;
      // The half is rounded up: of three consonants two close the last note and one opens the new
      // one, and a single one closes the last. At the start or after a rest all of them open the
      // new note.
      for (size_t c = 0; c < coda; c++) add(notes.back(), *onset[c]);
      TtsNote n{"", 0, p.pitch};
      for (size_t c = coda; c < onset.size(); c++) add(n, *onset[c]);
      add(n, p);
      notes.push_back(n);
      onset.clear();
    } else {
      onset.push_back(&p);
    }
  }
  // Consonants after the last pitched phoneme have no note to open, so they end the last one.
  for (const Ph* o : onset)
    if (!notes.empty()) add(notes.back(), *o);
  return notes;
}

// Gives the readable text that Speak puts in the transcript. Only brackets with commands are cut,
// so "[:np]Hi [there]" becomes "Hi [there]", inner brackets kept.
std::string SpokenText(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '[') {
      size_t end = text.find(']', i + 1);
      size_t k = i + 1;
      while (k < text.size() && IsBlank(text[k])) k++;
      if (k < text.size() && text[k] == ':') {
        // An unclosed command swallows the rest, as it does in TranslateSpeech.
        i = end == std::string::npos ? text.size() : end + 1;
        continue;
      }
    }
    if (c != '\v') out += c;
    i++;
  }
  // Text of commands and blanks alone trims to nothing, and Speak then writes no transcript line.
  size_t b = 0, e = out.size();
  while (b < e && IsBlank(out[b])) b++;
  while (e > b && IsBlank(out[e - 1])) e--;
  return out.substr(b, e - b);
}

}  // namespace plat
