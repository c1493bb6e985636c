// Text, number and date helpers with the class library's semantics, used by every layer:
// Format, integer and float text, Round/MulDiv, the A-Z case helpers and TDateTime.
// The decimal separator is always "." unless a caller formats for the user's locale.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/WinDef.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"

// ---- Format ------------------------------------------------------------------------------

// One argument of Format. Narrow text (const char*, std::string) is taken as UTF-8, which
// is what literals in this code base are; wide text is passed through.
class FormatArg {
 public:
  enum class Kind { Int, UInt, Float, Wide, Pointer };
  template <typename T>
  requires(std::is_integral_v<T>&& std::is_signed_v<T> && !std::is_same_v<T, bool> &&
           !std::is_same_v<T, char>) FormatArg(T v)
      : kind_(Kind::Int), i_(v) {}
  template <typename T>
  requires(std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool> &&
           !std::is_same_v<T, char16_t> && !std::is_same_v<T, char>) FormatArg(T v)
      : kind_(Kind::UInt), u_(v) {}
  FormatArg(bool v) : kind_(Kind::Int), i_(v ? 1 : 0) {}
  FormatArg(double v) : kind_(Kind::Float), f_(v) {}
  FormatArg(float v) : kind_(Kind::Float), f_(v) {}
  FormatArg(long double v) : kind_(Kind::Float), f_(static_cast<double>(v)) {}
  FormatArg(char16_t c) : kind_(Kind::Wide), s_(1, c) {}
  FormatArg(char c) : kind_(Kind::Wide), s_(1, static_cast<char16_t>(static_cast<unsigned char>(c))) {}
  FormatArg(const WideString& s) : kind_(Kind::Wide), s_(s) {}
  FormatArg(std::u16string_view s) : kind_(Kind::Wide), s_(s) {}
  FormatArg(const char16_t* s) : kind_(Kind::Wide), s_(s ? s : u"") {}
  FormatArg(const std::string& s) : kind_(Kind::Wide), s_(UTF8ToWide(s)) {}
  FormatArg(std::string_view s) : kind_(Kind::Wide), s_(UTF8ToWide(s)) {}
  FormatArg(const char* s) : kind_(Kind::Wide), s_(UTF8ToWide(s ? s : "")) {}
  FormatArg(const void* p) : kind_(Kind::Pointer), u_(reinterpret_cast<std::uintptr_t>(p)) {}

  Kind kind() const { return kind_; }
  std::int64_t asInt() const { return kind_ == Kind::UInt ? static_cast<std::int64_t>(u_) : i_; }
  std::uint64_t asUInt() const { return kind_ == Kind::Int ? static_cast<std::uint64_t>(i_) : u_; }
  double asFloat() const { return f_; }
  const WideString& asText() const { return s_; }

 private:
  Kind kind_;
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double f_ = 0;
  WideString s_;
};

// Format("%s has %d items", {name, n}). Specifiers: %[index:][-][width][.precision]type
// with types d u e f g n m p s x and '*' for width or precision taken from the arguments.
// A mismatch raises EConvertError "Format '%s' invalid or incompatible with argument".
WideString Format(std::u16string_view fmt, std::initializer_list<FormatArg> args);
// The same for narrow (UTF-8) text, for log lines and file formats.
std::string FormatA(std::string_view fmt, std::initializer_list<FormatArg> args);
// Text made safe inside markup and quoted attribute values: & < > " as entities.
std::string EscapeMarkupText(std::string_view text);
WideString EscapeMarkupText(std::u16string_view text);

// ---- Integers and floats -----------------------------------------------------------------

WideString IntToStr(std::int64_t v);
WideString IntToHex(std::uint64_t v, int digits);
// Accepts blanks before the number, a sign, decimal or hex ("$1F", "0x1F"); nothing after.
bool TryStrToInt(std::u16string_view s, int& value);
bool TryStrToInt64(std::u16string_view s, std::int64_t& value);
// The sign, base prefix ("$" or "0x"; a bare "x" too when asked) and digits of integer
// text, for callers with range rules of their own. False for any other character, for no
// digits, or for a magnitude above 32 bits.
struct IntegerText {
  bool negative = false;
  int base = 10;
  std::uint64_t magnitude = 0;
};
bool ParseIntegerText(std::u16string_view s, IntegerText& out, bool bareXIsHex = false);
int StrToInt(std::u16string_view s);  // raises EConvertError "'%s' is not a valid integer value"
int StrToIntDef(std::u16string_view s, int def);
std::int64_t StrToInt64(std::u16string_view s);
std::int64_t StrToInt64Def(std::u16string_view s, std::int64_t def);

// General format with 15 significant digits: "0.1", "1E-5", "1.5E20", "-INF", "NAN".
WideString FloatToStr(double v);
// Float text with '.' as separator; blanks around the number are allowed.
bool TryStrToFloat(std::u16string_view s, double& value);
double StrToFloat(std::u16string_view s);  // raises EConvertError "'%s' is not a valid floating point value"
double StrToFloatDef(std::u16string_view s, double def);
// Fixed notation with the given number of decimals ("%.*f" without locale).
WideString FloatToStrF(double v, int decimals);

// Rounds half to even, as the class library's Round does.
std::int64_t Round(double v);
std::int64_t Trunc(double v);
// (a * b) / c with a 64-bit intermediate, rounded half away from zero; -1 for c == 0 or
// a result outside 32 bits.
int MulDiv(int a, int b, int c);

// ---- Case and comparison -----------------------------------------------------------------

// Fold A-Z / a-z only; every other character is left as it is.
WideString UpperCase(std::u16string_view s);
WideString LowerCase(std::u16string_view s);
AnsiString UpperCase(std::string_view s);
AnsiString LowerCase(std::string_view s);
int CompareText(std::u16string_view a, std::u16string_view b);  // A-Z folded, ordinal
bool SameText(std::u16string_view a, std::u16string_view b);
int CompareStr(std::u16string_view a, std::u16string_view b);  // ordinal
// Full Unicode case mapping (the user locale's rules for letters beyond A-Z).
WideString AnsiUpperCase(std::u16string_view s);
WideString AnsiLowerCase(std::u16string_view s);
int AnsiCompareText(std::u16string_view a, std::u16string_view b);
int AnsiCompareStr(std::u16string_view a, std::u16string_view b);
bool AnsiSameText(std::u16string_view a, std::u16string_view b);
char16_t UpCaseChar(char16_t c);

WideString Trim(std::u16string_view s);  // removes characters up to code 32 at both ends
WideString TrimLeft(std::u16string_view s);
WideString TrimRight(std::u16string_view s);
AnsiString Trim(std::string_view s);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
WideString StringReplace(std::u16string_view s, std::u16string_view from, std::u16string_view to,
                         unsigned flags);
// 1-based position of sub in s, 0 when absent.
int Pos(std::u16string_view sub, std::u16string_view s);
// 1-based copy as the class library's Copy: clamps start and count.
WideString Copy(std::u16string_view s, int index, int count);
WideString QuotedStr(std::u16string_view s);
bool StartsText(std::u16string_view sub, std::u16string_view s);
bool EndsText(std::u16string_view sub, std::u16string_view s);

// ---- TDateTime ---------------------------------------------------------------------------

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

struct TSystemTimeParts {
  WORD Year = 0, Month = 0, DayOfWeek = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Milliseconds = 0;
};

constexpr double MSecsPerDay = 86400000.0;
constexpr double UnixDateDelta = 25569.0;  // 1970-01-01 as TDateTime

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);  // raises EConvertError "Invalid argument to date encode"
TDateTime EncodeTime(int hour, int min, int sec,
                     int msec);  // raises EConvertError "Invalid argument to time encode"
void DecodeDate(TDateTime dt, WORD& year, WORD& month, WORD& day);
void DecodeTime(TDateTime dt, WORD& hour, WORD& min, WORD& sec, WORD& msec);
TSystemTimeParts DecodeDateTime(TDateTime dt);
int DayOfWeek(TDateTime dt);  // 1 = Sunday ... 7 = Saturday
TDateTime IncMonth(TDateTime dt, int months);
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);
// The current local date and time, read from the replaceable clock.
TDateTime Now();
TDateTime Date();
TDateTime UnixToDateTime(std::int64_t seconds);
std::int64_t DateTimeToUnix(TDateTime dt);
// Pattern letters: yyyy yy m mm mmm mmmm d dd ddd dddd h hh n nn s ss z zzz am/pm "..." '...'.
WideString FormatDateTime(std::u16string_view pattern, TDateTime dt);
WideString DateTimeToStr(TDateTime dt);  // "yyyy-mm-dd hh:nn:ss" (time omitted when 0)
