/*
 * Provides the class library's text, number and date helpers over UTF-16 strings: a Format engine
 * for %[index:][-][width][.precision]type, integer and float parsing and printing, ASCII and
 * locale case mapping with comparisons, 1-based string helpers, date-time arithmetic and markup
 * escaping. Floats print by first reducing to a Decimal of significant digits and a power of ten.
 * Date-times are doubles counting days from 1899-12-30 with the time as the fraction, which
 * splitDateTime and the civil-date routines turn into calendar parts. Bad input makes a Try
 * function return false or throws EConvertError.
 */
#include "platform/rtl/SysUtils.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <limits>

#include "platform/kernel/TimeApi.h"

namespace {

// Widens each byte to the UTF-16 unit of the same value; callers pass only the digit and letter
// text built here.
WideString ascii(std::string_view s) {
  WideString out;
  out.reserve(s.size());
  for (char c : s) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

// ---- float digit generation ----

struct Decimal {
  bool negative = false;
  std::string digits;  // significant digits, no trailing zeros ("" for zero)
  int exponent = 0;    // value = 0.digits * 10^exponent
  bool nan = false, inf = false;
};

// Rounds to precision significant digits (clamped to 1..18) through snprintf's %e, keeps the
// digits and adds one to the exponent to fit the 0.digits form. Example: 123.45 at precision 15
// prints "1.23450000000000e+02", giving digits "12345" and exponent 3.
Decimal toDecimal(double v, int precision) {
  Decimal d;
  if (std::isnan(v)) {
    d.nan = true;
    return d;
  }
  d.negative = std::signbit(v) && v != 0;
  if (std::isinf(v)) {
    d.inf = true;
    return d;
  }
  if (v == 0) return d;
  precision = std::clamp(precision, 1, 18);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, std::fabs(v));
  // buf: d.ddddde[+-]xx
  const char* e = std::strchr(buf, 'e');
  for (const char* p = buf; p < e; ++p)
    if (*p >= '0' && *p <= '9') d.digits += *p;
  d.exponent = std::atoi(e + 1) + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

std::string generalText(double v, int precision) {
  const Decimal d = toDecimal(v, precision);
  if (d.nan) return "NAN";
  if (d.inf) return d.negative ? "-INF" : "INF";
  if (d.digits.empty()) return "0";
  std::string out = d.negative ? "-" : "";
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (d.digits.size() > 1) out += "." + d.digits.substr(1);
    out += "E" + std::to_string(d.exponent - 1);
    return out;
  }
  if (d.exponent <= 0) {
    out += "0." + std::string(-d.exponent, '0') + d.digits;
  } else if (static_cast<int>(d.digits.size()) <= d.exponent) {
    out += d.digits + std::string(d.exponent - d.digits.size(), '0');
  } else {
    out += d.digits.substr(0, d.exponent) + "." + d.digits.substr(d.exponent);
  }
  return out;
}

std::string fixedText(double v, int decimals) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 18), v);
  std::string s = buf;
  // "-0.00" reads as a negative zero; the class library prints it unsigned.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// Always gives precision significant digits and a signed three-digit exponent, padding back the
// zeros toDecimal stripped. Example: 1234.56 at precision 4 gives "1.235E+003"; zero gives
// "0.000E+000" because its exponent is taken as 0.
std::string scientificText(double v, int precision) {
  const Decimal d = toDecimal(v, precision);
  if (d.nan) return "NAN";
  if (d.inf) return d.negative ? "-INF" : "INF";
  precision = std::clamp(precision, 1, 18);
  std::string digits = d.digits;
  digits.resize(precision, '0');
  const int exp = d.digits.empty() ? 0 : d.exponent - 1;
  std::string out = d.negative ? "-" : "";
  out += digits[0];
  if (precision > 1) out += "." + digits.substr(1);
  char ebuf[16];
  std::snprintf(ebuf, sizeof ebuf, "E%c%03d", exp < 0 ? '-' : '+', std::abs(exp));
  return out + ebuf;
}

// Puts a comma before every third integer digit counted back from the point, leaving sign and
// fraction alone: "-1234567.89" gives "-1,234,567.89". The separator is always a comma.
std::string groupThousands(const std::string& fixed) {
  size_t start = fixed[0] == '-' ? 1 : 0;
  size_t dot = fixed.find('.');
  if (dot == std::string::npos) dot = fixed.size();
  std::string intPart = fixed.substr(start, dot - start);
  std::string grouped;
  for (size_t i = 0; i < intPart.size(); ++i) {
    if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += ',';
    grouped += intPart[i];
  }
  return fixed.substr(0, start) + grouped + fixed.substr(dot);
}

[[noreturn]] void badFormat(std::u16string_view fmt) {
  throw EConvertError(u"Format '" + WideString(fmt) + u"' invalid or incompatible with argument");
}

// Base 16 prints upper-case hex and any other base prints decimal; zeros are added in front up to
// minDigits, and a zero or negative minDigits adds none. Example: 255 in base 16 with 4 digits
// gives "00FF".
std::string uintText(std::uint64_t v, int base, int minDigits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, base == 16 ? "%llX" : "%llu", static_cast<unsigned long long>(v));
  std::string s = buf;
  if (static_cast<int>(s.size()) < minDigits) s.insert(0, minDigits - s.size(), '0');
  return s;
}

// The magnitude is negated in unsigned arithmetic so INT64_MIN fits; padding counts digits only,
// so -5 with 3 digits gives "-005".
std::string intText(std::int64_t v, int minDigits) {
  const bool neg = v < 0;
  const std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  return (neg ? "-" : "") + uintText(mag, 10, minDigits);
}

}  // namespace

// ---- Format ------------------------------------------------------------------------------

WideString Format(std::u16string_view fmt, std::initializer_list<FormatArg> args) {
  // Copies plain text and expands each specifier in one pass. Arguments are taken in order from
  // next, which an index resets, so "%1:s %s" prints args[1] then args[2]. Running out of
  // arguments, a type that does not fit its argument, an unknown type or a '%' at the very end
  // throws EConvertError; unused arguments are ignored.
  WideString out;
  out.reserve(fmt.size() + 16 * args.size());
  const FormatArg* argv = args.begin();
  const size_t argc = args.size();
  size_t next = 0;
  auto takeArg = [&]() -> const FormatArg& {
    if (next >= argc) badFormat(fmt);
    return argv[next++];
  };
  // Reads either a '*' argument, which must be Int or UInt, or decimal digits capped at 2^20; the
  // cap also keeps value * 10 from overflowing. Returns false when neither is present, so the
  // caller keeps its default.
  auto readNumber = [&](size_t& i, int& value) -> bool {
    if (i < fmt.size() && fmt[i] == u'*') {
      const FormatArg& a = takeArg();
      if (a.kind() != FormatArg::Kind::Int && a.kind() != FormatArg::Kind::UInt) badFormat(fmt);
      value = static_cast<int>(a.asInt());
      ++i;
      return true;
    }
    bool any = false;
    value = 0;
    while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
      value = std::min(value * 10 + (fmt[i] - u'0'), 1 << 20);
      ++i;
      any = true;
    }
    return any;
  };

  for (size_t i = 0; i < fmt.size(); ++i) {
    const char16_t c = fmt[i];
    if (c != u'%') {
      out += c;
      continue;
    }
    if (++i >= fmt.size()) badFormat(fmt);
    if (fmt[i] == u'%') {
      out += u'%';
      continue;
    }
    // [index:]
    size_t save = i;
    // Digits count as an index only when ':' follows; otherwise i is rewound and they are read
    // again as the width, as in "%5d". A '*' is not probed here, so the probe never consumes an
    // argument.
    int number = 0;
    if (fmt[i] != u'*' && readNumber(i, number) && i < fmt.size() && fmt[i] == u':') {
      next = static_cast<size_t>(number);
      ++i;
    } else {
      i = save;
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == u'-') {
      left = true;
      ++i;
    }
    int width = 0;
    readNumber(i, width);
    // -1 marks no precision, so each type applies its own default; a '.' without digits means 0.
    int precision = -1;
    if (i < fmt.size() && fmt[i] == u'.') {
      ++i;
      if (!readNumber(i, precision)) precision = 0;
    }
    if (i >= fmt.size()) badFormat(fmt);
    const char16_t type = static_cast<char16_t>(fmt[i] | 0x20);  // types are case-blind
    const FormatArg& a = takeArg();
    WideString piece;
    using K = FormatArg::Kind;
    switch (type) {
      case u'd':
        if (a.kind() != K::Int && a.kind() != K::UInt) badFormat(fmt);
        piece =
            ascii(a.kind() == K::UInt ? uintText(a.asUInt(), 10, precision) : intText(a.asInt(), precision));
        break;
      // A negative Int prints as its 32-bit unsigned pattern: -1 gives "4294967295" here and
      // "FFFFFFFF" under x. Under d, precision is the minimum digit count, so "%.4d" of 42 gives
      // "0042".
      case u'u':
        if (a.kind() != K::Int && a.kind() != K::UInt) badFormat(fmt);
        piece = ascii(a.kind() == K::Int && a.asInt() < 0
                          ? uintText(static_cast<std::uint32_t>(a.asInt()), 10, precision)
                          : uintText(a.asUInt(), 10, precision));
        break;
      // Under x the pattern rule covers only negatives in 32-bit range; other values print
      // asUInt() in hex.
      case u'x':
        if (a.kind() != K::Int && a.kind() != K::UInt) badFormat(fmt);
        piece = ascii(a.kind() == K::Int && a.asInt() < 0 && a.asInt() >= INT32_MIN
                          ? uintText(static_cast<std::uint32_t>(a.asInt()), 16, precision)
                          : uintText(a.asUInt(), 16, precision));
        break;
      // Only Float arguments are accepted. The defaults are 15 significant digits for e and g and
      // 2 decimals for f, n and m; n and m add commas to finite values, so %n of 1234567.891 gives
      // "1,234,567.89".
      case u'e':
      case u'f':
      case u'g':
      case u'n':
      case u'm': {
        double v = 0;
        if (a.kind() == K::Float)
          v = a.asFloat();
        else
          badFormat(fmt);
        if (type == u'e') piece = ascii(scientificText(v, precision < 0 ? 15 : precision));
        if (type == u'f') piece = ascii(fixedText(v, precision < 0 ? 2 : precision));
        if (type == u'g') piece = ascii(generalText(v, precision < 0 ? 15 : precision));
        if (type == u'n' || type == u'm') {
          std::string t = fixedText(v, precision < 0 ? 2 : precision);
          piece = ascii(std::isfinite(v) ? groupThousands(t) : t);
        }
        break;
      }
      case u'p':
        if (a.kind() != K::Pointer && a.kind() != K::UInt && a.kind() != K::Int) badFormat(fmt);
        piece = ascii(uintText(a.asUInt(), 16, static_cast<int>(2 * sizeof(void*))));
        break;
      // Precision truncates: "%.3s" of "abcdef" gives "abc".
      case u's':
        if (a.kind() != K::Wide) badFormat(fmt);
        piece = a.asText();
        if (precision >= 0 && static_cast<size_t>(precision) < piece.size()) piece.resize(precision);
        break;
      default:
        badFormat(fmt);
    }
    // Width is only a minimum: "%-5d" of 42 gives "42   ", and longer pieces are never cut.
    if (static_cast<int>(piece.size()) < width) {
      const WideString pad(width - piece.size(), u' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

std::string FormatA(std::string_view fmt, std::initializer_list<FormatArg> args) {
  return WideToUTF8(Format(UTF8ToWide(fmt), args));
}

// ---- Integers and floats -----------------------------------------------------------------

WideString IntToStr(std::int64_t v) { return ascii(intText(v, 0)); }

WideString IntToHex(std::uint64_t v, int digits) { return ascii(uintText(v, 16, digits)); }

// Reads a sign, an optional '$' or "0x" prefix (or a bare 'x' when bareXIsHex) and digits, with no
// spaces allowed. The magnitude must fit 32 bits; checking after each digit keeps the 64-bit
// accumulator from overflowing. An empty string, or a prefix with no digits, returns false.
bool ParseIntegerText(std::u16string_view s, IntegerText& out, bool bareXIsHex) {
  out = IntegerText{};
  size_t i = 0;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) out.negative = s[i++] == u'-';
  if (i < s.size() && (s[i] == u'$' || (bareXIsHex && (s[i] == u'x' || s[i] == u'X')))) {
    out.base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    out.base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (out.base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (out.base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return false;
    out.magnitude = out.magnitude * static_cast<unsigned>(out.base) + static_cast<unsigned>(digit);
    if (out.magnitude > 0xFFFFFFFFull) return false;
  }
  return true;
}

// Skips leading spaces only, so a trailing space fails. The negative limit is one larger, so
// "-9223372036854775808" parses.
bool TryStrToInt64(std::u16string_view s, std::int64_t& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
  int base = 10;
  if (i < s.size() && s[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  std::uint64_t mag = 0;
  const std::uint64_t limit = neg ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return false;
    // Tested before multiplying so mag cannot overflow: in base 10 with mag 922337203685477580,
    // digit 8 fails because mag exceeds (INT64_MAX - 8) / 10 = 922337203685477579.
    if (mag > (limit - digit) / base) {
      // Hex text may spell the full 64-bit pattern ("$FFFFFFFFFFFFFFFF" = -1).
      if (base != 16 || neg || mag > (UINT64_MAX - digit) / 16) return false;
    }
    mag = mag * base + digit;
  }
  // Unsigned negation wraps to the two's-complement pattern: "-$10" gives -16.
  value = neg ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
  return true;
}

// Hex is recognised by any '$', 'x' or 'X' in the text. Hex values from 0 to 0xFFFFFFFF are taken
// as 32-bit patterns, so "$80000000" gives INT_MIN. Decimal text outside the int range, such as
// "2147483648", fails.
bool TryStrToInt(std::u16string_view s, int& value) {
  std::int64_t v;
  if (!TryStrToInt64(s, v)) return false;
  // Hex text may spell a 32-bit pattern ("$FFFFFFFF" = -1), decimal text may not overflow.
  const bool hex = s.find_first_of(u"$xX") != std::u16string_view::npos;
  if (hex && v >= 0 && v <= 0xFFFFFFFFLL) {
    value = static_cast<int>(static_cast<std::uint32_t>(v));
    return true;
  }
  if (v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

int StrToInt(std::u16string_view s) {
  int v;
  if (!TryStrToInt(s, v)) throw EConvertError(u"'" + WideString(s) + u"' is not a valid integer value");
  return v;
}

int StrToIntDef(std::u16string_view s, int def) {
  int v;
  return TryStrToInt(s, v) ? v : def;
}

std::int64_t StrToInt64(std::u16string_view s) {
  std::int64_t v;
  if (!TryStrToInt64(s, v)) throw EConvertError(u"'" + WideString(s) + u"' is not a valid integer value");
  return v;
}

std::int64_t StrToInt64Def(std::u16string_view s, std::int64_t def) {
  std::int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

// General layout with 15 significant digits: 0.1 gives "0.1" and 1e20 gives "1E20".
WideString FloatToStr(double v) { return ascii(generalText(v, 15)); }

WideString FloatToStrF(double v, int decimals) { return ascii(fixedText(v, decimals)); }

// Trims units up to space at both ends, then admits only digits, one '.' before any exponent, one
// 'e' after a digit, and a sign at the start or just after the 'e'. So "-.5" and "1.5e-3" parse,
// while "1e" and "1,5" do not. The C locale makes '.' the separator whatever the process locale
// is.
bool TryStrToFloat(std::u16string_view s, double& value) {
  const std::u16string_view t = [&] {
    size_t b = 0, e = s.size();
    while (b < e && s[b] <= u' ') ++b;
    while (e > b && s[e - 1] <= u' ') --e;
    return s.substr(b, e - b);
  }();
  if (t.empty() || t.size() > 400) return false;
  // Only plain decimal text: strtod alone would also take hex floats, "inf" and "nan".
  std::string n;
  bool digits = false, dot = false, exp = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char16_t c = t[i];
    if (c >= u'0' && c <= u'9') {
      digits = true;
    } else if (c == u'.' && !dot && !exp) {
      dot = true;
    } else if ((c == u'e' || c == u'E') && digits && !exp) {
      exp = true;
      digits = false;
    } else if ((c == u'+' || c == u'-') && (i == 0 || t[i - 1] == u'e' || t[i - 1] == u'E')) {
    } else {
      return false;
    }
    n += static_cast<char>(c);
  }
  if (!digits) return false;
  locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  errno = 0;
  char* end = nullptr;
  const double v = strtod_l(n.c_str(), &end, c);
  freelocale(c);
  if (*end != 0 || (errno == ERANGE && std::isinf(v))) return false;
  value = v;
  return true;
}

double StrToFloat(std::u16string_view s) {
  double v;
  if (!TryStrToFloat(s, v))
    throw EConvertError(u"'" + WideString(s) + u"' is not a valid floating point value");
  return v;
}

double StrToFloatDef(std::u16string_view s, double def) {
  double v;
  return TryStrToFloat(s, v) ? v : def;
}

// Ties go to even under the default mode: 2.5 gives 2 and 3.5 gives 4. The negated range test also
// fails for NaN, and 2^63 is excluded because int64 cannot hold it.
std::int64_t Round(double v) {
  const double r = std::nearbyint(v);  // the default rounding mode ties to even
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
    throw EInvalidOp("Invalid floating point operation");
  return static_cast<std::int64_t>(r);
}

// Cuts toward zero, so -2.7 gives -2, with the same range and NaN test as Round.
std::int64_t Trunc(double v) {
  const double r = std::trunc(v);
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
    throw EInvalidOp("Invalid floating point operation");
  return static_cast<std::int64_t>(r);
}

// Computes a*b/c on a 64-bit product and rounds half away from zero: MulDiv(7, 1, 2) gives 4 and
// MulDiv(-7, 1, 2) gives -4. A zero divisor or a result outside int gives -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  std::int64_t q = p / c;
  const std::int64_t r = p % c;
  if (2 * std::llabs(r) >= std::llabs(static_cast<std::int64_t>(c))) q += ((p < 0) != (c < 0)) ? -1 : 1;
  if (q < INT_MIN || q > INT_MAX) return -1;
  return static_cast<int>(q);
}

// ---- Case and comparison -----------------------------------------------------------------

namespace {

// Created once, on first use, and kept for the life of the process; falls back to the "C" locale
// when "C.UTF-8" cannot be created.
locale_t utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return l ? l : newlocale(LC_CTYPE_MASK, "C", nullptr);
  }();
  return loc;
}

// ASCII-only: every other unit, UTF-8 bytes and accented letters included, passes through
// unchanged.
template <typename Ch>
std::basic_string<Ch> mapAZ(std::basic_string_view<Ch> s, bool upper) {
  std::basic_string<Ch> out(s);
  for (auto& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<Ch>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<Ch>(c + 32);
  }
  return out;
}

// Upper-cases a-z only; CompareText, and through it SameText, StartsText and EndsText, compare
// with this.
char16_t foldAZ(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Maps one unit to one unit, so the output always has the input's length; a mapping that would
// need a surrogate or leave the BMP keeps the original unit.
WideString mapLocale(std::u16string_view s, bool upper) {
  WideString out(s);
  for (auto& c : out) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // characters beyond the BMP keep their case
    const wint_t m = upper ? towupper_l(c, utf8Locale()) : towlower_l(c, utf8Locale());
    if (m <= 0xFFFF && !(m >= 0xD800 && m <= 0xDFFF)) c = static_cast<char16_t>(m);
  }
  return out;
}

int sign(int v) { return (v > 0) - (v < 0); }

char16_t lowerUnit(char16_t c) {
  if (c < 128) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const wint_t m = towlower_l(c, utf8Locale());
  return m <= 0xFFFF && !(m >= 0xD800 && m <= 0xDFFF) ? static_cast<char16_t>(m) : c;
}

}  // namespace

WideString UpperCase(std::u16string_view s) { return mapAZ(s, true); }
WideString LowerCase(std::u16string_view s) { return mapAZ(s, false); }
AnsiString UpperCase(std::string_view s) { return mapAZ(s, true); }
AnsiString LowerCase(std::string_view s) { return mapAZ(s, false); }
char16_t UpCaseChar(char16_t c) { return foldAZ(c); }

// Returns the difference of the first unequal upper-cased units, or else the length difference,
// not just a sign: (u"a", u"C") gives -2. Folding up puts '_' after the letters, so "a_" sorts
// after "ab".
int CompareText(std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int d = int(foldAZ(a[i])) - int(foldAZ(b[i]));
    if (d) return d;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

int CompareStr(std::u16string_view a, std::u16string_view b) { return sign(a.compare(b)); }

WideString AnsiUpperCase(std::u16string_view s) { return mapLocale(s, true); }
WideString AnsiLowerCase(std::u16string_view s) { return mapLocale(s, false); }
// Compares unit by unit without building lowered copies: sorted string lists and file
// name lookups call this in their inner loops.
int AnsiCompareText(std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Lower-casing puts '_' before the letters here, so "a_" sorts before "ab", unlike
    // CompareText; the results are only -1, 0 or 1.
    if (a[i] == b[i]) continue;
    const char16_t x = lowerUnit(a[i]), y = lowerUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}
int AnsiCompareStr(std::u16string_view a, std::u16string_view b) { return sign(a.compare(b)); }
bool AnsiSameText(std::u16string_view a, std::u16string_view b) { return AnsiCompareText(a, b) == 0; }

// Every unit up to and including space counts as blank, so tabs, line breaks and NUL are trimmed
// too.
WideString TrimLeft(std::u16string_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] <= u' ') ++b;
  return WideString(s.substr(b));
}

WideString TrimRight(std::u16string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] <= u' ') --e;
  return WideString(s.substr(0, e));
}

WideString Trim(std::u16string_view s) { return TrimLeft(TrimRight(s)); }

AnsiString Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return AnsiString(s.substr(b, e - b));
}

// With rfIgnoreCase, matches are found in upper-cased copies but the text is copied from s; the
// offsets agree because AnsiUpperCase keeps one unit per unit. Matches never overlap: replacing
// "aa" in "aaa" with "b" under rfReplaceAll gives "ba". An empty from leaves s unchanged.
WideString StringReplace(std::u16string_view s, std::u16string_view from, std::u16string_view to,
                         unsigned flags) {
  if (from.empty()) return WideString(s);
  const WideString hay = flags & rfIgnoreCase ? AnsiUpperCase(s) : WideString(s);
  const WideString needle = flags & rfIgnoreCase ? AnsiUpperCase(from) : WideString(from);
  WideString out;
  size_t pos = 0;
  while (true) {
    const size_t hit = hay.find(needle, pos);
    if (hit == WideString::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + needle.size();
    if (!(flags & rfReplaceAll)) break;
  }
  out.append(s.substr(pos));
  return out;
}

// 1-based: Pos(u"c", u"abc") gives 3; no match or an empty sub gives 0.
int Pos(std::u16string_view sub, std::u16string_view s) {
  if (sub.empty()) return 0;
  const size_t p = s.find(sub);
  return p == std::u16string_view::npos ? 0 : static_cast<int>(p) + 1;
}

// 1-based and clamped: an index below 1 starts at 1 and count stops at the end, so Copy(u"hello",
// 2, 10) gives "ello" and Copy(u"hello", 0, 2) gives "he".
WideString Copy(std::u16string_view s, int index, int count) {
  if (index < 1) index = 1;
  if (count <= 0 || index > static_cast<int>(s.size())) return {};
  return WideString(s.substr(index - 1, std::min<size_t>(count, s.size() - (index - 1))));
}

WideString QuotedStr(std::u16string_view s) {
  WideString out = u"'";
  for (char16_t c : s) {
    out += c;
    if (c == u'\'') out += c;
  }
  return out + u"'";
}

bool StartsText(std::u16string_view sub, std::u16string_view s) {
  return sub.size() <= s.size() && CompareText(s.substr(0, sub.size()), sub) == 0;
}

bool EndsText(std::u16string_view sub, std::u16string_view s) {
  return sub.size() <= s.size() && CompareText(s.substr(s.size() - sub.size()), sub) == 0;
}

// ---- TDateTime ---------------------------------------------------------------------------

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian), and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts from March so that a leap day ends its year, with January and February joining the year
  // before; era is a 400-year cycle of 146097 days, rounded down for negative years. Example:
  // 1970-01-01 gives era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

constexpr std::int64_t kDelphiEpochDays = -25569;  // 1899-12-30 from 1970-01-01

// Splits a date-time into whole days since 1899-12-30 and milliseconds of the day. For
// dates before the epoch the fraction still counts forward from midnight.
void splitDateTime(TDateTime dt, std::int64_t& days, std::int64_t& msec) {
  // Rejects NaN, infinities and magnitudes over 3e6 days with EConvertError. Example: 1.75 gives
  // day 1 and 64800000 ms (18:00), and -1.25 gives day -1 and 21600000 ms (06:00).
  if (!std::isfinite(dt) || std::fabs(dt) > 3e6) throw EConvertError("Invalid date-time value");
  days = static_cast<std::int64_t>(std::trunc(dt));
  msec = static_cast<std::int64_t>(std::llround(std::fabs(dt - static_cast<double>(days)) * MSecsPerDay));
  // Rounding can reach a full day: 0.99999999999 rounds to 86400000 ms, so the day moves one
  // further from zero and the time wraps to 0.
  if (msec >= 86400000) {
    msec -= 86400000;
    days += dt < 0 ? -1 : 1;
  }
}

TDateTime joinDateTime(std::int64_t days, double fraction) {
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Years 1..9999 only; the result counts days from 1899-12-30, so 1970-01-01 gives 25569.
bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  out = static_cast<double>(daysFromCivil(year, month, day) - kDelphiEpochDays);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
    return false;
  out = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError("Invalid argument to time encode");
  return t;
}

// Every field comes from one splitDateTime call, so the decode, weekday, month-step and format
// functions all throw for the values it rejects.
TSystemTimeParts DecodeDateTime(TDateTime dt) {
  std::int64_t days, msec;
  splitDateTime(dt, days, msec);
  TSystemTimeParts p;
  int y, m, d;
  civilFromDays(days + kDelphiEpochDays, y, m, d);
  p.Year = static_cast<WORD>(y);
  p.Month = static_cast<WORD>(m);
  p.Day = static_cast<WORD>(d);
  // C++ remainders keep the sign of negative day counts, so adding 11 (Thursday's 4 plus 7) keeps
  // the result in 0..6, with 0 for Sunday: day -1 gives 3, a Wednesday.
  p.DayOfWeek = static_cast<WORD>(((days + kDelphiEpochDays) % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  p.Hour = static_cast<WORD>(msec / 3600000);
  p.Minute = static_cast<WORD>(msec / 60000 % 60);
  p.Second = static_cast<WORD>(msec / 1000 % 60);
  p.Milliseconds = static_cast<WORD>(msec % 1000);
  return p;
}

void DecodeDate(TDateTime dt, WORD& year, WORD& month, WORD& day) {
  const TSystemTimeParts p = DecodeDateTime(dt);
  year = p.Year, month = p.Month, day = p.Day;
}

void DecodeTime(TDateTime dt, WORD& hour, WORD& min, WORD& sec, WORD& msec) {
  const TSystemTimeParts p = DecodeDateTime(dt);
  hour = p.Hour, min = p.Minute, sec = p.Second, msec = p.Milliseconds;
}

int DayOfWeek(TDateTime dt) { return DecodeDateTime(dt).DayOfWeek + 1; }

// Steps whole months and clamps the day to the target month, so 2024-01-31 plus one month is
// 2024-02-29. EncodeDate throws when the year leaves 1..9999, and the time of day is added back
// from TimeOf.
TDateTime IncMonth(TDateTime dt, int months) {
  const TSystemTimeParts p = DecodeDateTime(dt);
  int total = p.Year * 12 + (p.Month - 1) + months;
  const int y = total / 12, m = total % 12 + 1;
  const int d = std::min<int>(p.Day, DaysInMonth(y, m));
  return EncodeDate(y, m, d) + TimeOf(dt);
}

TDateTime DateOf(TDateTime dt) { return std::trunc(dt); }

// Positive even for negative date-times, as splitDateTime reads them: TimeOf(-1.25) gives 0.25.
TDateTime TimeOf(TDateTime dt) { return std::fabs(dt - std::trunc(dt)); }

TDateTime Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return EncodeDate(st.wYear, st.wMonth, st.wDay) +
         EncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

TDateTime Date() { return DateOf(Now()); }

// Floors the day count instead of truncating it, so the remainder is never negative: -1 gives day
// -1 and 86399 seconds, which is 1969-12-31 23:59:59.
TDateTime UnixToDateTime(std::int64_t seconds) {
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const std::int64_t rest = seconds - days * 86400;
  return joinDateTime(days - kDelphiEpochDays, rest / 86400.0);
}

std::int64_t DateTimeToUnix(TDateTime dt) {
  std::int64_t days, msec;
  splitDateTime(dt, days, msec);
  return (days + kDelphiEpochDays) * 86400 + msec / 1000;
}

// Walks the pattern in runs of one repeated letter, matched case-blind, and expands each run from
// one DecodeDateTime result. Quoted text is copied without its quotes, with an unclosed quote
// running to the end, and any "AM/PM" switches every h to 12-hour. Example: "dd/mm/yyyy hh:nn" for
// 2024-03-05 14:07 gives "05/03/2024 14:07".
WideString FormatDateTime(std::u16string_view pattern, TDateTime dt) {
  static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
  static const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
  const TSystemTimeParts p = DecodeDateTime(dt);
  const bool twelveHour = [&] {
    const WideString up = UpperCase(pattern);
    return up.find(u"AM/PM") != WideString::npos;
  }();
  std::string out;
  auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  bool lastWasHour = false;
  for (size_t i = 0; i < pattern.size();) {
    const char16_t c = pattern[i];
    const char16_t lc = static_cast<char16_t>(c | 0x20);
    size_t run = 1;
    while (i + run < pattern.size() && (pattern[i + run] | 0x20) == lc && lc >= u'a' && lc <= u'z') ++run;
    if (c == u'"' || c == u'\'') {
      const size_t end = pattern.find(c, i + 1);
      const size_t stop = end == std::u16string_view::npos ? pattern.size() : end;
      out += WideToUTF8(pattern.substr(i + 1, stop - i - 1));
      i = stop + 1;
      continue;
    }
    if (lc == u'a' && UpperCase(pattern.substr(i, 5)) == u"AM/PM") {
      out += p.Hour < 12 ? "AM" : "PM";
      i += 5;
      continue;
    }
    switch (lc) {
      case u'y':
        out += run <= 2 ? two(p.Year % 100) : std::to_string(p.Year);
        break;
      case u'm':
        // An m after an h, with only spaces or colons between, means minutes, so "hh:mm" prints
        // the minute. Elsewhere "m" and "mm" print the month number, "mmm" three letters of its
        // name and "mmmm" the whole name.
        if (lastWasHour && run <= 2) {
          out += run == 2 ? two(p.Minute) : std::to_string(p.Minute);
        } else if (run >= 4) {
          out += kMonths[p.Month - 1];
        } else if (run == 3) {
          out += std::string(kMonths[p.Month - 1], 3);
        } else {
          out += run == 2 ? two(p.Month) : std::to_string(p.Month);
        }
        break;
      case u'd':
        if (run >= 4)
          out += kDays[p.DayOfWeek];
        else if (run == 3)
          out += std::string(kDays[p.DayOfWeek], 3);
        else
          out += run == 2 ? two(p.Day) : std::to_string(p.Day);
        break;
      case u'h': {
        int h = p.Hour;
        if (twelveHour) h = h % 12 == 0 ? 12 : h % 12;
        out += run >= 2 ? two(h) : std::to_string(h);
        break;
      }
      case u'n':
        out += run >= 2 ? two(p.Minute) : std::to_string(p.Minute);
        break;
      case u's':
        out += run >= 2 ? two(p.Second) : std::to_string(p.Second);
        break;
      case u'z': {
        char buf[8];
        std::snprintf(buf, sizeof buf, run >= 3 ? "%03d" : "%d", p.Milliseconds);
        out += buf;
        break;
      }
      default:
        out += WideToUTF8(pattern.substr(i, run));
    }
    if (lc != u' ' && lc != u':') lastWasHour = lc == u'h';
    i += run;
  }
  return UTF8ToWide(out);
}

WideString DateTimeToStr(TDateTime dt) {
  // Date only when the time part is exactly 0: 25569.5 gives "1970-01-01 12:00:00" and 25569 gives
  // "1970-01-01".
  return FormatDateTime(TimeOf(dt) == 0 ? u"yyyy-mm-dd" : u"yyyy-mm-dd hh:nn:ss", dt);
}

namespace {

template <class Char>
std::basic_string<Char> escapeMarkup(std::basic_string_view<Char> text) {
  std::basic_string<Char> out;
  out.reserve(text.size());
  for (Char c : text) {
    switch (c) {
      case '&':
        out += {'&', 'a', 'm', 'p', ';'};
        break;
      case '<':
        out += {'&', 'l', 't', ';'};
        break;
      case '>':
        out += {'&', 'g', 't', ';'};
        break;
      case '"':
        out += {'&', 'q', 'u', 'o', 't', ';'};
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string EscapeMarkupText(std::string_view text) { return escapeMarkup(text); }

WideString EscapeMarkupText(std::u16string_view text) { return escapeMarkup(text); }
