// Lookup tables of the XML DOM: the character class of every UTF-16 unit, the named
// entities the parser resolves, the numbered error reasons it reports, and the encoding
// names an XML declaration may carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Character class bits, one byte per UTF-16 unit (XML 1.0 Second Edition, Appendix B).
constexpr std::uint8_t xccBaseChar = 0x01;
constexpr std::uint8_t xccCombiningChar = 0x02;
constexpr std::uint8_t xccDigit = 0x04;
constexpr std::uint8_t xccIdeographic = 0x08;
constexpr std::uint8_t xccLetter = 0x10;
constexpr std::uint8_t xccExtender = 0x20;
constexpr std::uint8_t xccChar = 0x40;
constexpr std::uint8_t xccNameChar = 0x80;

// The table; filled by InitXMLCharTable when the unit starts (calling it again is harmless).
extern std::uint8_t XMLCharTable[65536];
void InitXMLCharTable();
// Number of runs of equal class bytes from U+0000 to U+FFFD: the size of the table's
// run-length form, a cheap fingerprint of the whole table.
std::size_t XMLCharTableRunCount();

inline bool IsXMLLetter(char16_t c) { return XMLCharTable[c] & xccLetter; }
inline bool IsXMLChar(char16_t c) { return XMLCharTable[c] & xccChar; }
inline bool IsXMLNameChar(char16_t c) { return XMLCharTable[c] & xccNameChar; }
inline bool IsXMLNameStart(char16_t c) { return (XMLCharTable[c] & xccLetter) || c == u'_' || c == u':'; }
inline bool IsXMLWhiteSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Named character entities: the five of XML and the Latin-1 set of HTML 4.
struct TCharRef {
  char16_t Char;
  const char* Name;
};
constexpr std::size_t XMLEntityCount = 101;
extern const TCharRef XMLEntities[XMLEntityCount];
// The character of the entity with exactly this name (case-sensitive), or none.
std::optional<char16_t> LookupEntity(std::u16string_view name);

// Error reasons; the index of an entry is its code.
struct TErrorInfo {
  int Code;
  const char16_t* Reason;
};
constexpr int XMLErrorCount = 131;
extern const TErrorInfo XMLErrors[XMLErrorCount];

// Reason indexes the DOM raises by name.
enum : int {
  xeCustom = 0,
  xeMissingEquals = 4,
  xeMissingQuote = 7,
  xeCommentSyntax = 8,
  xeBadNameStart = 9,
  xeBadNameChar = 10,
  xeLessThanInAttribute = 11,
  xeGreaterThanExpected = 15,
  xeSemicolonExpected = 18,
  xeBadEntityChar = 19,
  xeInternal = 23,
  xeWhiteSpaceNotAllowed = 24,
  xeBadPISyntax = 31,
  xeBadDecimalDigit = 34,
  xeBadHexDigit = 35,
  xeBadCharValue = 36,
  xeTagsNotClosed = 41,
  xeUnexpectedEof = 47,
  xeCDataEndInContent = 50,
  xePINotClosed = 51,
  xeElementNotClosed = 52,
  xeEndTagNotClosed = 53,
  xeLiteralNotClosed = 54,
  xeCommentNotClosed = 55,
  xeDeclarationNotClosed = 56,
  xeCDataNotClosed = 58,
  xeEndTagMismatch = 67,
  xeBadNodeType = 89,
  xeUndefinedEntity = 91,
  xeCannotSaveChar = 130,
};

// Code pages named in XML declarations.
struct TCodePage {
  std::uint16_t CodePage;
  const char* Name;
};
constexpr std::size_t XMLCodePageCount = 23;
extern const TCodePage XMLCodePages[XMLCodePageCount];
constexpr int CP_UTF16 = 1200;
constexpr int CP_UTF32 = 12000;
constexpr int CP_UTF8_XML = 65001;
// The code page of the first entry whose name matches (ASCII case-insensitive), or none.
std::optional<int> CodePageFromEncoding(std::u16string_view name);
