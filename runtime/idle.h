// The idle step every device wait runs, the auto power-down timer, the
// shutdown all exits go through, the status-panel lamps, the warning beep and
// tone levels, the memory queries and the hardware hooks (which answer as a
// healthy device would).
#pragma once

// Minutes of auto power-down, by status.power_down.
extern const int power_down_minutes[4];
// The last clock text drawn.
extern char clock_text[17];
extern int clock_timer;         // 1 s, allocated on first use
extern int power_down_timer;    // allocated at power-on
extern int tone_present;        // never set on the PC
extern int lock_msg_due;        // the system-lock message is to be shown

// One idle step; it also writes the changes a few seconds after they were made
// (runtime/saving.h).
void Idle();
// Called on every user activity.
void RestartPowerDownTimer();
void AllocatePowerDownTimer();
// Saves (when save) and powers off; does not return.
void Shutdown(int save, int progress);

void RedrawStatusPanel();
void DrawModifierLamps();
inline void RedrawModifierLamps() { DrawModifierLamps(); }
void DrawLoggingLamp();
void DrawStatusLampTest();

// The warning sound, unless the random-keys test runs or Raspberries are OFF
// and force is 0. Returns 1.
int ErrorBeep(int force);
void PlayTone(int frequency, int duration, int outputs);
// The tone generator's attenuation 0..20 (20 silent) for a beep volume and a
// volume.
int ToneLevel(int beepVolume, int volume);

int GetTotalMemory(int kind);
// 1, or 0 after reporting the shortage.
int bEnoughMemory();

void ApplyVolumeSettings();
void UpdateAudioRouting();
void InitAudioSwitches();
void ApplyAudioSwitches();

// The PC's answers to the battery monitor and the device self-tests.
int bCanSaveChanges();
int AlwaysTrue();
void EmptyHook();
inline void HardwareHook() { EmptyHook(); }
int ReadHardwareZero();
int CodecWrite(int reg, int value);
void* CodecBegin(void* buffer);

