// The device's clock: the host's local time moved by an offset the CLOCK MENU
// sets (the host clock itself is never set). The offset, in seconds, is kept as
// "ClockOffset=N" in "Voc\TY.INI" when it is not 0, and survives a factory
// reset. Every time the device reads goes through DeviceTime.
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum { CLOCK_FIRST_YEAR = 2000, CLOCK_LAST_YEAR = 2299 };

// Seconds added to the host's local time.
extern int64_t clock_offset;

plat::LocalTime DeviceTime();
// Makes the device clock show t from now on (marks the INI file for writing).
void SetDeviceTime(const plat::LocalTime& t);
// Takes an offset read from the INI file; one that is not a number or that puts
// the device clock outside CLOCK_FIRST_YEAR..CLOCK_LAST_YEAR reads as 0.
// Returns the offset taken.
int64_t TakeClockOffset(const char* text);

// Gregorian calendar arithmetic.
int bLeapYear(int year);
int DaysInMonth(int year, int month);
// Days since 1970-01-01 and back.
int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int& year, int& month, int& day);
// Seconds since 1970-01-01 00:00:00 of a civil time, and back (weekday filled).
int64_t CivilSeconds(const plat::LocalTime& t);
plat::LocalTime CivilTime(int64_t seconds);
