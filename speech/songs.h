// The songs SING reaches: traditional tunes written for this device, one verse
// each, kept in a readable form (syllables in arpabet, note names, beats) and
// turned into the engine's singing notation: each phoneme followed by
// <milliseconds, pitch number> or <milliseconds>, "_" a rest. Pitch number n
// is the semitone n - 1 above C2 (1 = C2, 13 = C3, 25 = C4, 37 = C5).
#pragma once

#include <string>

enum { SING_SONGS = 14, SONG_TABLE = 15 };

struct Song {
  const char* title;
  const char* text;  // "[...]": the notation, built on first use
};
// songs[i]: the table, its notation built when first asked for.
struct SongList {
  const Song& operator[](int i) const;
};
extern const SongList songs;

struct SongSource {
  const char* title;
  int beat_ms;
  // Tokens "PH.PH.PH=NOTE/BEATS" (NOTE as C4, F#3, Bb3; "_=R/BEATS" a rest).
  const char* tune;
};
extern const SongSource song_sources[SONG_TABLE];

// The notation of one tune; "" when the tune cannot be read (a fault in the table).
std::string SongNotation(const SongSource& s);
// The pitch number of a note name C2..B6 ("C4" -> 25), 0 when it is not one.
int NotePitch(const std::string& note);
