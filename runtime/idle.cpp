// The idle step, power-down, shutdown, the status-panel lamps, the warning
// beep and the hardware hooks.
#include "runtime/idle.h"

#include <cstring>

#include "access/access.h"
#include "applets/usagelog.h"
#include "comm/comm.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "menus/msglines.h"
#include "platform/platform.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/iolock.h"
#include "runtime/prompts.h"
#include "runtime/saving.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"
#include "screen/gauges.h"
#include "screen/keydraw.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/sequence.h"
#include "vocab/vocfiles.h"
#include "wordpred/wordpred.h"

// Runs the device's recurring work and its hardware side effects. Idle pumps messages, then steps
// the clock, scan restarts, key and switch input, battery check, timed messages, scan prompt and
// autosave in a fixed order. The tick thread and Idle share the scan prompt flag, and the
// power-down timer functions use the same io_lock. The lamp functions paint fixed screen
// rectangles from the current status, while sound, codec and screen power end in hooks that touch
// no hardware.
const int power_down_minutes[4] = {0, 2, 5, 10};
char clock_text[17] = "";
int clock_timer = -1;
int power_down_timer = -1;
int tone_present = 0;
int lock_msg_due = 0;

namespace {

// Lamp colours of the status panel.
constexpr uint8_t LAMP_ON = 184, LAMP_OFF = COLOR_GREY, LAMP_LOGGING = 227;

// Timer lengths are in units of 10 ms, as 6000 to the minute shows: CLOCK_UNITS is one second,
// WAKE_UNITS a tenth of a second and AUDIO_SWITCH_UNITS one minute.
enum {
  CLOCK_UNITS = 100,
  UNITS_PER_MINUTE = 6000,
  WAKE_UNITS = 10,
  AUDIO_SWITCH_UNITS = 6000,
  TOTAL_MEMORY = 5000000,
  TEXT_LOCK_ON = 99,
  TEXT_LOCK_HOLD = 161,
  TEXT_NO_MEMORY = 469,
};

uint8_t speaker_switch_pending = 0, earphone_switch_pending = 0;
int audio_switch_timer = -1;
int last_tone_outputs = 3;

void WakeTimerDone() {}

// Allocates its timer on first use and, if none is free, tries again on the next idle step. After
// that it compares the time text once per expiry and redraws only when the text differs.
void StepClock() {
  if (clock_timer < 0) {
    clock_timer = AllocateTimer();
    if (clock_timer < 0) return;
    SetupTimer(clock_timer, CLOCK_UNITS, nullptr);
  }
  if (GetTimerRemaining(clock_timer) > 0) return;
  char text[TIME_TEXT_SIZE];
  FormatTimeDate(TD_CLOCK, text);
  // Cuts the text to the 16 characters clock_text can hold, so that both the comparison and the
  // strcpy below work on the same length.
  text[sizeof clock_text - 1] = 0;
  // While a strip covers the clock, clock_text keeps the old text, so the difference remains and
  // the clock is drawn at the first check after the strip has gone.
  if (std::strcmp(text, clock_text) != 0 && !bPredictionStripShown() && !choice_strip_shown) {
    DrawClock();
    std::strcpy(clock_text, text);
  }
  StartTimer(clock_timer);
}

}  // namespace

void Idle() {
  PumpMessage(50, 1);
  RefreshLcd();
  StepClock();
  // The request stays set while automatic restart is off or another technique is chosen. Once
  // taken it is cleared even if the scan is not armed and idle, so it is not retried.
  if (scan_rearm && scan_settings.auto_restart() &&
      (scan_settings.technique() == TECH_1SWITCH || scan_settings.technique() == TECH_2SWITCH)) {
    scan_rearm = 0;
    if (bScanArmedAndIdle()) RequestScanStart();
  }
  if (KeysWaiting() == 0 && TakeTechniqueStartRequest()) StartCurrentTechnique();
  if (!wait_any_key_active) DispatchSwitchEvent();
  CheckBattery();
  if (msg_timer >= 0 && bTimerExpired(msg_timer)) {
    ClearMessageLinesAndRefresh();
    StopTimer(msg_timer);
  }
  // The scan's step timer sets the flag on the tick thread.
  int prompt_due = 0;
  {
    // The flag is tested and cleared under the lock so that a tick in between is not lost. During
    // speech_wait it stays set, which delays the prompt instead of dropping it; the speaking
    // itself happens after the lock is released.
    IoLock hold(io_lock);
    prompt_due = scan_prompt_due && !speech_wait;
    if (prompt_due) scan_prompt_due = 0;
  }
  if (prompt_due) SpeakScanPrompt();
  if (lock_msg_due) {
    lock_msg_due = 0;
    ShowMessage(0, -1, prompts[TEXT_LOCK_ON]);
    ShowMessage(1, -1, prompts[TEXT_LOCK_HOLD]);
    RefreshMessageLines();
    // Passing menu_running as force makes the beep sound inside a menu even when no_raspberries is
    // set.
    ErrorBeep(menu_running);
  }
  AutoSaveStep();
  if (bQuietMoment()) TellUnreadablePicture();
}

// ---------------------------------------------------------------------------
// Power-down and shutdown.

void AllocatePowerDownTimer() {
  IoLock hold(io_lock);
  if (power_down_timer < 0) power_down_timer = AllocateTimer();
}

// Restarts the countdown from its full length; setting 2, for example, gives 5 minutes, or 30000
// units. With power-down set to 0, or before AllocatePowerDownTimer has obtained a timer, it
// returns early and leaves screen_off_count as it was.
void RestartPowerDownTimer() {
  IoLock hold(io_lock);
  if (status.power_down() == 0 || power_down_timer < 0) return;
  if (screen_off_count > 0) {
    EmptyHook();  // screen on
    if (wake_timer < 0) wake_timer = AllocateTimer();
    if (wake_timer >= 0) {
      SetupTimer(wake_timer, WAKE_UNITS, WakeTimerDone);
      StartTimer(wake_timer);
    }
  }
  screen_off_count = 0;
  // Nothing acts on the expiry: the PC never powers itself down.
  StartTimerFor(power_down_timer, power_down_minutes[status.power_down()] * UNITS_PER_MINUTE);
}

// PowerOff runs whether or not save is set. The menu backup must be restored before
// SaveBeforePowerOff, or the half-made menu changes would be what gets saved.
void Shutdown(int save, int progress) {
  if (save) {
    // A close that arrives inside a settings menu saves the settings the menu
    // found, not its half-made changes.
    RestoreMenuStatusBackup();
    // A file that cannot be written (the open notebook's too) is named, and
    // the person tries again or turns off without the changes.
    SaveBeforePowerOff(progress);
    DataLogSave();
  }
  PowerOff();
}

// ---------------------------------------------------------------------------
// The status panel.

void RedrawStatusPanel() {
  if (choice_strip_shown) return;
  if (!status.wp_on()) {
    RedrawGauges();
    SyncPredictionStrip(0);
  }
  DrawModifierLamps();
  FillScreenRect(765, 124, 780, 129, status.speech_on() ? LAMP_ON : LAMP_OFF);
}

void DrawModifierLamps() {
  FillScreenRect(765, 78, 780, 83, status.caps_lock() ? LAMP_ON : LAMP_OFF);
  FillScreenRect(765, 93, 780, 98, shift_pending ? LAMP_ON : LAMP_OFF);
  FillScreenRect(765, 108, 780, 113, ctrl_pending ? LAMP_ON : LAMP_OFF);
}

// The lit lamp is an L made of two bars; the grey rectangle spans both, so switching logging off
// erases the whole shape.
void DrawLoggingLamp() {
  if (global_settings[GS_DATALOGGING]->value) {
    FillScreenRect(687, 122, 688, 130, LAMP_LOGGING);
    FillScreenRect(687, 130, 693, 131, LAMP_LOGGING);
  } else {
    FillScreenRect(687, 122, 693, 131, COLOR_GREY);
  }
}

void DrawStatusLampTest() {
  if (AlwaysTrue()) return;
  for (int i = 0; i <= 12; i++) {
    FillScreenRect(681 + i, 102 + i, 681 + i, 102 + i, COLOR_RED);
    FillScreenRect(693 - i, 102 + i, 693 - i, 102 + i, COLOR_RED);
  }
}

// ---------------------------------------------------------------------------
// Sound.

int ErrorBeep(int force) {
  if (test_mode == TEST_MODE_RANDOM) return 1;
  if (status.no_raspberries() && !force) return 1;
  plat::Transcript("beep");
  return 1;
}

// Between the limits the level is linear in b, with a slope and offset that depend on v; the final
// 0.5 rounds to nearest. For b = 3 and v = 6: 1.86 * 3 + 15.9 - 5.4 + 0.5 = 16.58, giving 16.
int ToneLevel(int b, int v) {
  if (b <= 0 || v == 0) return 0;
  if (b >= 5) return 20;
  return static_cast<int>((v * 0.16 + 0.9) * b + 15.9 - v * 0.9 + 0.5);
}

void PlayTone(int, int, int outputs) {
  if (!tone_present) return;
  // Only the low two bits select outputs; when both are clear the previous choice is kept.
  if ((outputs & 3) != 0) last_tone_outputs = outputs & 3;
  EmptyHook();  // the tone registers
}

int GetTotalMemory(int) { return TOTAL_MEMORY; }

int bEnoughMemory() {
  if (GetTotalMemory(0)) return 1;
  ErrorBeep(0);
  ShowPromptBox(MSGBOX_OK, TEXT_NO_MEMORY);
  return 0;
}

// ---------------------------------------------------------------------------
// Audio routing: the settings are stored; nothing is audible on the PC.

void ApplyVolumeSettings() {
  EmptyHook();  // speaker volume
  EmptyHook();  // earphone volume
}

void UpdateAudioRouting() {
  if (status.external_speaker() && speaker_switch_pending) {
    earphone_switch_pending = speaker_switch_pending;
    speaker_switch_pending = 0;
    EmptyHook();
  }
  bool to_earphone = status.aud_prompts() && status.use_earphone();
  if (earphone_switch_pending && !status.external_speaker() && !to_earphone) {
    speaker_switch_pending = earphone_switch_pending;
    earphone_switch_pending = 0;
    EmptyHook();
  }
  ApplyAudioSwitches();
  // The delay is one unit (10 ms) when prompts go to the earphone without an external speaker,
  // otherwise 200 units (2 seconds).
  if (audio_switch_timer >= 0)
    SetupTimer(audio_switch_timer, to_earphone && !status.external_speaker() ? 1 : 200, ApplyAudioSwitches);
}

void InitAudioSwitches() {
  EmptyHook();
  speaker_switch_pending = earphone_switch_pending = 0;
  if (audio_switch_timer < 0) audio_switch_timer = AllocateTimer();
  if (audio_switch_timer >= 0) SetupTimer(audio_switch_timer, AUDIO_SWITCH_UNITS, ApplyAudioSwitches);
}

void ApplyAudioSwitches() {
  if (!speaker_switch_pending) EmptyHook();
  if (!earphone_switch_pending) EmptyHook();
}

// ---------------------------------------------------------------------------
// Hardware hooks.

int bCanSaveChanges() { return battery.bCanSaveChanges(); }
int AlwaysTrue() { return 1; }
void EmptyHook() {}
int ReadHardwareZero() { return 0; }
// Discards the value and reports success, so the four tone settings ApplyToneControls sends here
// change nothing beyond their stored values.
int CodecWrite(int, int) { return 1; }
void* CodecBegin(void* buffer) { return buffer; }
