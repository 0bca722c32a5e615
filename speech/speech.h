// Speech and sound as the rest of the device sees it.
#pragma once

#include <cstdint>

extern int speech_failed;

void StartSynthesizer();
void StopSynthesizer();
void OnSpeechIndexMark(int32_t mark);
void InitSpeechBuffers();
int SpeakChar(int c);
int SpeakTypedChar(int c);
void FlushSpeechBuffer(int end);
void SetSoftBlankFlag(int on);
void QueueRecordedSpeech(const uint8_t* codes, int count, int kind);
