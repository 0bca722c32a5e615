// The idle step, power-down, shutdown and the small hardware hooks.
#pragma once

void Idle();
// Saves (when save) and powers off; does not return, except that a user's exit
// whose save fails reports it and keeps running.
void Shutdown(int save, int progress);
void ErrorBeep(int force);
void RedrawModifierLamps();
void InitAudioSwitches();
void ApplyVolumeSettings();
void UpdateAudioRouting();
void RedrawStatusPanel();
void RestartPowerDownTimer();
void AllocatePowerDownTimer();
void HardwareHook();
