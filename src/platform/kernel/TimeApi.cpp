/*
 * Converts between FILETIME ticks, calendar SYSTEMTIME fields, Unix seconds for the C library's
 * local-time rules, and packed DOS dates. Calendar arithmetic goes through day counts relative to
 * 1970-01-01: daysFromCivil turns a date into such a count, and FileTimeToSystemTime runs the same
 * steps backwards, so both directions agree on leap years. The local conversions pass through Unix
 * seconds and carry the sub-second remainder separately.
 */
#include "platform/kernel/TimeApi.h"

#include <ctime>

#include "platform/kernel/Clock.h"
#include "platform/kernel/WinError.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;

// Years are shifted to begin in March so the leap day ends a year, and eras are 400 years of
// 146097 days; the floor division keeps negative years right. For 1970-01-01: y 1969, era 4, yoe
// 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Seconds since the Unix epoch of a FILETIME (may be negative before 1970).
std::int64_t unixSeconds(std::uint64_t ft, std::int64_t& rest100ns) {
  // Floor division: one tick before the Unix epoch gives rel -1, sec 0 and rest -1, which the
  // correction turns into sec -1 and rest 9999999.
  const std::int64_t rel = static_cast<std::int64_t>(ft - kFileTimeUnixEpoch);
  std::int64_t sec = rel / kTicksPerSecond;
  rest100ns = rel % kTicksPerSecond;
  if (rest100ns < 0) {
    rest100ns += kTicksPerSecond;
    --sec;
  }
  return sec;
}

}  // namespace

void GetSystemTimeAsFileTime(FILETIME* ft) { *ft = U64ToFileTime(CurrentClock().SystemTime100ns()); }

void GetSystemTime(SYSTEMTIME* st) {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  FileTimeToSystemTime(&ft, st);
}

void GetLocalTime(SYSTEMTIME* st) {
  FILETIME ft, local;
  GetSystemTimeAsFileTime(&ft);
  FileTimeToLocalFileTime(&ft, &local);
  FileTimeToSystemTime(&local, st);
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
  const std::uint64_t v = FileTimeToU64(*ft);
  // Values with the top bit set are refused, so the day count fits the signed arithmetic below.
  if (v >= 0x8000000000000000ULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::uint64_t days = v / (86400ULL * kTicksPerSecond);
  const std::uint64_t inDay = v % (86400ULL * kTicksPerSecond);
  // Civil date of days since 1601-01-01.
  std::int64_t z = static_cast<std::int64_t>(days) + daysFromCivil(1601, 1, 1) + 719468;
  // z counts days from 0000-03-01, the origin daysFromCivil removes with its 719468, and the steps
  // below invert it. For v equal to kFileTimeUnixEpoch, days is 134774, giving 1970-01-01 with
  // wDayOfWeek (134774 + 1) % 7 = 4, Thursday with Sunday as 0.
  const std::int64_t era = z / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  // This is the same upper year bound that SystemTimeToFileTime accepts.
  if (y > 30827) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st->wHour = static_cast<WORD>(inDay / (3600ULL * kTicksPerSecond));
  st->wMinute = static_cast<WORD>(inDay / (60ULL * kTicksPerSecond) % 60);
  st->wSecond = static_cast<WORD>(inDay / kTicksPerSecond % 60);
  st->wMilliseconds = static_cast<WORD>(inDay / 10000 % 1000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int y = st->wYear, m = st->wMonth;
  const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  // February 29 passes only in leap years; wDayOfWeek is not read.
  if (y < 1601 || y > 30827 || m < 1 || m > 12 || st->wDay < 1 ||
      st->wDay > kDays[m - 1] + (m == 2 && leap) || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 ||
      st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t days = daysFromCivil(y, m, st->wDay) - daysFromCivil(1601, 1, 1);
  const std::uint64_t v = static_cast<std::uint64_t>(days) * 86400ULL * kTicksPerSecond +
                          ((st->wHour * 60ULL + st->wMinute) * 60ULL + st->wSecond) * kTicksPerSecond +
                          st->wMilliseconds * 10000ULL;
  *ft = U64ToFileTime(v);
  return TRUE;
}

// Local time uses the C library's zone rules for the moment in question (so summer time
// is applied per date, as the file times of old photos need).
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  std::int64_t rest;
  const time_t sec = static_cast<time_t>(unixSeconds(FileTimeToU64(*utc), rest));
  tm parts{};
  if (!localtime_r(&sec, &parts)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *local = U64ToFileTime(FileTimeToU64(*utc) + static_cast<std::uint64_t>(parts.tm_gmtoff * kTicksPerSecond));
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(local, &st)) return FALSE;
  tm parts{};
  parts.tm_year = st.wYear - 1900;
  parts.tm_mon = st.wMonth - 1;
  parts.tm_mday = st.wDay;
  parts.tm_hour = st.wHour;
  parts.tm_min = st.wMinute;
  parts.tm_sec = st.wSecond;
  // A value of -1 lets mktime decide from the zone rules whether summer time holds on that date.
  parts.tm_isdst = -1;
  const time_t sec = mktime(&parts);
  // mktime also answers -1 for one second before the epoch, so a -1 in 1969 or 1970 is taken as a
  // real time.
  if (sec == static_cast<time_t>(-1) && !(st.wYear == 1969 || st.wYear == 1970)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::int64_t rest;
  // Only the sub-second remainder is used, because mktime works in whole seconds.
  unixSeconds(FileTimeToU64(*local), rest);
  const std::int64_t v =
      static_cast<std::int64_t>(kFileTimeUnixEpoch) + static_cast<std::int64_t>(sec) * kTicksPerSecond + rest;
  if (v < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *utc = U64ToFileTime(static_cast<std::uint64_t>(v));
  return TRUE;
}

BOOL FileTimeToDosDateTime(const FILETIME* ft, WORD* fatDate, WORD* fatTime) {
  SYSTEMTIME st;
  // Checking the year after conversion keeps the seven-bit year field within 0..127 above 1980.
  if (!FileTimeToSystemTime(ft, &st) || st.wYear < 1980 || st.wYear > 2107) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *fatDate = static_cast<WORD>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
  *fatTime = static_cast<WORD>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
  return TRUE;
}

BOOL DosDateTimeToFileTime(WORD fatDate, WORD fatTime, FILETIME* ft) {
  SYSTEMTIME st;
  st.wYear = static_cast<WORD>((fatDate >> 9) + 1980);
  st.wMonth = static_cast<WORD>((fatDate >> 5) & 15);
  st.wDay = static_cast<WORD>(fatDate & 31);
  st.wHour = static_cast<WORD>(fatTime >> 11);
  st.wMinute = static_cast<WORD>((fatTime >> 5) & 63);
  st.wSecond = static_cast<WORD>((fatTime & 31) * 2);
  // Values a DOS field can hold but not mean, such as month 0 or 62 seconds, are refused by
  // SystemTimeToFileTime; milliseconds stay 0 from the SYSTEMTIME initialiser.
  return SystemTimeToFileTime(&st, ft);
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  const auto x = FileTimeToU64(*a), y = FileTimeToU64(*b);
  // Compares the full 64-bit tick counts as unsigned values.
  return x < y ? -1 : x > y ? 1 : 0;
}
