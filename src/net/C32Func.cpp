/*
 * Parses internet date texts into local date-times and formats date-times as HTTP dates, with
 * small ASCII case-insensitive text helpers beside them. A date-time is a double counting days
 * from 1899-12-30, and adding or removing kUnixEpochDays converts it to and from the Unix seconds
 * that gmtime_r, localtime_r and mktime take. InternetDateToLocalTime cuts words off its text with
 * CutText and nextWord, builds the date with encodeDate and daysFromCivil, reads the clock time,
 * subtracts any numeric zone to reach UTC, and adds the local offset in force at that moment.
 * LocalTimeToHttpDate goes the other way through mktime and FormatHttpDate.
 */
#include "net/C32Func.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>

namespace {

// Keys are upper case because MonthFromName and DayFromName upper-case their input first; the
// index plus one is the number returned.
constexpr const char16_t* kDayNames[] = {u"SUN", u"MON", u"TUE", u"WED", u"THU", u"FRI", u"SAT"};
constexpr const char16_t* kMonthKeys[] = {u"JAN", u"FEB", u"MAR", u"APR", u"MAY", u"JUN",
                                          u"JUL", u"AUG", u"SEP", u"OCT", u"NOV", u"DEC"};
// Output spellings for FormatHttpDate, indexed by tm_mon (0-11) and tm_wday (0 is Sunday).
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kDayOutNames[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

// Days between 1899-12-30 and 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;
constexpr double kSecondsPerDay = 86400.0;

// Only a-z change, so every comparison built on this ignores case for ASCII letters alone.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

WideString upperCase(const WideString& s) {
  WideString r = s;
  for (auto& c : r) c = upper(c);
  return r;
}

bool sameText(const WideString& a, const WideString& b, bool caseSensitive) {
  return caseSensitive ? a == b : upperCase(a) == upperCase(b);
}

// Every unit at or below a blank counts as blank, control characters included.
WideString trim(const WideString& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

WideString trimLeft(const WideString& s) {
  size_t b = 0;
  while (b < s.size() && s[b] <= u' ') ++b;
  return s.substr(b);
}

// At most nine digits keeps the value below 10^9, so int cannot overflow; a sign, an inner blank
// or any other non-digit gives none, and "0099" gives 99.
std::optional<int> toInt(const WideString& s) {
  WideString t = trim(s);
  if (t.empty() || t.size() > 9) return std::nullopt;
  int v = 0;
  for (char16_t c : t) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + (c - u'0');
  }
  return v;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the year before, so the leap day ends each 400-year
  // era; 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097+135080-719468
  // = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::optional<TDateTime> encodeDate(int y, int m, int d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years 1-9999 only, and February 29 only in leap years: 2000-02-29 passes, 1900-02-29 is
  // refused; 1970-01-01 becomes 0+25569.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return std::nullopt;
  if (d > kDays[m - 1] + (m == 2 && isLeap(y) ? 1 : 0)) return std::nullopt;
  return static_cast<double>(daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d))) +
         kUnixEpochDays;
}

// A moment as whole seconds since 1970 (rounded to the nearest second) and back.
std::int64_t toUnixSeconds(TDateTime t) {
  // llround takes a half second away from zero.
  return static_cast<std::int64_t>(std::llround((t - kUnixEpochDays) * kSecondsPerDay));
}

// Takes the next blank-separated word off the front of text.
WideString nextWord(WideString& text) {
  // Trimming first keeps leading blanks from yielding an empty word; when no blank is left, the
  // whole rest is the word and text becomes empty.
  text = trimLeft(text);
  return CutText(text, u" ", true, true);
}

}  // namespace

int LastPosText(const WideString& Sub, const WideString& Text, int Start) {
  // rfind from index from-1 finds the last match starting at or before 1-based position from; Sub
  // "ab" in "xabab" gives 4, or 2 with Start 3.
  if (Sub.empty() || Text.size() < Sub.size()) return 0;
  WideString s = upperCase(Sub), t = upperCase(Text);
  size_t from = Start < 0 ? t.size() : static_cast<size_t>(Start);
  if (from < 1) return 0;
  auto pos = t.rfind(s, from - 1);
  return pos == WideString::npos ? 0 : static_cast<int>(pos) + 1;
}

WideString CutText(WideString& Text, const WideString& Delimiter, bool Delete, bool CaseSensitive) {
  // An empty delimiter counts as not found; upper-casing keeps lengths, so a position found in the
  // copies is valid in Text.
  size_t pos = Delimiter.empty()
                   ? WideString::npos
                   : (CaseSensitive ? Text.find(Delimiter) : upperCase(Text).find(upperCase(Delimiter)));
  if (pos == WideString::npos) {
    WideString all = Text;
    if (Delete) Text.clear();
    return all;
  }
  WideString head = Text.substr(0, pos);
  if (Delete) Text = Text.substr(pos + Delimiter.size());
  return head;
}

int IndexOfText(const WideString& Text, const std::vector<WideString>& Items, bool CaseSensitive) {
  for (size_t i = 0; i < Items.size(); ++i)
    if (sameText(Text, Items[i], CaseSensitive)) return static_cast<int>(i);
  return -1;
}

int MonthFromName(const WideString& Text) {
  WideString u = upperCase(Text);
  for (int i = 0; i < 12; ++i)
    if (u == kMonthKeys[i]) return i + 1;
  return 0;
}

int DayFromName(const WideString& Text) {
  WideString u = upperCase(Text);
  for (int i = 0; i < 7; ++i)
    if (u == kDayNames[i]) return i + 1;
  return 0;
}

TDateTime GmtOffsetFromText(const WideString& Text) {
  // Exactly a sign and four digits are read, and anything after them is ignored; "+0130" gives
  // 90/1440 = 0.0625.
  if (Text.size() < 5 || (Text[0] != u'+' && Text[0] != u'-')) return 0;
  for (int i = 1; i < 5; ++i)
    if (Text[i] < u'0' || Text[i] > u'9') return 0;
  int hh = (Text[1] - u'0') * 10 + (Text[2] - u'0');
  int mm = (Text[3] - u'0') * 10 + (Text[4] - u'0');
  TDateTime offset = (hh * 60 + mm) / 1440.0;
  return Text[0] == u'-' ? -offset : offset;
}

TDateTime LocalTimeOffsetAt(TDateTime Utc) {
  time_t t = static_cast<time_t>(toUnixSeconds(Utc));
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return 0;
  // tm_gmtoff is seconds east of UTC, so +3600 gives 1/24; 0 when localtime_r fails.
  return static_cast<double>(local.tm_gmtoff) / kSecondsPerDay;
}

TDateTime LocalTimeOffset() {
  return LocalTimeOffsetAt(static_cast<double>(std::time(nullptr)) / kSecondsPerDay + kUnixEpochDays);
}

TDateTime InternetDateToLocalTime(const WideString& Text) {
  WideString text = trim(Text);
  if (text.empty()) return 0;

  // A leading weekday is dropped; "Thu,01" first gets a blank after the comma so nextWord removes
  // "Thu," alone.
  if (text.size() >= 3 && DayFromName(text.substr(0, 3)) > 0) {
    if (text.size() > 4 && text[3] == u',' && text[4] != u' ')
      text = text.substr(0, 4) + u" " + text.substr(4);
    nextWord(text);
  }
  text = trimLeft(text);
  auto firstBlank = text.find(u' ');
  auto dash = text.find(u'-', 1);
  // A dash before the first blank marks the RFC 850 form "01-Jan-04"; otherwise the fields split
  // on blanks, as in "01 Jan 2004" or asctime's "Jan  1".
  WideString sep = (dash != WideString::npos && dash < firstBlank) ? u"-" : u" ";
  auto part = [&]() {
    text = trimLeft(text);
    return CutText(text, sep, true, true);
  };

  int month, day;
  WideString first = part();
  // A month name first is the asctime order. An unreadable day becomes 1, while an unreadable
  // month stays 0 and encodeDate refuses it.
  if ((month = MonthFromName(first)) > 0) {
    day = toInt(part()).value_or(1);
  } else {
    day = toInt(first).value_or(1);
    month = MonthFromName(part());
  }

  WideString yearWord = nextWord(text);
  std::optional<int> year = toInt(yearWord);
  // For "Jan  1 00:00:00 2004" the clock word fails toInt, so the next word is the year and the
  // clock is put back in front of text.
  if (!year) {  // asctime: the time comes before the year
    year = toInt(nextWord(text));
    text = yearWord + u" " + text;
  }
  if (!year) return 0;
  // Two-digit years: 04 becomes 2004, 94 becomes 1994.
  if (*year < 80)
    *year += 2000;
  else if (*year < 100)
    *year += 1900;

  std::optional<TDateTime> date = encodeDate(*year, month, day);
  if (!date) return 0;

  WideString upperText = upperCase(text);
  bool am = false, pm = false;
  // AM or PM is looked for anywhere in the rest, and the text is cut there.
  if (auto p = upperText.find(u"AM"); p != WideString::npos) {
    am = true;
    text.resize(p);
  } else if (auto q = upperText.find(u"PM"); q != WideString::npos) {
    pm = true;
    text.resize(q);
  }
  TDateTime time = 0;
  if (text.find(u':') != WideString::npos) {
    WideString clock = nextWord(text);
    int parts[3] = {0, 0, 0};
    // Up to three colon fields, missing ones staying 0: "9:05" gives 9, 5, 0.
    for (int& p : parts) {
      if (clock.empty()) break;
      auto v = toInt(CutText(clock, u":", true, true));
      if (!v) return 0;
      p = *v;
    }
    // A second of 60 passes for a leap second.
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 60) return 0;
    // 12 AM becomes hour 0, and 1-11 PM gain 12, while 12 PM stays 12.
    if (am && parts[0] == 12) parts[0] = 0;
    if (pm && parts[0] < 12) parts[0] += 12;
    time = (parts[0] * 3600 + parts[1] * 60 + parts[2]) / kSecondsPerDay;
  }
  WideString rest = trim(text);
  // Only a numeric "+hhmm" zone moves the time; "GMT" is too short and counts as 0.
  TDateTime zone = rest.size() > 4 ? GmtOffsetFromText(rest) : 0;
  // "10:00 +0200" gives 08:00 UTC, to which the offset in force then is added.
  TDateTime utc = *date + time - zone;
  return utc + LocalTimeOffsetAt(utc);
}

WideString FormatHttpDate(TDateTime Time) {
  std::int64_t secs = toUnixSeconds(Time);
  time_t t = static_cast<time_t>(secs);
  struct tm u {};
  if (gmtime_r(&t, &u) == nullptr) return {};
  char buf[64];
  // %.2d and %.4d pad with zeros, as in "THU, 01 Jan 2004 00:00:00 GMT".
  std::snprintf(buf, sizeof(buf), "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT", kDayOutNames[u.tm_wday], u.tm_mday,
                kMonthNames[u.tm_mon], u.tm_year + 1900, u.tm_hour, u.tm_min, u.tm_sec);
  return UTF8ToWide(buf);
}

WideString LocalTimeToHttpDate(TDateTime LocalTime) {
  // Read the local wall-clock fields and let the C library find the offset in force then.
  std::int64_t secs = toUnixSeconds(LocalTime);
  // Treating the wall-clock value as UTC makes gmtime_r return those same fields; mktime with
  // tm_isdst -1 then reads them as local time and picks summer or winter time itself.
  time_t asUtc = static_cast<time_t>(secs);
  struct tm fields {};
  if (gmtime_r(&asUtc, &fields) == nullptr) return {};
  fields.tm_isdst = -1;
  time_t moment = mktime(&fields);
  // When mktime fails, today's offset is used instead.
  if (moment == static_cast<time_t>(-1)) return FormatHttpDate(LocalTime - LocalTimeOffset());
  return FormatHttpDate(static_cast<double>(moment) / kSecondsPerDay + kUnixEpochDays);
}
