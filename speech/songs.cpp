// The song table. The tunes are traditional and out of copyright, set down
// here by ear for this device (one verse each); "Little Tea Pot" is a melody
// of our own on "la", since the known tune is not free. Entry 14 is the
// demonstration of the voices, which SING does not reach.
#include "speech/songs.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

// Holds the tunes as readable tokens and turns them into the engine's singing notation. Indexing
// songs goes through Table(), whose first call runs SongNotation over the whole table and keeps
// the strings that the Song entries point into. SongNotation finds the highest note with
// NotePitch, moves the tune down by whole octaves, then shares the time of each syllable between
// its consonants and its vowel. An unreadable tune becomes an empty text, so one bad entry does
// not stop the others from being built.
const SongSource song_sources[SONG_TABLE] = {
    {"Amazing Grace", 550,
     "ax=D4/1 m.ey=G4/2 z.ih.ng=B4/1 g.r.ey.s=B4/2 hx.aw=A4/1 s.w.iy.t=G4/2 dh.ax=E4/1 s.aw.n.d=D4/2 "
     "dh.ae.t=D4/1 s.ey.v.d=G4/2 ax=B4/1 r.eh.ch=B4/2 l.ay.k=A4/1 m.iy=D5/3 _=R/1 "
     "ay=B4/1 w.ah.n.s=D5/2 w.ah.z=B4/1 l.ao.s.t=B4/2 b.ah.t=G4/1 n.aw=G4/2 ae.m=E4/1 f.aw.n.d=D4/2 "
     "w.ah.z=D4/1 b.l.ay.n.d=G4/2 b.ah.t=B4/1 n.aw=B4/2 ay=A4/1 s.iy=G4/3"},
    {"Jack and Jill", 300,
     "jh.ae.k=C4/1 ae.n.d=D4/1 jh.ih.l=E4/1 w.eh.n.t=F4/1 ah.p=G4/2 dh.ax=G4/1 hx.ih.l=G4/1 "
     "t.uw=A4/1 f.eh=A4/1 ch=A4/1 ax=A4/1 p.ey=G4/2 l.ax.v=G4/1 w.ao=F4/1 t.er=F4/1 _=R/1 "
     "jh.ae.k=E4/1 f.eh.l=E4/1 d.aw.n=D4/1 ae.n.d=D4/1 b.r.ow.k=C4/2 hx.ih.z=C4/1 k.r.aw.n=C4/2 "
     "ae.n.d=E4/1 jh.ih.l=D4/1 k.ey.m=D4/1 t.ah=E4/1 m.b.l=D4/1 ih.ng=D4/1 ae=C4/1 f.t.er=C4/3"},
    {"Hickory Dickory Dock", 280,
     "hx.ih=C4/1 k.ax=D4/1 r.iy=E4/1 d.ih=F4/1 k.ax=G4/1 r.iy=A4/1 d.aa.k=G4/3 _=R/1 "
     "dh.ax=E4/1 m.aw.s=E4/1 r.ae.n=F4/1 ah.p=G4/1 dh.ax=F4/1 k.l.aa.k=E4/3 _=R/1 "
     "dh.ax=D4/1 k.l.aa.k=E4/1 s.t.r.ah.k=F4/2 w.ah.n=G4/2 dh.ax=E4/1 m.aw.s=D4/1 r.ae.n=C4/2 d.aw.n=C4/2 "
     "hx.ih=C4/1 k.ax=D4/1 r.iy=E4/1 d.ih=F4/1 k.ax=E4/1 r.iy=D4/1 d.aa.k=C4/3"},
    {"Little Tea Pot", 320,
     "l.aa=C4/1 l.aa=E4/1 l.aa=G4/2 l.aa=A4/1 l.aa=G4/1 l.aa=E4/2 l.aa=F4/1 l.aa=F4/1 l.aa=D4/1 l.aa=D4/1 "
     "l.aa=E4/2 _=R/2 l.aa=G4/1 l.aa=G4/1 l.aa=A4/1 l.aa=B4/1 l.aa=C5/2 l.aa=G4/2 l.aa=F4/1 l.aa=E4/1 "
     "l.aa=D4/1 l.aa=E4/1 l.aa=C4/4"},
    {"London Bridge", 330,
     "l.ah.n=G4/1.5 d.ax.n=A4/0.5 b.r.ih.jh=G4/1 ih.z=F4/1 f.ao=E4/1 l.ih.ng=F4/1 d.aw.n=G4/2 "
     "f.ao=D4/1 l.ih.ng=E4/1 d.aw.n=F4/2 f.ao=E4/1 l.ih.ng=F4/1 d.aw.n=G4/2 "
     "l.ah.n=G4/1.5 d.ax.n=A4/0.5 b.r.ih.jh=G4/1 ih.z=F4/1 f.ao=E4/1 l.ih.ng=F4/1 d.aw.n=G4/2 "
     "m.ay=D4/2 f.eh=G4/2 r.ax=E4/1 l.ey.d.iy=C4/3"},
    {"Twinkle Twinkle", 400,
     "t.w.ih.ng=C4/1 k.ax.l=C4/1 t.w.ih.ng=G4/1 k.ax.l=G4/1 l.ih=A4/1 t.ax.l=A4/1 s.t.aa.r=G4/2 "
     "hx.aw=F4/1 ay=F4/1 w.ah=E4/1 n.d.er=E4/1 w.ah.t=D4/1 y.uw=D4/1 aa.r=C4/2 "
     "ah=G4/1 p.ah=G4/1 b.ah=F4/1 v.dh.ax=F4/1 w.er.l.d=E4/1 s.ow=E4/1 hx.ay=D4/2 "
     "l.ay.k=G4/1 ax=G4/1 d.ay=F4/1 m.ax.n.d=F4/1 ih.n=E4/1 dh.ax=E4/1 s.k.ay=D4/2 "
     "t.w.ih.ng=C4/1 k.ax.l=C4/1 t.w.ih.ng=G4/1 k.ax.l=G4/1 l.ih=A4/1 t.ax.l=A4/1 s.t.aa.r=G4/2 "
     "hx.aw=F4/1 ay=F4/1 w.ah=E4/1 n.d.er=E4/1 w.ah.t=D4/1 y.uw=D4/1 aa.r=C4/2"},
    {"Humpty Dumpty", 300,
     "hx.ah.m.p=E4/2 t.iy=F4/1 d.ah.m.p=G4/2 t.iy=E4/1 s.ae.t=C4/2 aa.n=D4/1 ax=E4/1 w.ao.l=F4/2 _=R/1 "
     "hx.ah.m.p=D4/2 t.iy=E4/1 d.ah.m.p=F4/2 t.iy=D4/1 hx.ae.d=B3/2 ax=C4/1 g.r.ey.t=D4/1 f.ao.l=E4/2 _=R/1 "
     "ao.l=E4/1 dh.ax=F4/1 k.ih.ng.z=G4/2 hx.ao.r=G4/1 s.ax.z=A4/1 ae.n.d=G4/1 ao.l=F4/1 dh.ax=E4/1 k.ih.ng.z=D4/1 m.eh.n=C4/2 "
     "k.uh.d.n.t=D4/1 p.ah.t=E4/1 hx.ah.m.p=F4/1 t.iy=D4/1 t.ax=E4/1 g.eh=D4/1 dh.er=C4/1 ax=B3/1 g.eh.n=C4/3"},
    {"Mary Had a Little Lamb", 350,
     "m.eh=E4/1.5 r.iy=D4/0.5 hx.ae.d=C4/1 ax=D4/1 l.ih=E4/1 t.ax.l=E4/1 l.ae.m=E4/2 "
     "l.ih=D4/1 t.ax.l=D4/1 l.ae.m=D4/2 l.ih=E4/1 t.ax.l=G4/1 l.ae.m=G4/2 "
     "m.eh=E4/1.5 r.iy=D4/0.5 hx.ae.d=C4/1 ax=D4/1 l.ih=E4/1 t.ax.l=E4/1 l.ae.m=E4/1 ih.t.s=E4/1 "
     "f.l.iy.s=D4/1 w.ah.z=D4/1 w.ay.t=E4/1 ae.z=D4/1 s.n.ow=C4/4"},
    {"Old McDonald", 300,
     "ow.l.d=G4/1 m.ax.k=G4/1 d.aa=G4/1 n.ax.l.d=D4/1 hx.ae.d=E4/1 ax=E4/1 f.aa.r.m=D4/2 "
     "iy=B4/1 ay=B4/1 iy=A4/1 ay=A4/1 ow=G4/3 _=R/1 "
     "ae.n.d=D4/1 aa.n=G4/1 hx.ih.z=G4/1 f.aa.r.m=G4/1 hx.iy=D4/1 hx.ae.d=E4/1 ax=E4/1 k.aw=D4/2 "
     "iy=B4/1 ay=B4/1 iy=A4/1 ay=A4/1 ow=G4/3 _=R/1 "
     "w.ih.th=D4/0.5 ax=D4/0.5 m.uw=G4/1 m.uw=G4/1 hx.iy.r=G4/0.5 ae.n.d=D4/0.5 ax=D4/0.5 m.uw=G4/1 m.uw=G4/1 dh.eh.r=G4/2 "
     "ow.l.d=G4/1 m.ax.k=G4/1 d.aa=G4/1 n.ax.l.d=D4/1 hx.ae.d=E4/1 ax=E4/1 f.aa.r.m=D4/2 "
     "iy=B4/1 ay=B4/1 iy=A4/1 ay=A4/1 ow=G4/4"},
    {"My Country Tis of Thee", 500,
     "m.ay=F4/1 k.ah.n=F4/1 t.r.iy=G4/1 t.ih.z=E4/1.5 ah.v=F4/0.5 dh.iy=G4/1 "
     "s.w.iy.t=A4/1 l.ae.n.d=A4/1 ah.v=Bb4/1 l.ih=A4/1.5 b.er=G4/0.5 t.iy=F4/1 "
     "ah.v=G4/1 dh.iy=F4/1 ay=E4/1 s.ih.ng=F4/3 "
     "l.ae.n.d=C5/1 w.eh.r=C5/1 m.ay=C5/1 f.aa=C5/1.5 dh.er.z=Bb4/0.5 d.ay.d=A4/1 "
     "l.ae.n.d=Bb4/1 ah.v=Bb4/1 dh.ax=Bb4/1 p.ih=Bb4/1.5 l.ax=A4/0.5 g.r.ih.m.z=G4/1 p.r.ay.d=A4/1 "
     "f.r.ah.m=Bb4/0.5 eh=A4/0.5 v.r.iy=G4/0.5 m.aw.n=F4/0.5 t.ax.n=A4/1.5 s.ay.d=Bb4/0.5 "
     "l.eh.t=C5/0.5 f.r.iy=D5/0.5 d.ax.m=Bb4/1 r.ih.ng=A4/1 "},
    {"Away in a Manger", 450,
     "ax=C4/1 w.ey=F4/2 ih.n=F4/1 ax=G4/0.5 m.ey.n=A4/0.5 jh.er=F4/2 n.ow=F4/1 k.r.ih.b=A4/1 f.ao.r=Bb4/1 ax=C5/1 b.eh.d=D5/2 "
     "dh.ax=Bb4/1 l.ih=C5/2 t.ax.l=Bb4/1 l.ao.r.d=A4/2 jh.iy=Bb4/1 z.ah.s=G4/2 l.ey=A4/1 d.aw.n=F4/2 "
     "hx.ih.z=F4/1 s.w.iy.t=E4/2 hx.eh.d=D4/1 "
     "dh.ax=C4/1 s.t.aa.r.z=F4/2 ih.n=F4/1 dh.ax=G4/0.5 b.r.ay=A4/0.5 t.ax=F4/2 s.k.ay=F4/1 l.uh.k.t=A4/1 d.aw.n=Bb4/1 "
     "w.eh.r=C5/1 hx.iy=D5/2 l.ey=Bb4/1 dh.ax=C5/2 l.ih=Bb4/1 t.ax.l=A4/2 l.ao.r.d=G4/1 jh.iy=A4/2 z.ah.s=G4/1 "
     "ax=F4/1 s.l.iy.p=G4/1 aa.n=E4/1 dh.ax=D4/1 hx.ey=E4/2 "},
    {"Silent Night", 380,
     "s.ay=G4/1.5 l.ax.n.t=A4/0.5 n.ay.t=G4/1 hx.ow=E4/3 l.iy=G4/1.5 n.ay.t=A4/0.5 "
     "ao.l=D5/2 ih.z=D5/1 k.aa.m=B4/3 ao.l=C5/2 ih.z=C5/1 b.r.ay.t=G4/3 "
     "r.aw.n.d=A4/2 y.aa.n=A4/1 v.er=C5/1.5 jh.ih.n=B4/0.5 m.ah=A4/1 dh.er=G4/1.5 ae.n.d=A4/0.5 ch.ay.l.d=G4/1 "
     "hx.ow=E4/3 l.iy=A4/2 ih.n=A4/1 f.ae.n.t=C5/1.5 s.ow=B4/0.5 t.eh.n=A4/1 d.er=G4/1.5 ae.n.d=A4/0.5 m.ay.l.d=G4/1 "
     "s.l.iy.p=D5/2 ih.n=D5/1 hx.eh=F5/1.5 v.ax.n=D5/0.5 l.iy=B4/1 p.iy.s=C5/3 "
     "s.l.iy.p=C5/1 ih.n=G4/1 hx.eh=E4/1 v.ax.n=G4/1.5 l.iy=F4/0.5 p.iy.s=D4/1 "},
    {"O Come Little Children", 400,
     "ow=G4/1 k.ah.m=G4/1 l.ih=G4/1 t.ax.l=D4/1 ch.ih.l=G4/1 d.r.ax.n=G4/1 ow=B4/1 k.ah.m=B4/1 "
     "ow=A4/1 k.ah.m=A4/1 w.ah.n=B4/1 ae.n.d=C5/1 ao.l=B4/2 _=R/1 "
     "t.ax=D5/1 b.eh.th=D5/1 l.ax=D5/1 hx.eh.m=B4/1 k.ah.m=D5/1 k.ah.m=C5/1 ae.n.d=B4/1 s.iy=A4/1 "
     "ih.n=B4/1 ae.n.d=A4/1 dh.ax=G4/1 m.ey.n=F#4/1 jh.er=G4/3"},
    {"Joy to the World", 420,
     "jh.oy=C5/2 t.ax=B4/1.5 dh.ax=A4/0.5 w.er.l.d=G4/3 dh.ax=F4/1 l.ao.r.d=E4/2 ih.z=D4/2 k.ah.m=C4/3 _=R/1 "
     "l.eh.t=G4/1 er.th=A4/3 r.ax=A4/1 s.iy.v=B4/3 hx.er=B4/1 k.ih.ng=C5/4 _=R/1 "
     "l.eh.t=C5/1 eh=C5/1 v.r.iy=B4/1 hx.aa.r.t=A4/1 p.r.iy=G4/1 p.eh.r=G4/1.5 hx.ih.m=F4/0.5 r.uw.m=E4/2 "
     "ae.n.d=C5/1 hx.eh=C5/1 v.ax.n=B4/1 ae.n.d=A4/1 n.ey=G4/1 ch.er=G4/1.5 s.ih.ng=F4/0.5 "},
    {"Voices", 300,
     "hx.eh=C4/1 l.ow=E4/1 dh.ih.s=G4/1 ih.z=E4/1 m.ay=C4/1 v.oy.s=G4/3"},
};

namespace {

// A phoneme missing from this list counts as a consonant in SongNotation. A misspelt vowel
// therefore raises no error; it gets the short consonant time and no pitch.
bool IsVowel(const std::string& ph) {
  static const char* const kVowels[] = {"aa", "ae", "ah", "ao", "aw", "ax", "ay", "eh", "ey", "ih", "ix",
                                        "iy", "ow", "oy", "rr", "uh", "uw", "yu", "er", "ar", "or", "ir",
                                        "ur", "el", "em", "en"};
  for (const char* v : kVowels)
    if (ph == v) return true;
  return false;
}

// The usual length of a consonant in a sung syllable, and the highest pitch number SongNotation
// will write.
enum { CONSONANT_MS = 60, PITCH_MAX = 37 };

}  // namespace

// Takes one capital letter, an optional # or b, and one octave digit from 2 to 6. The result is
// not held to PITCH_MAX; SongNotation checks that after shifting.
int NotePitch(const std::string& note) {
  // Semitones above C within one octave, indexed by letter from A. A and B stand at the top
  // because the octave number changes at C.
  static const int kSteps[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (note.size() < 2 || note[0] < 'A' || note[0] > 'G') return 0;
  int semitone = kSteps[note[0] - 'A'];
  size_t i = 1;
  // Flats and sharps are plain steps of one semitone, so the same pitch can be written two ways:
  // A#3 and Bb3 both give 23.
  if (note[i] == '#') semitone++, i++;
  else if (note[i] == 'b') semitone--, i++;
  // Exactly one character must remain after the accidental. For "C#" the size test fails first, so
  // the octave is not looked at.
  if (i + 1 != note.size() || note[i] < '2' || note[i] > '6') return 0;
  // C4 gives 2 * 12 + 0 + 1 = 25, and Bb3 gives 1 * 12 + 10 + 1 = 23. The added 1 keeps C2 apart
  // from the 0 that means no note.
  return (note[i] - '2') * 12 + semitone + 1;  // may lie above C5: the tune is moved down
}

// Reads the tune twice: once for its highest note, which fixes one octave shift for the whole
// tune, and once to write the notation. The shift must be known before the first note is written,
// or the intervals would not hold.
std::string SongNotation(const SongSource& s) {
  // Octaves down until the tune lies within the pitch numbers.
  int shift = 0, top = 0;
  {
    // The highest note is brought to 37 - 7 = 30 or lower, not just to the top pitch number. In
    // "Twinkle Twinkle" the top note A4 is 34, so one step of 12 is enough and A4 is written as
    // 22.
    std::istringstream in(s.tune);
    std::string token;
    while (in >> token) {
      size_t eq = token.find('='), slash = token.find('/');
      // Rests have no pitch and are passed over. Malformed tokens are passed over too, because the
      // second pass meets them again and returns the empty string.
      if (eq == std::string::npos || slash == std::string::npos || token.compare(0, 2, "_=") == 0) continue;
      top = std::max(top, NotePitch(token.substr(eq + 1, slash - eq - 1)));
    }
    while (top + shift > PITCH_MAX - 7) shift -= 12;
  }
  std::string out = "[";
  std::istringstream in(s.tune);
  std::string token;
  while (in >> token) {
    size_t eq = token.find('='), slash = token.find('/');
    if (eq == std::string::npos || slash == std::string::npos || slash < eq) return "";
    std::string phon = token.substr(0, eq), note = token.substr(eq + 1, slash - eq - 1);
    double beats = 0;  // "1.5": a point whatever the locale
    // When no number can be read, beats stays 0 and the token is dropped below without an error.
    std::from_chars(token.data() + slash + 1, token.data() + token.size(), beats);
    // Rounds to the nearest millisecond: 1.5 beats of 330 ms give 495.
    int ms = static_cast<int>(beats * s.beat_ms + 0.5);
    if (ms <= 0) continue;
    // A rest needs only its length. The R in "_=R/1" is there to keep the token form and is not
    // read.
    if (phon == "_") {
      out += "_<" + std::to_string(ms) + ">";
      continue;
    }
    // An unreadable note gives 0, and since shift is 0 or negative the sum stays below 1. The
    // range check thus catches both a bad name and a note shifted too low.
    int pitch = NotePitch(note) + shift;
    if (pitch < 1 || pitch > PITCH_MAX) return "";
    std::vector<std::string> ph;
    std::string p;
    std::istringstream ps(phon);
    while (std::getline(ps, p, '.'))
      if (!p.empty()) ph.push_back(p);
    int consonants = 0;
    for (const std::string& x : ph)
      if (!IsVowel(x)) consonants++;
    // The vowel gets what the consonants leave, but at least half the note. "g.r.ey.s" over 1100
    // ms leaves 1100 - 3 * 60 = 920. "b.r.ih.jh" over 330 ms would leave 150, so the vowel is
    // raised to 165.
    int vowel_ms = ms - consonants * CONSONANT_MS;
    if (vowel_ms < ms / 2) vowel_ms = ms / 2;
    // Consonants share the remainder evenly: 60 ms in the first case above, 165 / 3 = 55 in the
    // second. The test avoids dividing by zero for a syllable such as "ax", whose vowel fills the
    // note.
    int cons_ms = consonants ? (ms - vowel_ms) / consonants : 0;
    bool voiced = false;
    for (const std::string& x : ph) {
      // The first vowel carries the pitch and the long time; a later one is written like a
      // consonant. "l.ey.d.iy" over 990 ms at pitch 13 becomes l<60>ey<870,13>d<60>iy<60>.
      if (IsVowel(x) && !voiced) {
        out += x + "<" + std::to_string(vowel_ms) + "," + std::to_string(pitch) + ">";
        voiced = true;
      } else {
        out += x + "<" + std::to_string(cons_ms) + ">";
      }
    }
  }
  return out + "]";
}

namespace {

// table holds pointers into texts, so the strings must not change after construction and the
// object must not be copied: the copy's table would still point into the first object's strings.
struct SongTable {
  std::string texts[SONG_TABLE];
  Song table[SONG_TABLE];
  SongTable() {
    for (int i = 0; i < SONG_TABLE; i++) {
      texts[i] = SongNotation(song_sources[i]);
      table[i] = {song_sources[i].title, texts[i].c_str()};
    }
  }
};

// A function-local static is built once, on the first call, even if several threads arrive
// together. It lasts until the program exits, and so do the text pointers handed out.
const SongTable& Table() {
  static const SongTable t;
  return t;
}

}  // namespace

const SongList songs{};

// The index is not checked and must lie in 0 to SONG_TABLE - 1. The first use pays for building
// the whole table.
const Song& SongList::operator[](int i) const { return Table().table[i]; }
