// Stand-ins for speech until it is built: the device is silent.
#include "speech/speech.h"

int speech_failed = 0;

void StartSynthesizer() {}
void StopSynthesizer() {}
void OnSpeechIndexMark(int32_t) {}
void InitSpeechBuffers() {}
int SpeakChar(int) { return 0; }
int SpeakTypedChar(int) { return 0; }
void FlushSpeechBuffer(int) {}
void SetSoftBlankFlag(int) {}
void QueueRecordedSpeech(const uint8_t*, int, int) {}
