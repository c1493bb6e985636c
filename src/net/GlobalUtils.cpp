/*
 * Implements the text helpers declared in GlobalUtils.h: URL splitting and checking, header value
 * extraction, and reading of chunk sizes and Content-Range values. The anonymous-namespace helpers
 * (trimming, case-folded prefix tests, port and host checks, bounded number parsing) keep the
 * exported functions short. No state is shared between calls. Numbers are parsed with digit caps,
 * so an int64 never overflows.
 */
#include "net/GlobalUtils.h"

#include <cctype>

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Drops every character at or below the blank from both ends, so control characters go as well as
// spaces.
WideString trim(const WideString& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

// Only the characters of s are folded to lower case, so the prefix must already be written in
// lower case.
bool startsWithNoCase(const WideString& s, std::u16string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = s[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Hosts are limited to what DNS can carry, and a port to 1-65535 in decimal.
constexpr size_t kMaxHostLength = 255;

// With at most five digits the value stays below 100000, so it cannot overflow. Leading zeros
// pass: "080" is port 80, while "0" and "65536" are refused.
bool validPort(const WideString& port) {
  if (port.empty() || port.size() > 5) return false;
  long v = 0;
  for (char16_t c : port) {
    if (!isDigit(c)) return false;
    v = v * 10 + (c - u'0');
  }
  return v >= 1 && v <= 65535;
}

bool validHost(const WideString& host) {
  if (host.empty() || host.size() > kMaxHostLength) return false;
  for (char16_t c : host)
    if (c <= u' ' || c == 0x7F || c == u'/' || c == u'\\' || c == u'@') return false;
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a hexadecimal size; false when it is empty, has a non-hex character or too many
// digits to be a sane size.
bool parseHexSize(std::string_view text, std::int64_t& size) {
  // Leading zeros do not count toward the digit limit: "0000001f" has two significant digits. With
  // the limit at 8, the largest accepted size is FFFFFFFF.
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  if (b == e) return false;
  std::int64_t v = 0;
  int digits = 0;
  for (size_t i = b; i < e; ++i) {
    int h = hexValue(text[i]);
    if (h < 0) return false;
    if (v != 0 || h != 0) ++digits;
    if (digits > kMaxChunkSizeDigits) return false;
    v = v * 16 + h;
  }
  size = v;
  return true;
}

// Eighteen decimal digits always fit in an int64, so longer text is treated as not a number and
// gives 0.
std::int64_t numberOrZero(const WideString& s) {
  WideString t = trim(s);
  if (t.empty() || t.size() > 18) return 0;
  std::int64_t v = 0;
  for (char16_t c : t) {
    if (!isDigit(c)) return 0;
    v = v * 10 + (c - u'0');
  }
  return v;
}

}  // namespace

WideString EncodeURLSpaces(const WideString& Text) {
  WideString out;
  out.reserve(Text.size());
  for (char16_t c : Text) {
    if (c == u' ')
      out += u"%20";
    else
      out += c;
  }
  return out;
}

WideString ExtractURLBase(const WideString& URL) {
  auto slash = URL.rfind(u'/');
  return slash == WideString::npos ? URL : URL.substr(0, slash);
}

WideString ExtractURLFileName(const WideString& URL) {
  size_t from = 0;
  if (startsWithNoCase(URL, u"http://"))
    from = 7;
  else if (startsWithNoCase(URL, u"https://"))
    from = 8;
  auto slash = URL.rfind(u'/');
  if (slash == WideString::npos || slash < from) return {};
  return URL.substr(slash + 1);
}

WideString ExtractDigits(const WideString& Text, int Start) {
  // Start is 1-based and values below 1 count as 1. For example, ("ab12c3", 1) gives "12".
  size_t i = Start < 1 ? 0 : static_cast<size_t>(Start - 1);
  while (i < Text.size() && !isDigit(Text[i])) ++i;
  size_t b = i;
  while (i < Text.size() && isDigit(Text[i])) ++i;
  // With no digit found, b equals the size and the result is empty.
  return Text.substr(b < Text.size() ? b : Text.size(), i - b);
}

WideString HeaderValueAfter(const WideString& Line, int Start, char16_t Separator) {
  // The separator may sit exactly at Start. For ("Location: x", 9, ':') the ':' is the 9th
  // character and the result is "x".
  size_t from = Start < 1 ? 0 : static_cast<size_t>(Start - 1);
  if (from >= Line.size()) return {};
  auto sep = Line.find(Separator, from);
  if (sep == WideString::npos) return {};
  return trim(Line.substr(sep + 1));
}

bool ParseURL(const WideString& URL, WideString& HostPort, WideString& Path, WideString& LastSegment,
              WideString& Host, WideString& Port) {
  WideString defaultPort;
  size_t start;
  if (startsWithNoCase(URL, u"http://")) {
    start = 7;
  } else if (startsWithNoCase(URL, u"https://")) {
    start = 8;
    defaultPort = u"443";
  } else {
    return false;
  }
  for (char16_t c : URL)
    if (c < u' ' || c == 0x7F) return false;  // CR/LF would end a request line early

  size_t authEnd = URL.find_first_of(u"/?#", start);
  if (authEnd == WideString::npos) authEnd = URL.size();
  WideString authority = URL.substr(start, authEnd - start);
  if (authority.find(u'@') != WideString::npos) return false;  // credentials do not belong in a URL here

  WideString host, port;
  if (!authority.empty() && authority[0] == u'[') {
    auto close = authority.find(u']');
    if (close == WideString::npos) return false;
    host = authority.substr(1, close - 1);
    WideString rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != u':') return false;
      port = rest.substr(1);
    }
    if (host.find_first_not_of(u"0123456789abcdefABCDEF:.") != WideString::npos) return false;
  } else {
    // Without a colon, substr(0, npos) takes the whole authority as host and the port stays empty.
    auto colon = authority.find(u':');
    host = authority.substr(0, colon);
    if (colon != WideString::npos) port = authority.substr(colon + 1);
  }
  if (!validHost(host)) return false;
  if (port.empty()) port = defaultPort;
  // An http URL with no port leaves Port empty; only https gets a default.
  if (!port.empty() && !validPort(port)) return false;

  WideString path = URL.substr(authEnd);
  // An empty path becomes "/", and one that starts with "?" becomes "/?...".
  if (path.empty() || path[0] != u'/') path = u"/" + path;
  auto query = path.find_first_of(u"?#");
  // The search starts no later than the query, so a "/" inside the query never counts. LastSegment
  // still includes the query: "/a/b?q" gives "b?q".
  auto lastSlash = path.rfind(u'/', query == WideString::npos ? WideString::npos : query);

  HostPort = authority;
  Host = host;
  Port = port;
  Path = path;
  LastSegment = path.substr(lastSlash + 1);
  return true;
}

bool ParseChunkSize(const char* Buffer, int Start, int End, int& Next, std::int64_t& Size) {
  constexpr int kMaxLineWithoutEnd = 12;
  Size = 0;
  int i = Start;
  while (i < End && (Buffer[i] == '\r' || Buffer[i] == '\n')) ++i;
  int lineStart = i;
  while (i + 1 < End) {
    if (Buffer[i] == '\r' && Buffer[i + 1] == '\n') {
      std::string_view line(Buffer + lineStart, static_cast<size_t>(i - lineStart));
      auto cut = line.find(';');
      // Without ';' the size ends at the first blank after any leading blanks, so "1a  " gives
      // "1a".
      if (cut == std::string_view::npos) {
        auto b = line.find_first_not_of(' ');
        cut = b == std::string_view::npos ? std::string_view::npos : line.find(' ', b);
      }
      std::int64_t value;
      if (parseHexSize(line.substr(0, cut), value)) {
        Size = value;
        Next = i + 2;
        return true;
      }
      // A line that does not read as a size is skipped, and the next line is tried.
      i += 2;
      lineStart = i;
      continue;
    }
    // A line still running 12 bytes past its start without a CR LF is refused, so a stream of junk
    // is never scanned to its end.
    if (i - lineStart > kMaxLineWithoutEnd) return false;
    ++i;
  }
  return false;
}

// For "0-99/200" the result is 99 - 0 + 1 = 100 and Total is 200. With no "/", Total is 0.
std::int64_t ParseContentRange(const WideString& Text, std::int64_t& Total) {
  auto dash = Text.find(u'-');
  auto slash = Text.find(u'/', dash == WideString::npos ? 0 : dash);
  WideString first = Text.substr(0, dash);
  // When there is no "/", slash - dash - 1 wraps to a huge count, so substr takes the rest of the
  // text.
  WideString last = dash == WideString::npos ? WideString() : Text.substr(dash + 1, slash - dash - 1);
  WideString total = slash == WideString::npos ? WideString() : Text.substr(slash + 1);
  Total = numberOrZero(total);
  return numberOrZero(last) - numberOrZero(first) + 1;
}
