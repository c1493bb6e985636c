/*
 * Checks the text, number, date and code-page helpers against fixed results: Format's specifiers
 * and errors, FloatToStr's general form, rounding, parsing with defaults, case and substring
 * helpers with 1-based positions, dates counted in days from 1899-12-30, and ANSI conversion.
 */
#include <gtest/gtest.h>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

TEST(Format, Specifiers) {
  // Every case is formatted while the array is built, so one throwing call fails the whole test.
  // %1:s takes b, %0:s takes a, and a plain %s then continues at index 1; a star takes width or
  // precision from the next argument, so 4 pads the value 1 and 2 cuts xyz to xy.
  struct Case {
    WideString got, want;
  } cases[] = {
      {Format(u"%s has %d items", {u"list", 3}), u"list has 3 items"},
      {Format(u"%5d|%-5d|%.3d", {42, 42, 7}), u"   42|42   |007"},
      {Format(u"%x %.4x %u", {255, 10, -1}), u"FF 000A 4294967295"},
      {Format(u"%.2f %f %.0f", {3.14159, 2.5, 2.5}), u"3.14 2.50 2"},
      {Format(u"%e", {1.5}), u"1.50000000000000E+000"},
      {Format(u"%g %g", {0.5, 1e-5}), u"0.5 1E-5"},
      {Format(u"%n", {1234567.891}), u"1,234,567.89"},
      {Format(u"%1:s %0:s %s", {u"a", u"b"}), u"b a b"},
      {Format(u"%*d|%.*s", {4, 1, 2, u"xyz"}), u"   1|xy"},
      {Format(u"100%%", {}), u"100%"},
      {Format(u"%s", {std::string("utf8 \xC3\xA9")}), u"utf8 \u00E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// EConvertError comes from text given to %d, too few arguments, an integer given to %f, and a lone
// % at the end.
TEST(Format, MismatchRaises) {
  EXPECT_THROW(Format(u"%d", {u"text"}), EConvertError);
  EXPECT_THROW(Format(u"%s %s", {u"one"}), EConvertError);
  EXPECT_THROW(Format(u"%f", {1}), EConvertError);
  EXPECT_THROW(Format(u"abc%", {}), EConvertError);
}

// At most 15 significant digits: 1/3 keeps fifteen threes and 2/3 rounds its last one up; 1E15
// would need a sixteenth digit and switches to exponent form, as does anything below 0.0001.
TEST(Numbers, FloatToStrGeneralFormat) {
  struct Case {
    double v;
    const char16_t* want;
  } cases[] = {
      {0, u"0"},
      {1, u"1"},
      {0.1, u"0.1"},
      {-2.5, u"-2.5"},
      {1e-5, u"1E-5"},
      {0.0001, u"0.0001"},
      {1.5e20, u"1.5E20"},
      {123456789012345.0, u"123456789012345"},
      {1e15, u"1E15"},
      {1.0 / 3, u"0.333333333333333"},
      {2.0 / 3, u"0.666666666666667"},
      {-1.25e-10, u"-1.25E-10"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.v), c.want) << c.v;
}

// Round takes the even neighbour on exact halves, while MulDiv rounds halves away from zero and
// gives -1 for a zero divisor or a result beyond 32 bits, though its product may exceed 32 bits,
// as the last case shows.
TEST(Numbers, RoundHalfToEvenAndMulDiv) {
  EXPECT_EQ(Round(0.5), 0);
  EXPECT_EQ(Round(1.5), 2);
  EXPECT_EQ(Round(2.5), 2);
  EXPECT_EQ(Round(-2.5), -2);
  EXPECT_EQ(Round(2.6), 3);
  EXPECT_EQ(Trunc(-2.7), -2);
  EXPECT_THROW(Round(1e300), EInvalidOp);
  EXPECT_EQ(MulDiv(5, 3, 2), 8);    // 7.5 away from zero
  EXPECT_EQ(MulDiv(-5, 3, 2), -8);  // -7.5 away from zero
  EXPECT_EQ(MulDiv(7, 1, 3), 2);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
  EXPECT_EQ(MulDiv(0x7FFFFFFF, 4, 2), -1);  // does not fit
  EXPECT_EQ(MulDiv(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF);
}

// A sign, leading spaces and hex with $ or 0x are accepted; a trailing space, empty text or a
// decimal above 2147483647 give the default, while $FFFFFFFF keeps its 32 bits and reads as -1.
TEST(Numbers, IntegerText) {
  struct Case {
    const char16_t* text;
    int want;  // 99 = default
  } cases[] = {
      {u"12", 12},  {u"  -7", -7}, {u"$1F", 31}, {u"0x10", 16},       {u"+3", 3},
      {u"12 ", 99}, {u"", 99},     {u"abc", 99}, {u"2147483648", 99}, {u"$FFFFFFFF", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.text, 99), c.want) << WideToUTF8(c.text);
  EXPECT_THROW(StrToInt(u"x"), EConvertError);
  EXPECT_EQ(StrToFloatDef(u" 1.5e3 ", 0), 1500);
  EXPECT_EQ(StrToFloatDef(u"1,5", -1), -1);
  EXPECT_EQ(StrToFloatDef(u"inf", -1), -1);
  EXPECT_EQ(IntToStr(-9223372036854775807LL - 1), u"-9223372036854775808");
}

// The plain helpers fold only A-Z, the Ansi ones other letters too; without rfReplaceAll only the
// first case-sensitive match is replaced, so X is skipped.
TEST(Text, CaseHelpers) {
  EXPECT_EQ(UpperCase(u"abc\u00E9"), u"ABC\u00E9");  // A-Z only
  EXPECT_EQ(AnsiUpperCase(u"abc\u00E9"), u"ABC\u00C9");
  EXPECT_EQ(CompareText(u"Hello", u"hELLO"), 0);
  EXPECT_LT(CompareText(u"a", u"B"), 0);
  EXPECT_TRUE(SameText(u"\u00E9", u"\u00E9"));
  EXPECT_FALSE(SameText(u"\u00E9", u"\u00C9"));
  EXPECT_TRUE(AnsiSameText(u"\u00E9", u"\u00C9"));
  EXPECT_EQ(Trim(u" \t x \r\n"), u"x");
  EXPECT_EQ(StringReplace(u"aXbxc", u"x", u"-", rfReplaceAll | rfIgnoreCase), u"a-b-c");
  EXPECT_EQ(StringReplace(u"aXbxc", u"x", u"-", 0), u"aXb-c");
  EXPECT_EQ(Copy(u"hello", 2, 3), u"ell");
  EXPECT_EQ(Copy(u"hello", 4, 99), u"lo");
  EXPECT_EQ(Pos(u"ll", u"hello"), 3);
}

// DayOfWeek counts Sunday as 1, making Thursday 5; mm after h means minutes, elsewhere the month.
TEST(DateTime, EncodeDecodeAndFormat) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  const TDateTime dt = EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 250);
  const TSystemTimeParts p = DecodeDateTime(dt);
  EXPECT_EQ(p.Year, 2024);
  EXPECT_EQ(p.Month, 2);
  EXPECT_EQ(p.Day, 29);
  EXPECT_EQ(p.Hour, 13);
  EXPECT_EQ(p.Second, 9);
  EXPECT_EQ(p.Milliseconds, 250);
  EXPECT_EQ(DayOfWeek(dt), 5);  // Thursday
  EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", dt), u"2024-02-29 13:05:09.250");
  EXPECT_EQ(FormatDateTime(u"d mmm yy h:mm AM/PM", dt), u"29 Feb 24 1:05 PM");
  // Before the epoch the fraction still counts forward: -1.25 is 1899-12-29 06:00.
  const TSystemTimeParts q = DecodeDateTime(-1.25);
  EXPECT_EQ(q.Day, 29);
  EXPECT_EQ(q.Hour, 6);
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1700000000)), 1700000000);
  // A day the target month lacks becomes its last day: 31 January plus one month in 2024 is 29
  // February.
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31), 1), EncodeDate(2024, 2, 29));
}

// A character the page lacks becomes '?', and one stored as a surrogate pair still yields a single
// '?'; on 936 some characters take two bytes.
TEST(CodePage, AnsiRoundTripsAndReplacement) {
  EXPECT_EQ(AnsiToWide("\x80\xE9\x81", 1252), u"\u20AC\u00E9\u0081");
  EXPECT_EQ(WideToAnsi(u"\u20AC\u00E9\u4E2D", 1252), "\x80\xE9?");
  EXPECT_EQ(WideToAnsi(u"a\U0001F600b", 1252), "a?b");
  EXPECT_EQ(AnsiToWide("\xD6\xD0", 936), u"\u4E2D");
  EXPECT_EQ(WideToAnsi(u"\u4E2D\u00E9", 936), "\xD6\xD0\xA8\xA6");
  EXPECT_EQ(AnsiToWide("\xE9", 28595), u"\u0449");
  EXPECT_EQ(CodePageFromName("UTF-8"), CP_UTF8);
  EXPECT_EQ(CodePageFromName("windows-1251"), 1251u);
  EXPECT_EQ(GetACP(), 1252u);
}
