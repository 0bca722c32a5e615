// The device clock over the host's local time.
#include "runtime/devclock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "runtime/globals.h"

// Keeps the device clock as a difference from the host clock, so it runs on by itself once set.
// SetDeviceTime and TakeClockOffset write the offset and DeviceTime adds it to each host reading.
// All three work in seconds since 1970, which CivilSeconds and CivilTime convert through the two
// day-number functions.
int64_t clock_offset = 0;

int bLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  return month == 2 && bLeapYear(year) ? 29 : days[month - 1];
}

// The era-based conversion: exact for every Gregorian date.
int64_t DaysFromCivil(int year, int month, int day) {
  // The year is counted from March, so a leap day falls at its end; January and February belong to
  // the year before.
  int64_t y = year - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // Days since 1 March: 1 March gives 0, and 29 February gives (153 * 11 + 2) / 5 + 28 = 365.
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2 ? 1 : 0));
}

int64_t CivilSeconds(const plat::LocalTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

plat::LocalTime CivilTime(int64_t s) {
  // Rounds down for times before 1970 too, which keeps rest within 0..86399: s = -1 gives day -1
  // and 23:59:59.
  int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  int64_t rest = s - days * 86400;
  plat::LocalTime t{};
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  t.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
  return t;
}

plat::LocalTime DeviceTime() {
  plat::LocalTime host = plat::GetLocalTime();
  if (!clock_offset) return host;
  return CivilTime(CivilSeconds(host) + clock_offset);
}

void SetDeviceTime(const plat::LocalTime& t) {
  int64_t offset = CivilSeconds(t) - CivilSeconds(plat::GetLocalTime());
  if (offset != clock_offset) settings_dirty = 1;
  clock_offset = offset;
}

int64_t TakeClockOffset(const char* text) {
  // Cleared first, so each refusal below leaves the device on host time.
  clock_offset = 0;
  if (!text) return 0;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE) return 0;
  while (*end == ' ' || *end == '\t') end++;
  if (*end) return 0;
  // Only offsets that keep the clock within the years it can show.
  const int64_t kSpan = 400LL * 366 * 86400;
  // Tested before the addition below, which a huge number from the text could overflow.
  if (v > kSpan || v < -kSpan) return 0;
  plat::LocalTime t = CivilTime(CivilSeconds(plat::GetLocalTime()) + v);
  if (t.year < CLOCK_FIRST_YEAR || t.year > CLOCK_LAST_YEAR) return 0;
  clock_offset = v;
  return v;
}
