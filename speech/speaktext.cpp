// Speaking text: characters are fed one at a time, letters collect into a word,
// a finished word is replaced by its pronunciation (database area 3) or marked
// with a pronunciation mode when it is a homograph, and the result goes into a
// small sentence buffer with spacing rules for punctuation. A full buffer, a
// vertical tab or the end of an utterance makes it one request on the main
// voice. Also the commands that speak the message window, the speech switch
// commands, and the producers that bypass the pipeline: the typed-character
// echo, auditory-prompt texts and recorded messages. GUI thread only.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "speech/links.h"
#include "speech/speech.h"
#include "vocab/vocab.h"

// Turns single characters into speech requests. SpeakChar collects letters and, at the first other
// character, EndWord puts the word or its replacement through AddSentenceChar, which spaces
// punctuation and calls FlushSpeechBuffer when the block is full. These functions share the word
// and sentence state below, and a flush may swap or lose the sentence block, so its pointer is
// tested again afterwards. speech_continued tells whether the next request carries on an utterance
// already begun. Negative results stop the feeding loops and are passed up to the caller.
uint8_t speech_continued = 0;

namespace {

// SENTENCE_MAX is one less than the block so that the terminating zero still fits when the buffer
// is full. PROMPT_MAX is the final cut of a prompt, well below its 256-byte block.
enum {
  WORD_MAX = 32,
  SENTENCE_BLOCK = 64,
  SENTENCE_MAX = SENTENCE_BLOCK - 1,
  OWNER_SENTENCE_START = 3,
  OWNER_PROMPT = 9,
  OWNER_PROMPT_WORD = 10,
  PROMPT_BLOCK = 256,
  PROMPT_MAX = 175,
  PROMPT_COMMAND_MAX = 254,
  PRONUNCIATION_AREA = 3,
  SOFT_BLANK = 176,
  ESC = 27,
  VT = 11,
  LAMP_ON = 184,
  LAMP_OFF = 246,
};

// Not terminated while letters arrive; word_len gives the valid length, and EndWord terminates its
// own copies.
char word_buf[WORD_MAX + 1];  // the word being collected, as typed
char word_key[WORD_MAX + 1];  // the same letters upper-cased
int word_len = 0;
// Set between [ and ] on synthesizer kind 0. Letters then skip word collection, so command text is
// not replaced by pronunciations.
int in_command = 0;
int alt_pronunciation = 0;  // the soft-blank flag
// Null until the first allocation and again whenever the pool has no block. The other sentence
// pointers are null along with it.
char* sentence = nullptr;   // the sentence buffer, a 64-byte pool block
char* sentence_wp = nullptr;
char* sentence_end = nullptr;
char* sentence_word = nullptr;  // start of the current word
int sentence_owner = 1;         // the tag of the next replacement block: 1, 2, 1, ...

// Sorted, compared ignoring case.
const char* const kHomographs[] = {
    "abstract",  "abuse",       "addict",     "advocate",   "affix",       "ally",       "alternate",
    "animate",   "annex",       "appropriate", "arithmetic", "articulate", "associate",  "attribute",
    "august",    "bass",        "baton",      "bow",        "close",       "combat",     "combine",
    "compact",   "complex",     "compound",   "compress",   "concert",     "conduct",    "confederate",
    "confine",   "conflict",    "conglomerate", "console",  "construct",   "content",    "contest",
    "contract",  "contrast",    "converse",   "convert",    "convict",     "coordinate", "decrease",
    "defect",    "delegate",    "deliberate", "desert",     "desolate",    "diffuse",    "digest",
    "discharge", "discount",    "dove",       "duplicate",  "elaborate",   "estimate",   "excerpt",
    "excuse",    "expatriate",  "exploit",    "export",     "extract",     "ferment",    "frequent",
    "geminate",  "graduate",    "guesstimate", "impact",    "implant",     "import",     "imprint",
    "incense",   "incline",     "increase",   "insert",     "insult",      "interchange", "intimate",
    "invalid",   "just",        "kennt",      "lead",       "live",        "minute",     "miscount",
    "misprint",  "misuse",      "moderate",   "object",     "overrun",     "perfect",    "permit",
    "pervert",   "polish",      "postulate",  "predicate",  "predominate", "present",    "proceed",
    "produce",   "progress",    "project",    "protest",    "read",        "reading",    "rebel",
    "recall",    "recap",       "recess",     "record",     "recount",     "refill",     "refresh",
    "refund",    "refuse",      "reject",     "relapse",    "relay",       "remake",     "rerun",
    "research",  "resume",      "retake",     "rewrite",    "segment",     "separate",   "sow",
    "subject",   "sublet",      "subordinate", "survey",    "suspect",     "syndicate",  "tear",
    "torment",   "transform",   "transplant", "transport",  "upset",       "use",        "wind",
    "wound",
};
constexpr int kHomographCount = sizeof kHomographs / sizeof kHomographs[0];
static_assert(kHomographCount == 141, "the homograph list holds 141 words");

// Returns the sign of the first difference, folding A to Z only. "Read" sorts before "reading"
// because its terminating zero is compared with i.
int CompareFolded(const char* a, const char* b) {
  for (;; a++, b++) {
    int ca = *a >= 'A' && *a <= 'Z' ? *a + 32 : static_cast<unsigned char>(*a);
    int cb = *b >= 'A' && *b <= 'Z' ? *b + 32 : static_cast<unsigned char>(*b);
    if (ca != cb || !ca) return ca - cb;
  }
}

// A binary search, so a word added to the list must go in its sorted place or it and its
// neighbours may not be found.
bool IsHomograph(const char* word) {
  int lo = 0, hi = kHomographCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareFolded(word, kHomographs[mid]);
    if (c == 0) return true;
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return false;
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// Letters, digits, punctuation and blanks of the device set; not the control
// characters (the blanks tab to carriage return excepted).
bool IsPrintable(int c) { return (c >= 32 && c != 127 && c <= 255) || (c >= 9 && c <= 13); }

int SynthKind() { return status.synth(); }

// Does not free the block it replaces. Call it when there is none, or after the old one has gone
// to a request.
void NewSentenceBuffer(int owner) {
  sentence = BufAlloc(owner, SENTENCE_BLOCK);
  sentence_wp = sentence_word = sentence;
  sentence_end = sentence ? sentence + SENTENCE_MAX : nullptr;
}

// Stores one byte; a full buffer becomes a request at once.
int Store(uint8_t c) {
  *sentence_wp++ = static_cast<char>(c);
  if (sentence_wp >= sentence_end) return FlushSpeechBuffer(0);
  return 0;
}

// Bytes from 252 up are stored as 130, the code that SpeakChar takes for 252 on input. The entry
// is read by length, not to a terminating zero.
int FeedPronunciation(const char* entry, int n) {
  int r = 0;
  for (int i = 0; i < n && r >= 0; i++) {
    uint8_t b = static_cast<uint8_t>(entry[i]);
    r = AddSentenceChar(b >= 252 ? 130 : b);
  }
  return r;
}

// Ends the pending word: its pronunciation, or the word with a pronunciation
// mode when it is a homograph, goes into the sentence buffer.
int EndWord() {
  // The word is copied and word_len cleared before anything is fed on. Feeding can reach
  // FlushSpeechBuffer(1), which would otherwise find the word still pending and end it a second
  // time.
  char word[WORD_MAX + 1], key[WORD_MAX + 1];
  int n = word_len;
  std::memcpy(word, word_buf, static_cast<size_t>(n));
  std::memcpy(key, word_key, static_cast<size_t>(n));
  word[n] = key[n] = 0;
  word_len = 0;
  // After a soft blank the dictionary is skipped, so that the homograph test below can choose the
  // other pronunciation mode.
  if (!alt_pronunciation) {
    char* entry = nullptr;
    int len = LookupMessage(PRONUNCIATION_AREA, reinterpret_cast<const uint8_t*>(key), n, &entry);
    if (len >= 0 && entry) {
      int r = FeedPronunciation(entry, len);
      BufFree(&entry);
      return r;
    }
    // The lookup may have set a block even though its result was not usable, so it is released on
    // this path too.
    if (entry) BufFree(&entry);
  }
  // Just large enough: 8 characters of command, 32 letters and the terminating zero.
  char text[8 + WORD_MAX + 1];
  if (IsHomograph(word)) {
    std::strcpy(text, alt_pronunciation ? "[:pr al]" : "[:pr pr]");
    std::strcat(text, word);
    alt_pronunciation = 0;
  } else {
    // The flag is spent on one word, whether or not that word is a homograph.
    alt_pronunciation = 0;
    std::strcpy(text, word);
  }
  return AddSentenceText(text);
}

// Speaks a span of editor text: each byte below 252 as a character, function
// tokens skipped whole; then the end of the utterance.
int SpeakSpan(const SpeechTextSpan& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.start);
  // A negative length counts as an empty span.
  const uint8_t* end = p + (s.length > 0 ? s.length : 0);
  while (p && p < end) {
    if (*p >= 252) {
      // The low two bits give the token's size: 252 takes 2 bytes and 255 takes 5. A token cut off
      // by the end of the span just ends the loop.
      p += (*p & 3) + 2;
      continue;
    }
    int r = SpeakChar(*p++);
    if (r < 0) return r;
  }
  return FlushSpeechBuffer(1);
}

// A pending CTRL is cleared; with speech off the command then says nothing.
bool CtrlAllowsSpeech() {
  // Without a pending CTRL the command speaks even when speech is switched off; the setting
  // matters only in the CTRL case.
  if (!ctrl_pending) return true;
  ctrl_pending = 0;
  RedrawModifierLamps();
  return status.speech_on() != 0;
}

// The CTRL check, then the span the editor gives (nothing when it gives none).
int SpeakEditorSpan(int (*get)(SpeechTextSpan*)) {
  // Comes before the editor is asked, so a pending CTRL is used up even when there is nothing to
  // speak.
  if (!CtrlAllowsSpeech()) return 0;
  SpeechTextSpan s{};
  if (!get(&s)) return 0;
  return SpeakSpan(s);
}

// The counterpart of EndWord for prompts. It writes to the caller's buffer, cutting the result to
// size - 1 characters, and leaves the sentence state and the soft-blank flag alone; a homograph
// therefore gets the "pr" mode.
void PromptReplacement(const char* word, int n, char* out, int size) {
  out[0] = 0;
  char* entry = nullptr;
  int len = LookupMessage(PRONUNCIATION_AREA, reinterpret_cast<const uint8_t*>(word), n, &entry);
  if (len >= 0 && entry) {
    int k = 0;
    for (int i = 0; i < len && k < size - 1; i++) {
      uint8_t b = static_cast<uint8_t>(entry[i]);
      out[k++] = static_cast<char>(b >= 252 ? 130 : b);
    }
    out[k] = 0;
  } else if (IsHomograph(word)) {
    std::snprintf(out, static_cast<size_t>(size), "[:pr pr]%s", word);
  } else {
    std::snprintf(out, static_cast<size_t>(size), "%s", word);
  }
  if (entry) BufFree(&entry);
}

}  // namespace

// ---------------------------------------------------------------------------

int SpeakChar(int code) {
  int c = code & 0xFF;
  if (c == 130) c = 252;
  else if (c == 131) c = SOFT_BLANK;
  bool dectalk = SynthKind() == 0;
  // Zero is kept out of words because FlushSpeechBuffer sends it to end the pending one. With 32
  // letters collected, the next letter ends the word and goes to the sentence itself.
  if (!in_command && word_len < WORD_MAX && c != 0 && speech_links.is_language_letter(c)) {
    word_key[word_len] = static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
    word_buf[word_len++] = static_cast<char>(c);
    return 0;
  }
  int r = 0;
  bool soft = c == SOFT_BLANK;
  int out = soft ? ' ' : c;
  if (word_len > 0) {
    r = EndWord();
    // Control characters still end a word but are not stored. Tab to carriage return count as
    // printable, which lets a vertical tab through to trigger its flush.
    bool dropped = !soft && !IsPrintable(c);  // ESC included
    if (r >= 0 && !dropped) r = AddSentenceChar(static_cast<uint8_t>(out));
    word_key[0] = 0;
    sentence_word = sentence_wp;
  } else {
    // With no word pending, ESC is dropped for synthesizer kind 0 and passed on to the other
    // kinds.
    bool dropped = c == ESC ? dectalk : (!soft && !IsPrintable(c));
    if (!dropped) r = AddSentenceChar(static_cast<uint8_t>(out));
  }
  // Done after the bracket is stored, so a word standing before [ has already been ended and
  // looked up in the normal way.
  if (dectalk) {
    if (c == '[') in_command = 1;
    else if (c == ']') in_command = 0;
  }
  // Must follow EndWord, which reads and clears the flag: the soft blank applies to the word after
  // it, not to the one it has just ended.
  if (soft) alt_pronunciation = 1;
  return r;
}

// Does not flush. The last word may stay pending until a delimiter or FlushSpeechBuffer(1) comes;
// a null text gives 0.
int SpeakString(const char* text) {
  int r = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; p++) {
    r = SpeakChar(*p);
    if (r < 0) break;
  }
  return r;
}

// Looks at the last stored character to decide whether a blank belongs before the new one, so the
// rules also work across separate calls, as long as the text is in the same buffer.
int AddSentenceChar(uint8_t ch) {
  if (!sentence) NewSentenceBuffer(sentence_owner);
  if (!sentence) return 0;  // no pool block: the character is lost, reported by the pool
  int r = 0;
  if (sentence_wp > sentence) {
    uint8_t prev = static_cast<uint8_t>(sentence_wp[-1]);
    bool quote = ch == ' ' || ch == '\'' || ch == '"';
    if (prev == '.') {
      // "3.5" stays whole, while "a.5" becomes "a .5": the point is overwritten with a blank and
      // stored again, so it goes with the digits.
      if (IsDigit(ch)) {
        if (sentence_wp - sentence >= 2 && sentence_wp[-2] != ' ' && !IsDigit(sentence_wp[-2])) {
          sentence_wp[-1] = ' ';
          r = Store('.');
        }
      } else if (!quote) {
        r = Store(' ');
      }
    } else if (prev == ',') {
      // Digits are let through so that "1,000" stays one number; "a,b" becomes "a, b".
      if (!quote && !IsDigit(ch)) r = Store(' ');
    } else if (prev == '?' || prev == '!' || prev == ';') {
      if (!quote) r = Store(' ');
    }
    // Storing the blank may have filled the buffer. The character then opens the next one, unless
    // the request failed or no block was left.
    if (r < 0 || !sentence) return r;
  }
  if (ch == 128 || ch == 129) ch = ',';
  // Removes blanks before a mark, including one just added above, so "..." stays "..." and "word
  // ," becomes "word,". The test of ch is needed because strchr also finds the terminating zero.
  if (std::strchr(".,?!:;", ch) && ch)
    while (sentence_wp > sentence && sentence_wp[-1] == ' ') sentence_wp--;
  if (sentence_word > sentence_wp) sentence_word = sentence_wp;
  *sentence_wp++ = static_cast<char>(ch);
  // The vertical tab itself is stored and goes out as the last byte of the request.
  if (ch == VT) return FlushSpeechBuffer(1);
  if (sentence_wp >= sentence_end) return FlushSpeechBuffer(0);
  return 0;
}

int AddSentenceText(const char* text) {
  int r = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    r = AddSentenceChar(*p);
    if (r < 0) break;
  }
  return r;
}

// With end set, the request closes the utterance; with 0, the next request continues it. 150 plain
// characters go out as 63, 63 and 24: the first request marked new, the second unmarked, the third
// with the end mark.
int FlushSpeechBuffer(int end) {
  if (!sentence) {
    NewSentenceBuffer(OWNER_SENTENCE_START);
    return 0;
  }
  // Zero ends the pending word without adding a character. Its replacement may fill the buffer and
  // cause a flush of its own, so the block is tested again.
  if (end && word_len > 0) {
    int r = SpeakChar(0);
    if (r < 0) return r;
    if (!sentence) return 0;
  }
  int len = static_cast<int>(sentence_wp - sentence);
  // An empty buffer is skipped only when no utterance is open. Otherwise a request of length 0
  // still goes out, as it carries the end mark.
  if (len == 0 && !speech_continued) {
    speech_continued = !end;
    return 0;
  }
  *sentence_wp = 0;
  // Unless the main voice prefix itself contains ":nv", that command is changed to ":np" in the
  // text. The length stays the same, so it can be done in place.
  if (!std::strstr(voice_prefix[0], ":nv"))
    for (char* p = std::strstr(sentence, ":nv"); p; p = std::strstr(p + 3, ":nv")) p[2] = 'p';
  if (len > 0 && speech_links.is_abbreviation(sentence, len, 1)) {
    // Measured again because the call was given the buffer itself. The blank after a final point
    // is added only while there is room for it and the zero.
    len = static_cast<int>(strnlen(sentence, SENTENCE_MAX));
    if (len > 0 && len < SENTENCE_MAX && sentence[len - 1] == '.') sentence[len++] = ' ';
    sentence[len] = 0;
  }
  len = static_cast<int>(strnlen(sentence, SENTENCE_MAX));
  SpeechRequest req{};
  req.flags = SR_SYNTH | (end ? SR_END_MARK : 0) | (speech_continued ? 0 : SR_NEW_UTTERANCE);
  req.length = static_cast<uint8_t>(len);
  // Short text is copied into the request, so the block can be used again at once.
  if (len <= SR_INLINE_MAX) {
    std::memcpy(req.text, sentence, static_cast<size_t>(len));
    sentence_wp = sentence_word = sentence;
  } else {
    req.flags |= SR_POOLED;
    req.sptr = sentence;
    // The old block now goes with the request. The pointers move to a new one before queueing, so
    // that later text cannot overwrite speech still waiting.
    NewSentenceBuffer(sentence_owner);
    sentence_owner = sentence_owner == 1 ? 2 : 1;
  }
  int r = QueueSpeech(&req);
  // An abandoned wait cancelled all speech: the next text starts a new utterance.
  if (r >= 0) speech_continued = !end;
  return r;
}

// Sends one character as a complete utterance, without touching the word, the sentence buffer or
// speech_continued.
int SpeakTypedChar(int ch) {
  int c = ch & 0xFF;
  if (c == 130) c = 252;
  else if (c == 131) c = SOFT_BLANK;
  int kind = SynthKind();
  if (kind == 0 && (c == '[' || c == SOFT_BLANK)) return 0;
  if (kind == 1 && c && std::strchr(" !#.?", c)) return 0;
  // These are not queued; the caller gets the character less 32, so a blank gives 0 and ! gives 1.
  if (kind == 2 && c && std::strchr(" !&,.:;?^", c)) return c - 32;
  SpeechRequest req{};
  req.flags = SR_SYNTH | SR_NEW_UTTERANCE | SR_END_MARK;
  req.length = 1;
  req.text[0] = static_cast<uint8_t>(c);
  return QueueSpeech(&req);
}

// The request carries the pointer itself, marked as pooled like the sentence blocks, so the caller
// must pass a pool block and leave it alone afterwards. The length field has 8 bits, hence the cut
// at 255.
int SpeakBuffer(char* text) {
  if (!DEV_ASSERT(text != nullptr)) return 0;
  size_t len = std::strlen(text);
  DEV_ASSERT(len <= 255);
  SpeechRequest req{};
  req.flags = SR_SYNTH | SR_NEW_UTTERANCE | SR_END_MARK | SR_POOLED;
  req.length = static_cast<uint8_t>(std::min<size_t>(len, 255));
  req.sptr = text;
  return QueueSpeech(&req);
}

// Takes over text and frees it on each path except the null one, so the caller must not use it
// again. Words are replaced as in the main pipeline, but in local buffers, so a half-collected
// sentence is not disturbed.
int QueuePromptText(char* text) {
  if (!text) return 0;
  char* out = BufAlloc(OWNER_PROMPT, PROMPT_BLOCK);
  char* word = BufAlloc(OWNER_PROMPT_WORD, PROMPT_BLOCK);
  if (!out || !word) {
    if (out) BufFree(&out);
    if (word) BufFree(&word);
    BufFree(&text);
    // No request will go out to move the prompt on, so the state is cleared and scanning is
    // started from here.
    prompt_state = 0;
    speech_links.request_scan_start();
    return 0;
  }
  bool dectalk = SynthKind() == 0;
  int ol = 0, wl = 0;
  bool command = false;
  char repl[PROMPT_BLOCK];
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);;) {
    unsigned char c = *p;
    // Command text is copied unchanged up to its ] and is neither upper-cased nor looked up.
    if (command) {
      if (c == 0 || ol >= PROMPT_COMMAND_MAX) break;
      out[ol++] = static_cast<char>(c);
      p++;
      if (dectalk && c == ']') command = false;
      continue;
    }
    // The apostrophe is not a delimiter, so "don't" is looked up as one word. Zero counts as one,
    // which lets the last word be replaced before the loop ends.
    bool delimiter = c == 0 || std::strchr(" !\",.:;?[", c);
    if (!delimiter) {
      if (wl >= PROMPT_BLOCK - 1) wl = 0;  // too long a word starts over
      word[wl++] = static_cast<char>(UpperChar(c));
      p++;
      continue;
    }
    if (wl > 0) {
      word[wl] = 0;
      PromptReplacement(word, wl, repl, sizeof repl);
      int n = static_cast<int>(std::strlen(repl));
      wl = 0;
      if (ol + n >= PROMPT_BLOCK - 1) break;  // does not fit before the last byte: the text ends
      std::memcpy(out + ol, repl, static_cast<size_t>(n));
      ol += n;
    }
    if (c == 0 || ol >= PROMPT_BLOCK - 1) break;
    out[ol++] = static_cast<char>(c);
    p++;
    if (dectalk && c == '[') command = true;
  }
  // The cut comes after the replacements, since these can make the text longer than what was
  // passed in.
  out[std::min(ol, static_cast<int>(PROMPT_MAX))] = 0;
  BufFree(&word);
  BufFree(&text);
  SpeechRequest req{};
  req.flags = SR_SYNTH | SR_PROMPT | (1 << SR_VOICE_SHIFT) | SR_NEW_UTTERANCE | SR_END_MARK | SR_POOLED;
  req.length = static_cast<uint8_t>(std::strlen(out));
  req.sptr = out;
  // Set before queueing: the worker may take the request at once, and a later store would
  // overwrite its 3.
  prompt_state = 1;  // queued; the worker makes it 3 when it hands it over
  int r = QueueSpeech(&req);
  // Any result but 1 is treated as not queued, and the prompt is given up as when no block was
  // free.
  if (r != 1) {
    prompt_state = 0;
    speech_links.request_scan_start();
  }
  return r;
}

// The flags stay 0, without SR_SYNTH, which sets these codes apart from text. They are copied, so
// the caller keeps its array; too many are reported and cut.
int QueueRecordedSpeech(const uint8_t* codes, unsigned numcodes, char letter) {
  if (numcodes > SR_MAX_CODES) {
    ProgramError("numcodes <= sizeof(spblk.blk.ch)", __FILE__, __LINE__);
    numcodes = SR_MAX_CODES;
  }
  SpeechRequest req{};
  req.letter = static_cast<uint8_t>(letter);
  req.length = static_cast<uint8_t>(numcodes);
  if (codes && numcodes) std::memcpy(req.text, codes, numcodes);
  return QueueSpeech(&req);
}

int SpeakDisplay() {
  if (!CtrlAllowsSpeech()) return 0;
  for (int row = 0; row < 2; row++) {
    const char* line = speech_links.lcd_line(row);
    if (!line) continue;
    char text[52];
    std::snprintf(text, sizeof text, "%.51s", line);
    int r = SpeakString(text);
    if (r < 0) return r;
  }
  // One flush after both rows, so the display is spoken as a single utterance.
  return FlushSpeechBuffer(1);
}

int SpeakAll() { return SpeakEditorSpan(speech_links.editor_text); }

int SpeakSentence() { return SpeakEditorSpan(speech_links.editor_sentence); }

// Fetches the sentence at the cursor, moves the cursor to the following one, then speaks the
// sentence fetched first. Repeated calls thus step through the text.
int SpeakNextSentence() {
  SpeechTextSpan s{}, all{};
  int have = speech_links.editor_sentence(&s);
  if (have && s.length > 0 && speech_links.editor_text(&all)) {
    const char* pos = s.start + s.length;
    const char* end = all.start + all.length;
    // The span leaves out the mark that ends the sentence: the next sentence
    // starts past it.
    while (pos < end && (*pos == '.' || *pos == '!' || *pos == '?')) pos++;
    // In "Hi. Go on" the cursor lands on G. With "Hi." or "Hi." and a carriage return no further
    // sentence follows, and the cursor stays.
    if (pos < end - 1) {
      while (pos < end && (*pos == ' ' || *pos == '\r' || static_cast<uint8_t>(*pos) == SOFT_BLANK)) pos++;
      speech_links.editor_show_cursor_at(pos);
    }
  }
  // Checked after the move, so the cursor advances even when nothing is spoken.
  if (!CtrlAllowsSpeech()) return 0;
  if (!have) return 0;
  return SpeakSpan(s);
}

int SpeakLastSelection() { return SpeakEditorSpan(speech_links.editor_take_marked); }

int SpeechOn() {
  // With CTRL only speak_output changes; the stored setting and the speech lamp stay as they are.
  if (ctrl_pending) {
    ctrl_pending = 0;
    speak_output = 1;
    RedrawModifierLamps();
    return 1;
  }
  speak_output = 1;
  status.set_speech_on(1);
  speech_links.paint_speech_lamp(LAMP_ON);
  return 1;
}

int SpeechOff() {
  // The CTRL form leaves the setting and the lamp alone and, unlike the full switch-off below,
  // does not call StopSpeech.
  if (ctrl_pending) {
    ctrl_pending = 0;
    speak_output = 0;
    RedrawModifierLamps();
    return 1;
  }
  speak_output = 0;
  status.set_speech_on(0);
  StopSpeech();
  speech_links.paint_speech_lamp(LAMP_OFF);
  return 1;
}

// Goes by the stored setting, not by speak_output, so an earlier CTRL change does not affect which
// way it switches.
int SpeechOnOff() { return status.speech_on() ? SpeechOff() : SpeechOn(); }

// Drops a half-collected word and unsent text but keeps a block already held. Both voice prefixes
// are built here; FlushSpeechBuffer reads the first.
void InitSpeechBuffers() {
  word_len = 0;
  word_buf[0] = word_key[0] = 0;
  if (!sentence) NewSentenceBuffer(OWNER_SENTENCE_START);
  sentence_wp = sentence_word = sentence;
  speech_continued = 0;
  BuildVoicePrefix(0);
  BuildVoicePrefix(1);
}

void SetSoftBlankFlag(int on) { alt_pronunciation = on; }

// Leaves the collected text in place, but its request will start a new utterance. Clearing
// in_command keeps an unclosed [ from holding later letters out of the dictionary.
void ResetSpeechContinuation() {
  in_command = 0;
  speech_continued = 0;
}
