// Speech and sound as the rest of the device sees it: the one ring of speech
// requests and its worker, the engine's start and stop, and speaking text
// (characters, words, sentences, the display).
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/tts.h"

// ---------------------------------------------------------------------------
// Speech requests.

// SpeechRequest.flags
enum : uint8_t {
  SR_END_MARK = 0x01,       // an end index mark follows the text
  SR_POOLED = 0x02,         // the text lives in the pool block sptr, owned by the request
  SR_PROMPT = 0x04,         // an auditory prompt
  SR_VOICE_MASK = 0x18,     // voice slot << 3: 0 main voice, 1 prompt voice
  SR_SYNTH = 0x20,          // synthesized text (clear: a recorded message)
  SR_NEW_UTTERANCE = 0x80,  // put the voice prefix and a start index mark in front
};
enum { SR_VOICE_SHIFT = 3, SR_INLINE_MAX = 5, SR_MAX_CODES = 6 };

// One request, copied by value into the ring (in memory only).
struct SpeechRequest {
  uint8_t flags;
  uint8_t length;    // synthesized: text bytes (0..255); recorded: codes (0..6)
  uint8_t letter;    // recorded: the recording's kind letter ('M', 'A', 'P', 'T')
  uint8_t text[7];   // synthesized, not pooled: the text; recorded: the codes
  char* sptr;        // synthesized, pooled: the text (length counts, no NUL needed)
};

enum { SPEECH_QUEUE_SLOTS = 8, DECBUF_SIZE = 320 };

struct SpeechQueueSTRUCT {
  SpeechRequest slot[SPEECH_QUEUE_SLOTS];
  uint8_t write, read;  // modulo 8; empty when equal
};

extern SpeechQueueSTRUCT speech_queue;
extern SpeechRequest crntsp;
extern char decbuf[DECBUF_SIZE];
extern uint8_t speech_busy;
// 0 idle, 1 main voice speaking, 2 main voice finished, 3 prompt voice speaking,
// 4 prompt voice finished.
extern int speech_state;
extern int speech_failed;
extern plat::TtsHandle speech_engine;
// Set while QueueSpeech waits for room: the idle step holds auditory prompts back.
extern int speech_wait;
// A wait for an end that has not come for this long, with nothing sounding, is
// taken as lost (tests set 0).
extern int speech_watchdog_ms;

// Returns 1 when queued (also when a synthesized request was dropped because the
// engine did not start), -1 when the user abandoned a wait on a full ring. A
// pooled text belongs to the queue from the call on.
int QueueSpeech(const SpeechRequest* req);
void ServiceSpeechQueue(int from_notification);
// The engine's index notification, with the index message's lParam.
void OnSpeechIndexMark(unsigned mark);
void StopSpeech();
int StartSynthesizer();
int StopSynthesizer();
int StartSpeechEngine();
int ShutDownSpeechEngine();
// The engine has text to speak or sound still playing.
int bSpeechEngineBusy();
// Rewrites Euro amounts in place; text is a DECBUF_SIZE buffer.
void ExpandEuroAmounts(char* text);
// The engine's version as "%d.%02d (build %X)". Returns the text's length.
int GetSpeechVersionText(char* out, int size);

// The end of a recorded playback reaches the worker as a window message, so the
// worker runs on the GUI thread only. The player's thread calls
// PostSpeechPlaybackEnd; the window procedure hands the message to
// OnSpeechPlaybackEnd with its wParam.
void PostSpeechPlaybackEnd();
void OnSpeechPlaybackEnd(uint32_t generation);

// ---------------------------------------------------------------------------
// Speaking text.

int SpeakChar(int code);
int SpeakString(const char* text);
int AddSentenceChar(uint8_t ch);
int AddSentenceText(const char* text);
int FlushSpeechBuffer(int end_of_utterance);
int SpeakTypedChar(int ch);
int SpeakBuffer(char* pooled_text);
int QueuePromptText(char* pooled_text);
int QueueRecordedSpeech(const uint8_t* codes, unsigned numcodes, char letter);
int SpeakDisplay();
int SpeakAll();
int SpeakSentence();
int SpeakNextSentence();
int SpeakLastSelection();
int SpeechOn();
int SpeechOff();
int SpeechOnOff();
void InitSpeechBuffers();
// The alternate-pronunciation flag (the soft-blank flag) for the next word.
void SetSoftBlankFlag(int on);
// Whether an utterance is continued: the next request gets no voice prefix.
extern uint8_t speech_continued;
// Clears the inside-command flag and speech_continued (part of StopSpeech).
void ResetSpeechContinuation();

// ---------------------------------------------------------------------------
// Voices, the speech menu and songs.

enum { VOICE_SLOTS = 4, VOICE_PREFIX_SIZE = 152 };
extern char voice_prefix[VOICE_SLOTS][VOICE_PREFIX_SIZE];
// Rebuilds the slot's prefix from its voice setting (slot 0 main, 1 prompt).
void BuildVoicePrefix(int slot);
// The user-defined voice is read from its file again at the next build.
void ReloadUserVoice();
// The factory voices: main PAUL 0x4220, prompt HARRY 0x3121.
int SetDefaultVoiceSettings();
// 1 when text (a VOICE_PREFIX_SIZE buffer) is a valid voice definition; the
// text may be rewritten in place (":ra" to ":rate", a missing rate filled in,
// the text cut after "save ]").
int ValidateVoiceDefinition(char* text, int slot);
// 1 when a valid definition was saved.
int EditVoiceDefinition(int slot);
int SpeechMenu();
// SING: the song of func_args[0] (64..77); returns its index.
int Sing();
// The song chosen (0..13), -1 on Cancel.
int ChooseSong();

// ---------------------------------------------------------------------------
// Recorded speech.

// "RSP\<area digit>\" + letter + two hex digits per code + ".WAV" (area <= 0:
// the current user area); letter 'T', the temporary recording, has no area
// folder. In a static buffer.
const char* RecordingFileName(const uint8_t* codes, int numcodes, char letter, int area);
// "RSP\T" + the code in hex + ".WAV".
const char* TempRecordingName(int code);
void DeleteRecording(const uint8_t* codes, int numcodes, char letter);
// Every recording of letter and id (-1: all of letter; letter 0: the folder).
void DeleteRecordings(char letter, int id, int area);
// Renames a recording file (replacing the target). 1 done.
int RenameRecording(const char* from, const char* to);
// Every recording of the current user area (a reset of the area).
void DeleteAreaRecordings();
// Records into the temporary file of code until the key held is let go;
// nonzero when something was recorded (an empty recording leaves no file).
unsigned RecordMessage(char code);
// The "Record Message" step of the editors: 1 when a recording was made.
int RunRecordMenu();
// The number of bars of the level meter for a peak sample value.
int MeterBars(int peak);
// Copies a sound file chosen by the user in the open dialog over the temporary
// recording: 1 done, 0 when cancelled, refused (damaged or unsupported; the
// user is told) or failed.
int ImportSound(int code);
int ImportSoundFile(int code, const char* host_path);
// Queues the temporary recording of code for playback.
int PlayTempRecording(int code);
// Makes the temporary recording of code the item's recording, replacing the one
// it had (inside a change, at its commit). Without a temporary recording
// nothing changes (0); one that cannot be moved is noted as a failed write
// (inside a change, the change fails) and gives 0.
int MoveTempRecording(int code, const uint8_t* codes, int numcodes, char letter);
// The player, for the speech worker: 1 when the request's recording plays (its
// end is posted with PostSpeechPlaybackEnd), 0 when there is nothing to play.
int StartPlayback(const SpeechRequest* req);
void StopPlayback();
int bPlaybackRunning();

// ---------------------------------------------------------------------------
// Auditory prompts.

// 0 none, 1 prompt queued, 3 prompt being spoken (set by the worker).
extern uint8_t prompt_state;
// A scan move (or a direct-selection touch) asks for a prompt; the idle step
// takes the flag and calls SpeakScanPrompt.
extern int scan_prompt_due;
// Queues the prompt for what the scan cursor shows (with direct selection: the
// key RequestKeyPrompt named); with nothing to say the scan goes on at once.
void SpeakScanPrompt();
// The prompt's end: the scan's timers go on. Returns 1.
int ScanPromptDone();
// Cuts a running prompt short (from another thread: on the GUI thread, through
// MSG_STOP_SCAN_PROMPT).
void StopScanPrompt();
// Direct selection: the first touch of the key at row, col asks for its prompt.
void RequestKeyPrompt(int row, int col);
// The text of the prompt as it would be queued now ("" when nothing is said):
// at most 253 characters, no engine command brackets or control bytes.
std::string ScanPromptText();
// What a stored message says as a prompt: the text after a PROMPT-MARKER, or
// its plain text outside TEXT-MARKER and SERIAL-MARKER spans; a lone character
// by its name, a lone token by its function's name, tokens only as "macro ".
std::string SpokenPartOfMessage(const std::string& message);
// The first 8 characters of the icon's name, '-', '/' and '_' as blanks, a
// blank before each digit.
std::string SpokenIconName(int icon);

// ---------------------------------------------------------------------------
// The output volume: the gain of the audio out (speech and recordings), never
// the system mixer.

// Level 0..20: 0 silence, else (level x 2926 + 7000) / 65535. A level above 20
// is reported and used as 20.
void SetVolume(int level);
