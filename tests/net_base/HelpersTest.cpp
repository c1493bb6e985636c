// URL, header, chunk and internet-date helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "net/Base64.h"
#include "net/C32Func.h"
#include "net/GlobalUtils.h"

namespace {

// A UTC date-time as days since 1899-12-30.
double utcDays(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  // Zero-initialising leaves tm_isdst and the other fields at 0, and timegm reads the fields as
  // UTC.
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // Seconds become days and are shifted to the 1899-12-30 origin, e.g. 1970-01-02 gives 86400 /
  // 86400 + 25569 = 25570.
  return static_cast<double>(timegm(&t)) / 86400.0 + 25569.0;
}

// Sets TZ for one test and restores it afterwards.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    // Records whether TZ was set at all, so the destructor can unset it again instead of leaving
    // an empty value.
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", tz, 1);
    // tzset makes the C library reread TZ; without it the change might not take effect.
    tzset();
  }
  ~ScopedTZ() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

// A POSIX TZ rule: one hour east of UTC, with summer time from the last Sunday in March to the
// last Sunday in October at 03:00.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// One second as a fraction of a day, used as the comparison tolerance.
constexpr double kSecond = 1.0 / 86400.0;

}  // namespace

TEST(GlobalUtils, TextHelpers) {
  // Only spaces are encoded; '%' and non-ASCII characters pass through unchanged.
  EXPECT_EQ(EncodeURLSpaces(u"a b%c \u00e9 "), u"a%20b%c%20\u00e9%20");
  EXPECT_EQ(ExtractURLBase(u"http://h/a/b.zip"), u"http://h/a");
  // With no '/' the text comes back unchanged.
  EXPECT_EQ(ExtractURLBase(u"nofolder"), u"nofolder");
  EXPECT_EQ(ExtractURLFileName(u"http://h/a/b.zip"), u"b.zip");
  // A URL with no path has an empty file name, whatever the case of the scheme.
  EXPECT_EQ(ExtractURLFileName(u"HTTP://host"), u"");
  EXPECT_EQ(ExtractURLFileName(u"https://host"), u"");
  EXPECT_EQ(ExtractDigits(u"HTTP/1.1 200 OK", 9), u"200");
  EXPECT_EQ(ExtractDigits(u"no digits", 1), u"");
  // A start past the end of the text gives an empty result.
  EXPECT_EQ(ExtractDigits(u"12", 5), u"");
  // The value after the separator is trimmed of surrounding spaces.
  EXPECT_EQ(HeaderValueAfter(u"Content-Length:  42 ", 1, u':'), u"42");
  EXPECT_EQ(HeaderValueAfter(u"a:b:c", 3, u':'), u"c");
  EXPECT_EQ(HeaderValueAfter(u"none", 1, u':'), u"");
  std::int64_t total = -1;
  EXPECT_EQ(ParseContentRange(u"100-199/1000", total), 100);
  EXPECT_EQ(total, 1000);
  // Non-numeric parts still yield numbers rather than a failure, and the total falls to 0.
  EXPECT_EQ(ParseContentRange(u"x-9/abc", total), 10);
  EXPECT_EQ(total, 0);
}

TEST(GlobalUtils, ParseURL) {
  struct Case {
    const char16_t* url;
    bool ok;
    // The defaults let the failing cases give only the URL and the expected result.
    const char16_t *hostPort = u"", *path = u"", *last = u"", *host = u"", *port = u"";
  } cases[] = {
      {u"http://example.com:8080/dir/file.php?a=1", true, u"example.com:8080", u"/dir/file.php?a=1",
       u"file.php?a=1", u"example.com", u"8080"},
      {u"https://example.com", true, u"example.com", u"/", u"", u"example.com", u"443"},
      {u"HTTP://Host/A/", true, u"Host", u"/A/", u"", u"Host", u""},
      {u"http://host/a:b/c", true, u"host", u"/a:b/c", u"c", u"host", u""},
      {u"http://host?q=a/b", true, u"host", u"/?q=a/b", u"?q=a/b", u"host", u""},
      {u"http://[::1]:8080/x", true, u"[::1]:8080", u"/x", u"x", u"::1", u"8080"},
      {u"https://[2001:db8::1]/", true, u"[2001:db8::1]", u"/", u"", u"2001:db8::1", u"443"},
      {u"ftp://host/x", false},
      {u"http://user:pw@host/", false},
      {u"http://host:99999/", false},
      {u"http://host:8o/", false},
      {u"http:///path", false},
      {u"http://ho\r\nst/", false},
      {u"http://[::1/", false},
  };
  for (const auto& c : cases) {
    WideString hp, path, last, host, port;
    SCOPED_TRACE(WideToUTF8(c.url));
    // ASSERT, so the outputs are compared only when parsing agreed with the expectation.
    ASSERT_EQ(ParseURL(c.url, hp, path, last, host, port), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(hp, c.hostPort);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
  WideString hp, path, last, host, port;
  // A 256-character host is rejected.
  EXPECT_FALSE(ParseURL(u"http://" + WideString(256, u'a') + u"/", hp, path, last, host, port));
}

TEST(GlobalUtils, ParseChunkSize) {
  struct Case {
    std::string buf;
    bool ok;
    std::int64_t size;
    // next is the index just after the line end; "1a;name=val\r\n" is 13 characters long, so next
    // is 13, and the extension after ';' is ignored.
    int next;
  } cases[] = {
      {"1a;name=val\r\nrest", true, 26, 13},
      {"\r\n0\r\n\r\n", true, 0, 5},
      {"FFFF \r\n", true, 65535, 7},
      {"zz\r\n5\r\n", true, 5, 7},
      {"1a", false, 0, -1},               // line not complete yet
      {"123456789abcdef", false, 0, -1},  // no line end within the limit
      {"100000000\r\n", false, 0, -1},    // 4 GiB: beyond any chunk we accept
      {"0ffffffff\r\n", true, 0xffffffffLL, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buf);
    int next = -1;
    std::int64_t size = -1;
    EXPECT_EQ(ParseChunkSize(c.buf.data(), 0, static_cast<int>(c.buf.size()), next, size), c.ok);
    EXPECT_EQ(size, c.size);
    if (c.ok) {
      EXPECT_EQ(next, c.next);
    }
  }
  // Start and End bound the scan.
  std::string two = "xx10\r\n";
  int next = 0;
  std::int64_t size = 0;
  // Scanning indexes 2 to 6 reads "10\r\n", hex 16; ending at 5 cuts off the '\n', so the line is
  // incomplete.
  EXPECT_TRUE(ParseChunkSize(two.data(), 2, 6, next, size));
  EXPECT_EQ(size, 16);
  EXPECT_FALSE(ParseChunkSize(two.data(), 2, 5, next, size));
}

TEST(C32Func, TextHelpers) {
  // The match ignores case and positions count from 1: the last "ab" in "xABxab" starts at 5, a
  // limit of 4 finds "AB" at 2, and 0 means not found.
  EXPECT_EQ(LastPosText(u"ab", u"xABxab"), 5);
  EXPECT_EQ(LastPosText(u"ab", u"xABxab", 4), 2);
  EXPECT_EQ(LastPosText(u"zz", u"xABxab"), 0);
  WideString t = u"key=Value=2";
  EXPECT_EQ(CutText(t, u"=", true, true), u"key");
  EXPECT_EQ(t, u"Value=2");
  t = u"aXb";
  EXPECT_EQ(CutText(t, u"x", false, false), u"a");
  EXPECT_EQ(t, u"aXb");
  EXPECT_EQ(CutText(t, u"x", true, true), u"aXb");
  EXPECT_EQ(t, u"");
  // With false the match ignores case, so "B" finds "b" at index 1; with true it finds nothing.
  EXPECT_EQ(IndexOfText(u"B", {u"a", u"b"}, false), 1);
  EXPECT_EQ(IndexOfText(u"B", {u"a", u"b"}, true), -1);
  EXPECT_EQ(MonthFromName(u"dec"), 12);
  // Only three-letter month names are recognised.
  EXPECT_EQ(MonthFromName(u"December"), 0);
  // "Sat" gives 7, so the week counts from Sunday as 1.
  EXPECT_EQ(DayFromName(u"Sat"), 7);
  EXPECT_NEAR(GmtOffsetFromText(u"+0130"), 1.5 / 24, 1e-12);
  EXPECT_NEAR(GmtOffsetFromText(u"-0500"), -5.0 / 24, 1e-12);
  EXPECT_EQ(GmtOffsetFromText(u"GMT"), 0);
  // An offset without minutes is not read as an offset and gives 0.
  EXPECT_EQ(GmtOffsetFromText(u"+01"), 0);
  EXPECT_EQ(EncodeBase64(""), "");
  // One input byte makes two characters plus "==" padding, and two bytes make three plus "=".
  EXPECT_EQ(EncodeBase64("f"), "Zg==");
  EXPECT_EQ(EncodeBase64("fo"), "Zm8=");
  EXPECT_EQ(EncodeBase64("user:pass"), "dXNlcjpwYXNz");
}

TEST(C32Func, InternetDatesInEveryForm) {
  const double moment = utcDays(1994, 11, 6, 8, 49, 37);
  // The same moment in the three usual HTTP date forms, plus numeric offsets, no space after the
  // comma and an AM marker.
  const char16_t* forms[] = {
      u"Sun, 06 Nov 1994 08:49:37 GMT",    u"Sunday, 06-Nov-94 08:49:37 GMT", u"Sun Nov  6 08:49:37 1994",
      u"Sun, 06 Nov 1994 09:49:37 +0100",  u"Sun,06 Nov 1994 08:49:37 GMT",   u"06 Nov 1994 03:49:37 -0500",
      u"Sun, 06 Nov 1994 08:49:37 AM GMT",
  };
  struct Zone {
    const char* tz;
    double offsetHours;
  } zones[] = {{"UTC0", 0}, {kCentralEurope, 1}, {"EST5EDT,M3.2.0,M11.1.0", -5}};
  for (const auto& z : zones) {
    ScopedTZ tz(z.tz);
    for (const char16_t* f : forms) {
      SCOPED_TRACE(std::string(z.tz) + " " + WideToUTF8(f));
      // The expected local time is the UTC moment plus the zone offset, e.g. 08:49:37 UTC is
      // 09:49:37 under CET.
      EXPECT_NEAR(InternetDateToLocalTime(f), moment + z.offsetHours / 24, kSecond / 2);
    }
  }
  ScopedTZ tz("UTC0");
  // 12 PM stays 12:15, and 12 AM becomes 00:15.
  EXPECT_NEAR(InternetDateToLocalTime(u"Sun, 06 Nov 1994 12:15:00 PM GMT"), utcDays(1994, 11, 6, 12, 15),
              kSecond);
  EXPECT_NEAR(InternetDateToLocalTime(u"Sun, 06 Nov 1994 12:15:00 AM GMT"), utcDays(1994, 11, 6, 0, 15),
              kSecond);
  // The two-digit year 70 is read as 2070.
  EXPECT_NEAR(InternetDateToLocalTime(u"Thu, 01 Jan 70 00:00:00 GMT"), utcDays(2070, 1, 1), kSecond);
  // Empty, blank, unparsable and out-of-range dates all return 0.
  for (const char16_t* bad :
       {u"", u"   ", u"garbage", u"Sun, 31 Feb 1994 08:49:37 GMT", u"Sun, 06 Nov 1994 25:00:00 GMT"})
    EXPECT_EQ(InternetDateToLocalTime(bad), 0) << WideToUTF8(bad);
}

TEST(C32Func, ZoneOffsetIsTheOneInForceAtThatDate) {
  ScopedTZ tz(kCentralEurope);
  // Summer time applies to a July date whatever the season is today.
  EXPECT_NEAR(InternetDateToLocalTime(u"Thu, 01 Jul 2004 12:00:00 GMT"), utcDays(2004, 7, 1, 14),
              kSecond / 2);
  EXPECT_NEAR(InternetDateToLocalTime(u"Thu, 01 Jan 2004 12:00:00 GMT"), utcDays(2004, 1, 1, 13),
              kSecond / 2);
  // Converting back subtracts the offset in force at that date, and the weekday comes out in
  // capitals.
  EXPECT_EQ(LocalTimeToHttpDate(utcDays(2004, 7, 1, 14)), u"THU, 01 Jul 2004 12:00:00 GMT");
  EXPECT_EQ(LocalTimeToHttpDate(utcDays(2004, 1, 1, 13)), u"THU, 01 Jan 2004 12:00:00 GMT");
  EXPECT_NEAR(LocalTimeOffsetAt(utcDays(2004, 7, 1)), 2.0 / 24, 1e-9);
  double now = LocalTimeOffset();
  // The offset right now is one or two hours, depending on the current season.
  EXPECT_TRUE(std::fabs(now - 1.0 / 24) < 1e-9 || std::fabs(now - 2.0 / 24) < 1e-9);
}

TEST(C32Func, FormatHttpDate) {
  // No zone is set for these two lines and the expected text equals the UTC moment, so the value
  // is formatted without any zone shift.
  EXPECT_EQ(FormatHttpDate(utcDays(2004, 1, 1)), u"THU, 01 Jan 2004 00:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(utcDays(1999, 12, 31, 23, 59, 59)), u"FRI, 31 Dec 1999 23:59:59 GMT");
  // What is written reads back as the same moment.
  ScopedTZ tz("UTC0");
  double t = utcDays(2026, 3, 29, 1, 30, 5);
  // Under UTC the formatted text parses back to the same moment within half a second.
  EXPECT_NEAR(InternetDateToLocalTime(FormatHttpDate(t)), t, kSecond / 2);
}
