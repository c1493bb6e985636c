/*
 * Converts text between UTF-16 and 8-bit code pages. Each call first resolves CP_ACP and CP_OEMCP
 * to a real page. UTF-8 then goes to the UTF-8 helpers, and Windows-1252 and ISO-8859-1 are
 * handled byte by byte, 1252 through kCp1252High. Every other page is named by CodePageName and
 * converted with iconv, and a page with no name, or one iconv cannot open, is converted as
 * Windows-1252 instead. gAcp holds the ANSI page that every default-argument call shares.
 */
#include "platform/rtl/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/kernel/WinError.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Read by every CP_ACP conversion and written by SetACP; atomic so threads never see a torn value.
std::atomic<UINT> gAcp{1252};

// Windows-1252 bytes 0x80..0x9F; the five undefined ones map to the same C1 code point,
// as Windows maps them.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// CP_ACP and 3 follow gAcp, CP_OEMCP is fixed at 437, and any other number passes through
// unchanged, even one that no route knows.
UINT resolve(UINT cp) {
  if (cp == CP_ACP || cp == 3 /*CP_THREAD_ACP*/) return gAcp.load();
  if (cp == CP_OEMCP) return 437;
  return cp;
}

// Pages where each byte is one character; an unmappable byte from them keeps its value as a UTF-16
// unit instead of becoming U+FFFD.
bool isSingleByte(UINT cp) {
  return (cp >= 874 && cp <= 874) || (cp >= 1250 && cp <= 1258) || (cp >= 28591 && cp <= 28605) ||
         cp == 437 || cp == 850 || cp == 866 || cp == 20127 || cp == 20866 || cp == 21866;
}

// Converts the whole input with one iconv descriptor. ok is false only when iconv_open fails;
// invalid or unmappable input never fails the call but gets a replacement and is stepped over.
std::string iconvConvert(const char* to, const char* from, std::string_view in, bool singleByteSource,
                         bool& ok) {
  ok = true;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ok = false;
    return {};
  }
  std::string out;
  out.resize(in.size() * 4 + 16);
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  const bool toUtf16 = std::strcmp(to, "UTF-16LE") == 0;
  while (inLeft > 0) {
    const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (r != static_cast<size_t>(-1)) break;
    // Out of room: the buffer doubles, and the write pointer is rebuilt from the count already
    // written, since the buffer may move.
    if (errno == E2BIG) {
      const size_t used = outPtr - out.data();
      out.resize(out.size() * 2);
      outPtr = out.data() + used;
      outLeft = out.size() - used;
      continue;
    }
    // An invalid or unmappable sequence: write one replacement and step over one unit
    // (a byte of 8-bit text, a UTF-16 unit of wide text).
    if (outLeft < 4) {
      const size_t used = outPtr - out.data();
      out.resize(out.size() * 2);
      outPtr = out.data() + used;
      outLeft = out.size() - used;
    }
    if (toUtf16) {
      // Example: byte 0x81 becomes U+0081 when singleByteSource is set, and U+FFFD otherwise.
      const char16_t rep = singleByteSource ? static_cast<unsigned char>(*inPtr) : 0xFFFD;
      std::memcpy(outPtr, &rep, 2);
      outPtr += 2, outLeft -= 2;
      inPtr += 1, inLeft -= 1;
    } else {
      *outPtr++ = '?', --outLeft;
      // A surrogate pair stands for one character: skip both halves.
      const auto unit = static_cast<char16_t>(static_cast<unsigned char>(inPtr[0]) |
                                              (static_cast<unsigned char>(inPtr[1]) << 8));
      const size_t step = (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4) ? 4 : 2;
      inPtr += step, inLeft -= std::min(step, inLeft);
    }
  }
  out.resize(outPtr - out.data());
  iconv_close(cd);
  return out;
}

}  // namespace

UINT GetACP() { return gAcp.load(); }
UINT GetOEMCP() { return 437; }
void SetACP(UINT codePage) { gAcp = codePage == CP_ACP ? 1252 : codePage; }

// Gives the name passed to iconv_open; an empty result is how callers learn that a page is
// unknown.
std::string CodePageName(UINT cp) {
  cp = resolve(cp);
  switch (cp) {
    case CP_UTF8:
      return "UTF-8";
    case CP_UTF7:
      return "UTF-7";
    case CP_UTF16LE:
      return "UTF-16LE";
    case CP_UTF16BE:
      return "UTF-16BE";
    case 20127:
      return "ASCII";
    case 936:
      return "GBK";
    case 54936:
      return "GB18030";
    case 950:
      return "BIG5";
    case 932:
      return "CP932";
    case 949:
      return "CP949";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 51932:
      return "EUC-JP";
    case 50220:
      return "ISO-2022-JP";
    default:
      break;
  }
  if (cp >= 28591 && cp <= 28606) return "ISO-8859-" + std::to_string(cp - 28590);
  if (cp == 874 || cp == 437 || cp == 850 || cp == 866 || (cp >= 1250 && cp <= 1258))
    return "CP" + std::to_string(cp);
  return {};
}

// Matches after trimming and ASCII lower-casing, so " UTF-8 " gives 65001; the table is tried
// before the prefix rules.
UINT CodePageFromName(std::string_view name) {
  const AnsiString n = LowerCase(Trim(name));
  struct Entry {
    const char* name;
    UINT cp;
  };
  static const Entry kNames[] = {
      {"utf-8", 65001},      {"utf8", 65001},         {"utf-16", 1200},
      {"utf-16le", 1200},    {"ucs-2", 1200},         {"utf-16be", 1201},
      {"us-ascii", 20127},   {"ascii", 20127},        {"windows-1252", 1252},
      {"cp1252", 1252},      {"iso-8859-1", 28591},   {"latin1", 28591},
      {"iso_8859-1", 28591}, {"gb2312", 936},         {"gbk", 936},
      {"gb18030", 54936},    {"big5", 950},           {"shift_jis", 932},
      {"shift-jis", 932},    {"sjis", 932},           {"euc-jp", 51932},
      {"euc-kr", 949},       {"ks_c_5601-1987", 949}, {"koi8-r", 20866},
      {"koi8-u", 21866},     {"iso-2022-jp", 50220},  {"utf-7", 65000},
  };
  for (const auto& e : kNames)
    if (n == e.name) return e.cp;
  // Prefix forms read the number with atoi: "windows-1251" gives 1251, "iso-8859-5" gives 28595
  // and "cp866" gives 866.
  if (n.rfind("windows-", 0) == 0) return static_cast<UINT>(std::atoi(n.c_str() + 8));
  if (n.rfind("iso-8859-", 0) == 0) return 28590 + static_cast<UINT>(std::atoi(n.c_str() + 9));
  if (n.rfind("cp", 0) == 0) return static_cast<UINT>(std::atoi(n.c_str() + 2));
  return 0;
}

// Pages with a built-in route pass at once; any other needs a name and an iconv descriptor from it
// to UTF-16LE, which is opened and closed only to test it.
bool IsValidCodePage(UINT cp) {
  cp = resolve(cp);
  if (cp == 1252 || cp == CP_UTF8 || cp == 28591) return true;
  const std::string name = CodePageName(cp);
  if (name.empty()) return false;
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

// Under 1252 the bytes 0x41 0x80 give U+0041 U+20AC; under 28591 the same 0x80 gives U+0080.
WideString AnsiToWide(std::string_view text, UINT codePage) {
  const UINT cp = resolve(codePage);
  if (cp == CP_UTF8) return UTF8ToWide(text);
  if (cp == 1252 || cp == 28591) {
    WideString out;
    out.reserve(text.size());
    for (char ch : text) {
      const auto b = static_cast<unsigned char>(ch);
      out += (cp == 1252 && b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    return out;
  }
  // ok is written only by iconvConvert; both uses test name.empty() first, so it is never read
  // unset.
  bool ok;
  const std::string name = CodePageName(cp);
  std::string bytes =
      name.empty() ? std::string() : iconvConvert("UTF-16LE", name.c_str(), text, isSingleByte(cp), ok);
  // The fallback to 1252 takes the table path and so ends the recursion; WideToAnsi falls back the
  // same way.
  if (name.empty() || !ok) return AnsiToWide(text, 1252);
  WideString out(bytes.size() / 2, u'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

AnsiString WideToAnsi(std::u16string_view text, UINT codePage) {
  const UINT cp = resolve(codePage);
  if (cp == CP_UTF8) return WideToUTF8(text);
  // One byte per character. Under 1252 a unit above 0xFF or in 0x80..0x9F is searched in
  // kCp1252High, so U+20AC gives 0x80 and U+0081 gives 0x81; anything not found stays '?'.
  if (cp == 1252 || cp == 28591) {
    AnsiString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      char b = '?';
      if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || (cp == 28591 && c >= 0x80 && c < 0xA0)) {
        b = static_cast<char>(c);
      } else if (cp == 1252) {
        for (int k = 0; k < 32; ++k)
          if (kCp1252High[k] == c) b = static_cast<char>(0x80 + k);
      }
      // A valid surrogate pair is one character and yields one '?', with its trail unit skipped; a
      // lone surrogate gives '?' for itself only.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        ++i;
      out += b;
    }
    return out;
  }
  bool ok;
  const std::string name = CodePageName(cp);
  std::string_view raw(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  std::string out = name.empty() ? std::string() : iconvConvert(name.c_str(), "UTF-16LE", raw, false, ok);
  if (name.empty() || !ok) return WideToAnsi(text, 1252);
  return out;
}

// Call with dstLen 0 to learn the size, then call again with a buffer that large; the text is
// converted in full on both calls, and flags is ignored.
int MultiByteToWideChar(UINT codePage, DWORD, const char* src, int srcLen, WCHAR* dst, int dstLen) {
  if (!src || dstLen < 0 || (dstLen > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A length of -1 means up to and including the terminator, which is converted as well.
  const size_t n = srcLen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  const WideString w = AnsiToWide(std::string_view(src, n), codePage);
  // "abc" with srcLen -1 converts four bytes and reports 4 units, counting the terminator; an
  // empty source returns 0 without setting an error.
  if (dstLen == 0) return static_cast<int>(w.size());
  if (static_cast<int>(w.size()) > dstLen) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, w.data(), w.size() * 2);
  return static_cast<int>(w.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, const WCHAR* src, int srcLen, char* dst, int dstLen,
                        const char* /*defaultChar: always '?'*/, BOOL* usedDefault) {
  if (!src || dstLen < 0 || (dstLen > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = 0;
  if (srcLen < 0) {
    while (src[n]) ++n;
    ++n;
  } else {
    n = static_cast<size_t>(srcLen);
  }
  std::string a = WideToAnsi(std::u16string_view(src, n), codePage);
  if (usedDefault) {
    // '?' in the output that was not '?' in the input marks a replaced character.
    size_t inQ = 0, outQ = 0;
    for (size_t i = 0; i < n; ++i) inQ += src[i] == u'?';
    for (char c : a) outQ += c == '?';
    *usedDefault = outQ > inQ;
  }
  if (dstLen == 0) return static_cast<int>(a.size());
  if (static_cast<int>(a.size()) > dstLen) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, a.data(), a.size());
  return static_cast<int>(a.size());
}
