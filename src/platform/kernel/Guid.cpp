/*
 * Creates random version-4 GUIDs and converts between a GUID and its 38-character braced text.
 * GUIDToString and TryStringToGUID use the same layout: Data1, Data2 and Data3 as hex groups, then
 * Data4 split as two bytes and six bytes. StringToGUID and StringFromGUID2 are built on those two.
 */
#include "platform/kernel/Guid.h"

#include <sys/random.h>

#include <algorithm>
#include <cstring>

#include "platform/rtl/SysUtils.h"

bool GUID::operator==(const GUID& o) const {
  return Data1 == o.Data1 && Data2 == o.Data2 && Data3 == o.Data3 && std::memcmp(Data4, o.Data4, 8) == 0;
}

HRESULT CoCreateGuid(GUID* guid) {
  BYTE bytes[16];
  size_t got = 0;
  // getrandom may return fewer bytes than asked, so the loop reads until all 16 are filled; an
  // error or zero-length read fails the call and leaves *guid untouched.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return static_cast<HRESULT>(0x80004005);  // E_FAIL
    got += static_cast<size_t>(n);
  }
  // Bytes 6 and 8 open the third and fourth text groups, so the third group always starts with 4
  // and the fourth with 8, 9, a or b.
  bytes[6] = static_cast<BYTE>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<BYTE>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The bytes are packed big-endian, so the text form shows the random bytes in their order.
  guid->Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
  guid->Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
  guid->Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
  std::memcpy(guid->Data4, bytes + 8, 8);
  return 0;
}

bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

WideString GUIDToString(const GUID& g) {
  WideString s =
      u"{" + IntToHex(g.Data1, 8) + u"-" + IntToHex(g.Data2, 4) + u"-" + IntToHex(g.Data3, 4) + u"-";
  for (int i = 0; i < 8; ++i) {
    // Data4 prints as two bytes, a hyphen, then six bytes, which makes 38 characters with the
    // braces.
    if (i == 2) s += u'-';
    s += IntToHex(g.Data4[i], 2);
  }
  return s + u"}";
}

bool TryStringToGUID(std::u16string_view t, GUID& g) {
  // The layout is checked first: braces at 0 and 37, hyphens at 9, 14, 19 and 24. The lambda
  // checks the hex digits in between.
  if (t.size() != 38 || t[0] != u'{' || t[37] != u'}' || t[9] != u'-' || t[14] != u'-' || t[19] != u'-' ||
      t[24] != u'-')
    return false;
  auto hex = [&](size_t pos, size_t len, std::uint64_t& out) {
    out = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      const char16_t c = t[i];
      int d;
      if (c >= u'0' && c <= u'9')
        d = c - u'0';
      else if ((c | 0x20) >= u'a' && (c | 0x20) <= u'f')
        d = (c | 0x20) - u'a' + 10;
      else
        return false;
      out = out * 16 + static_cast<std::uint64_t>(d);
    }
    return true;
  };
  std::uint64_t v;
  GUID r;
  if (!hex(1, 8, v)) return false;
  r.Data1 = static_cast<DWORD>(v);
  if (!hex(10, 4, v)) return false;
  r.Data2 = static_cast<WORD>(v);
  if (!hex(15, 4, v)) return false;
  r.Data3 = static_cast<WORD>(v);
  // Each Data4 byte starts at one of these offsets: two bytes after the fourth hyphen, six after
  // the last.
  static const size_t kPos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!hex(kPos[i], 2, v)) return false;
    r.Data4[i] = static_cast<BYTE>(v);
  }
  // r is copied out only after every group has parsed, so g is left unchanged on failure.
  g = r;
  return true;
}

GUID StringToGUID(std::u16string_view text) {
  GUID g;
  if (!TryStringToGUID(text, g))
    throw EConvertError(u"'" + WideString(text) + u"' is not a valid GUID value");
  return g;
}

int StringFromGUID2(const GUID& guid, WCHAR* buffer, int size) {
  // The text is always 38 characters, so 39 slots are needed with the terminator.
  if (!buffer || size < 39) return 0;
  const WideString s = GUIDToString(guid);
  std::copy(s.begin(), s.end(), buffer);
  buffer[38] = 0;
  return 39;
}
