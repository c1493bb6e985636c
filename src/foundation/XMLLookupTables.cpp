/*
 * Builds and exposes XML lookup data: a per-UTF-16-unit table of character-class bits built from
 * range lists, a table of named character entities with a name lookup, the parser's numbered error
 * messages, and code-page names with an encoding-name lookup. The character table is filled once,
 * either by a static starter object at start-up or by the first call to InitXMLCharTable,
 * whichever comes first. XMLCharTableRunCount makes sure the table is built and then sums it up as
 * a count of runs. Both lookups scan their tables in order and need an exact match; the encoding
 * lookup folds ASCII case and falls back to an alias list.
 */
#include "foundation/XMLLookupTables.h"

#include <initializer_list>

// One byte of xcc class bits per UTF-16 code unit, indexed directly by the unit's value. As a
// namespace-scope array it is zero before any code runs, so an entry left at 0 means "not an XML
// character". A call to InitXMLCharTable from another unit's start-up still finds a zeroed table
// to fill.
std::uint8_t XMLCharTable[65536];

namespace {

// An inclusive pair of code units: markRanges visits First through Last, so a single character is
// written with First equal to Last, as in {0x0386, 0x0386}.
struct CharRange {
  char16_t First;
  char16_t Last;
};

// The character classes of XML 1.0 Second Edition, Appendix B, as ranges. The table is
// built from these at start-up so that it can be checked against the grammar.
constexpr CharRange kBaseChar[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x00FF},
    {0x0100, 0x0131}, {0x0134, 0x013E}, {0x0141, 0x0148}, {0x014A, 0x017E}, {0x0180, 0x01C3},
    {0x01CD, 0x01F0}, {0x01F4, 0x01F5}, {0x01FA, 0x0217}, {0x0250, 0x02A8}, {0x02BB, 0x02C1},
    {0x0386, 0x0386}, {0x0388, 0x038A}, {0x038C, 0x038C}, {0x038E, 0x03A1}, {0x03A3, 0x03CE},
    {0x03D0, 0x03D6}, {0x03DA, 0x03DA}, {0x03DC, 0x03DC}, {0x03DE, 0x03DE}, {0x03E0, 0x03E0},
    {0x03E2, 0x03F3}, {0x0401, 0x040C}, {0x040E, 0x044F}, {0x0451, 0x045C}, {0x045E, 0x0481},
    {0x0490, 0x04C4}, {0x04C7, 0x04C8}, {0x04CB, 0x04CC}, {0x04D0, 0x04EB}, {0x04EE, 0x04F5},
    {0x04F8, 0x04F9}, {0x0531, 0x0556}, {0x0559, 0x0559}, {0x0561, 0x0586}, {0x05D0, 0x05EA},
    {0x05F0, 0x05F2}, {0x0621, 0x063A}, {0x0641, 0x064A}, {0x0671, 0x06B7}, {0x06BA, 0x06BE},
    {0x06C0, 0x06CE}, {0x06D0, 0x06D3}, {0x06D5, 0x06D5}, {0x06E5, 0x06E6}, {0x0905, 0x0939},
    {0x093D, 0x093D}, {0x0958, 0x0961}, {0x0985, 0x098C}, {0x098F, 0x0990}, {0x0993, 0x09A8},
    {0x09AA, 0x09B0}, {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09DC, 0x09DD}, {0x09DF, 0x09E1},
    {0x09F0, 0x09F1}, {0x0A05, 0x0A0A}, {0x0A0F, 0x0A10}, {0x0A13, 0x0A28}, {0x0A2A, 0x0A30},
    {0x0A32, 0x0A33}, {0x0A35, 0x0A36}, {0x0A38, 0x0A39}, {0x0A59, 0x0A5C}, {0x0A5E, 0x0A5E},
    {0x0A72, 0x0A74}, {0x0A85, 0x0A8B}, {0x0A8D, 0x0A8D}, {0x0A8F, 0x0A91}, {0x0A93, 0x0AA8},
    {0x0AAA, 0x0AB0}, {0x0AB2, 0x0AB3}, {0x0AB5, 0x0AB9}, {0x0ABD, 0x0ABD}, {0x0AE0, 0x0AE0},
    {0x0B05, 0x0B0C}, {0x0B0F, 0x0B10}, {0x0B13, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33},
    {0x0B36, 0x0B39}, {0x0B3D, 0x0B3D}, {0x0B5C, 0x0B5D}, {0x0B5F, 0x0B61}, {0x0B85, 0x0B8A},
    {0x0B8E, 0x0B90}, {0x0B92, 0x0B95}, {0x0B99, 0x0B9A}, {0x0B9C, 0x0B9C}, {0x0B9E, 0x0B9F},
    {0x0BA3, 0x0BA4}, {0x0BA8, 0x0BAA}, {0x0BAE, 0x0BB5}, {0x0BB7, 0x0BB9}, {0x0C05, 0x0C0C},
    {0x0C0E, 0x0C10}, {0x0C12, 0x0C28}, {0x0C2A, 0x0C33}, {0x0C35, 0x0C39}, {0x0C60, 0x0C61},
    {0x0C85, 0x0C8C}, {0x0C8E, 0x0C90}, {0x0C92, 0x0CA8}, {0x0CAA, 0x0CB3}, {0x0CB5, 0x0CB9},
    {0x0CDE, 0x0CDE}, {0x0CE0, 0x0CE1}, {0x0D05, 0x0D0C}, {0x0D0E, 0x0D10}, {0x0D12, 0x0D28},
    {0x0D2A, 0x0D39}, {0x0D60, 0x0D61}, {0x0E01, 0x0E2E}, {0x0E30, 0x0E30}, {0x0E32, 0x0E33},
    {0x0E40, 0x0E45}, {0x0E81, 0x0E82}, {0x0E84, 0x0E84}, {0x0E87, 0x0E88}, {0x0E8A, 0x0E8A},
    {0x0E8D, 0x0E8D}, {0x0E94, 0x0E97}, {0x0E99, 0x0E9F}, {0x0EA1, 0x0EA3}, {0x0EA5, 0x0EA5},
    {0x0EA7, 0x0EA7}, {0x0EAA, 0x0EAB}, {0x0EAD, 0x0EAE}, {0x0EB0, 0x0EB0}, {0x0EB2, 0x0EB3},
    {0x0EBD, 0x0EBD}, {0x0EC0, 0x0EC4}, {0x0F40, 0x0F47}, {0x0F49, 0x0F69}, {0x10A0, 0x10C5},
    {0x10D0, 0x10F6}, {0x1100, 0x1100}, {0x1102, 0x1103}, {0x1105, 0x1107}, {0x1109, 0x1109},
    {0x110B, 0x110C}, {0x110E, 0x1112}, {0x113C, 0x113C}, {0x113E, 0x113E}, {0x1140, 0x1140},
    {0x114C, 0x114C}, {0x114E, 0x114E}, {0x1150, 0x1150}, {0x1154, 0x1155}, {0x1159, 0x1159},
    {0x115F, 0x1161}, {0x1163, 0x1163}, {0x1165, 0x1165}, {0x1167, 0x1167}, {0x1169, 0x1169},
    {0x116D, 0x116E}, {0x1172, 0x1173}, {0x1175, 0x1175}, {0x119E, 0x119E}, {0x11A8, 0x11A8},
    {0x11AB, 0x11AB}, {0x11AE, 0x11AF}, {0x11B7, 0x11B8}, {0x11BA, 0x11BA}, {0x11BC, 0x11C2},
    {0x11EB, 0x11EB}, {0x11F0, 0x11F0}, {0x11F9, 0x11F9}, {0x1E00, 0x1E9B}, {0x1EA0, 0x1EF9},
    {0x1F00, 0x1F15}, {0x1F18, 0x1F1D}, {0x1F20, 0x1F45}, {0x1F48, 0x1F4D}, {0x1F50, 0x1F57},
    {0x1F59, 0x1F59}, {0x1F5B, 0x1F5B}, {0x1F5D, 0x1F5D}, {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4},
    {0x1FB6, 0x1FBC}, {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4}, {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3},
    {0x1FD6, 0x1FDB}, {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFC}, {0x2126, 0x2126},
    {0x212A, 0x212B}, {0x212E, 0x212E}, {0x2180, 0x2182}, {0x3041, 0x3094}, {0x30A1, 0x30FA},
    {0x3105, 0x312C}, {0xAC00, 0xD7A3},
};

// These ranges are not in ascending order. That does no harm, because marking only ORs bits into
// the table, so ranges need to be neither sorted nor disjoint.
constexpr CharRange kIdeographic[] = {{0x4E00, 0x9FA5}, {0x3007, 0x3007}, {0x3021, 0x3029}};

constexpr CharRange kCombiningChar[] = {
    {0x0300, 0x0345}, {0x0360, 0x0361}, {0x0483, 0x0486}, {0x0591, 0x05A1}, {0x05A3, 0x05B9},
    {0x05BB, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C4}, {0x064B, 0x0652},
    {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DD, 0x06DF}, {0x06E0, 0x06E4}, {0x06E7, 0x06E8},
    {0x06EA, 0x06ED}, {0x0901, 0x0903}, {0x093C, 0x093C}, {0x093E, 0x094C}, {0x094D, 0x094D},
    {0x0951, 0x0954}, {0x0962, 0x0963}, {0x0981, 0x0983}, {0x09BC, 0x09BC}, {0x09BE, 0x09BE},
    {0x09BF, 0x09BF}, {0x09C0, 0x09C4}, {0x09C7, 0x09C8}, {0x09CB, 0x09CD}, {0x09D7, 0x09D7},
    {0x09E2, 0x09E3}, {0x0A02, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A3E, 0x0A3E}, {0x0A3F, 0x0A3F},
    {0x0A40, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D}, {0x0A70, 0x0A71}, {0x0A81, 0x0A83},
    {0x0ABC, 0x0ABC}, {0x0ABE, 0x0AC5}, {0x0AC7, 0x0AC9}, {0x0ACB, 0x0ACD}, {0x0B01, 0x0B03},
    {0x0B3C, 0x0B3C}, {0x0B3E, 0x0B43}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4D}, {0x0B56, 0x0B57},
    {0x0B82, 0x0B83}, {0x0BBE, 0x0BC2}, {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCD}, {0x0BD7, 0x0BD7},
    {0x0C01, 0x0C03}, {0x0C3E, 0x0C44}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56},
    {0x0C82, 0x0C83}, {0x0CBE, 0x0CC4}, {0x0CC6, 0x0CC8}, {0x0CCA, 0x0CCD}, {0x0CD5, 0x0CD6},
    {0x0D02, 0x0D03}, {0x0D3E, 0x0D43}, {0x0D46, 0x0D48}, {0x0D4A, 0x0D4D}, {0x0D57, 0x0D57},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9},
    {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35}, {0x0F37, 0x0F37},
    {0x0F39, 0x0F39}, {0x0F3E, 0x0F3E}, {0x0F3F, 0x0F3F}, {0x0F71, 0x0F84}, {0x0F86, 0x0F8B},
    {0x0F90, 0x0F95}, {0x0F97, 0x0F97}, {0x0F99, 0x0FAD}, {0x0FB1, 0x0FB7}, {0x0FB9, 0x0FB9},
    {0x20D0, 0x20DC}, {0x20E1, 0x20E1}, {0x302A, 0x302F}, {0x3099, 0x3099}, {0x309A, 0x309A},
};

constexpr CharRange kDigit[] = {
    {0x0030, 0x0039}, {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x0966, 0x096F}, {0x09E6, 0x09EF},
    {0x0A66, 0x0A6F}, {0x0AE6, 0x0AEF}, {0x0B66, 0x0B6F}, {0x0BE7, 0x0BEF}, {0x0C66, 0x0C6F},
    {0x0CE6, 0x0CEF}, {0x0D66, 0x0D6F}, {0x0E50, 0x0E59}, {0x0ED0, 0x0ED9}, {0x0F20, 0x0F29},
};

constexpr CharRange kExtender[] = {
    {0x00B7, 0x00B7}, {0x02D0, 0x02D0}, {0x02D1, 0x02D1}, {0x0387, 0x0387},
    {0x0640, 0x0640}, {0x0E46, 0x0E46}, {0x0EC6, 0x0EC6}, {0x3005, 0x3005},
    {0x3031, 0x3035}, {0x309D, 0x309E}, {0x30FC, 0x30FE},
};

// ORs bits into the table entry of every unit in every range and keeps any bits already set.
// Because OR gives the same result in any order, the order of the markRanges calls in
// buildCharTable does not matter, and a unit listed in two arrays keeps both sets of bits. The
// array reference lets N be deduced, so each constexpr array is passed whole without a separate
// count.
template <std::size_t N>
void markRanges(const CharRange (&ranges)[N], std::uint8_t bits) {
  for (const CharRange& r : ranges) {
    // The counter is unsigned rather than char16_t. With a Last of 0xFFFF, a char16_t would wrap
    // to 0 after the last step and the <= test would never fail.
    for (unsigned c = r.First; c <= r.Last; ++c) XMLCharTable[c] |= bits;
  }
}

// Fills XMLCharTable from the range lists. It is reached only through InitXMLCharTable, whose
// once-only guard keeps it from running twice.
void buildCharTable() {
  // Char: tab, LF, CR, U+0020..U+D7FF, U+E000..U+FFFD. Surrogate units and U+FFFE/FFFF
  // stay 0: a lone surrogate is never a character on its own.
  XMLCharTable[0x09] = XMLCharTable[0x0A] = XMLCharTable[0x0D] = xccChar;
  // These are plain assignments, so they must run before the markRanges calls below, or they would
  // wipe the class bits of every listed unit. Every listed range lies inside U+0020..U+D7FF, so
  // each class bit lands on an entry that already has xccChar.
  for (unsigned c = 0x20; c <= 0xD7FF; ++c) XMLCharTable[c] = xccChar;
  for (unsigned c = 0xE000; c <= 0xFFFD; ++c) XMLCharTable[c] = xccChar;
  constexpr std::uint8_t kName = xccNameChar;
  // Letter is BaseChar or Ideographic, so both of these set xccLetter next to their own class bit.
  // Combining characters, digits and extenders are name characters but not letters. For example,
  // U+0041 ends with xccChar | xccBaseChar | xccLetter | xccNameChar, while U+0030 ends with
  // xccChar | xccDigit | xccNameChar.
  markRanges(kBaseChar, xccBaseChar | xccLetter | kName);
  markRanges(kIdeographic, xccIdeographic | xccLetter | kName);
  markRanges(kCombiningChar, xccCombiningChar | kName);
  markRanges(kDigit, xccDigit | kName);
  markRanges(kExtender, xccExtender | kName);
  // The four ASCII punctuation marks that NameChar allows besides the classes. They get only kName
  // on top of xccChar, so they count as name characters but carry no letter or digit bit.
  for (char16_t c : {u'.', u'-', u'_', u':'}) XMLCharTable[c] |= kName;
}

// A static object whose constructor builds the table while this unit is initialized, so code that
// runs later can read XMLCharTable without calling InitXMLCharTable first.
struct CharTableStarter {
  CharTableStarter() { InitXMLCharTable(); }
} charTableStarter;

}  // namespace

// May be called any number of times, including from another unit's start-up code that runs before
// charTableStarter is constructed; the build happens on the first call only.
void InitXMLCharTable() {
  // The comma expression runs buildCharTable and then yields true. A function-local static is
  // initialized exactly once, and concurrent first callers wait until it finishes, so every caller
  // returns only after the table is complete.
  static const bool built = (buildCharTable(), true);
  (void)built;
}

// Counts maximal runs of equal consecutive entries over U+0000..U+FFFD, which gives a compact
// fingerprint of the whole table. It builds the table first, so the count never reflects an empty
// or half-filled table. U+FFFE and U+FFFF are left out of the scan.
std::size_t XMLCharTableRunCount() {
  InitXMLCharTable();
  std::size_t runs = 1;
  // Starts at 1 and adds one at each change of value. Over U+0000..U+000E the entries are 0 for
  // 0x00..0x08, xccChar for 0x09..0x0A, 0 for 0x0B..0x0C, xccChar for 0x0D and 0 for 0x0E. That
  // stretch gives 5 runs, with changes at 0x09, 0x0B, 0x0D and 0x0E.
  for (unsigned c = 1; c <= 0xFFFD; ++c) {
    if (XMLCharTable[c] != XMLCharTable[c - 1]) ++runs;
  }
  return runs;
}

// Pairs of a code unit and the entity name that stands for it, searched front to back by
// LookupEntity. Names are compared exactly, so case counts: "Agrave" and "agrave" are separate
// entries with different values. Each name must stay non-empty so that an empty input matches
// nothing.
const TCharRef XMLEntities[XMLEntityCount] = {
    {0x22, "quot"},   {0x26, "amp"},    {0x27, "apos"},   {0x3C, "lt"},     {0x3E, "gt"},
    {0xA0, "nbsp"},   {0xA1, "iexcl"},  {0xA2, "cent"},   {0xA3, "pound"},  {0xA4, "curren"},
    {0xA5, "yen"},    {0xA6, "brvbar"}, {0xA7, "sect"},   {0xA8, "uml"},    {0xA9, "copy"},
    {0xAA, "ordf"},   {0xAB, "laquo"},  {0xAC, "not"},    {0xAD, "shy"},    {0xAE, "reg"},
    {0xAF, "macr"},   {0xB0, "deg"},    {0xB1, "plusmn"}, {0xB2, "sup2"},   {0xB3, "sup3"},
    {0xB4, "acute"},  {0xB5, "micro"},  {0xB6, "para"},   {0xB7, "middot"}, {0xB8, "cedil"},
    {0xB9, "sup1"},   {0xBA, "ordm"},   {0xBB, "raquo"},  {0xBC, "frac14"}, {0xBD, "frac12"},
    {0xBE, "frac34"}, {0xBF, "iquest"}, {0xC0, "Agrave"}, {0xC1, "Aacute"}, {0xC2, "Acirc"},
    {0xC3, "Atilde"}, {0xC4, "Auml"},   {0xC5, "Aring"},  {0xC6, "AElig"},  {0xC7, "Ccedil"},
    {0xC8, "Egrave"}, {0xC9, "Eacute"}, {0xCA, "Ecirc"},  {0xCB, "Euml"},   {0xCC, "Igrave"},
    {0xCD, "Iacute"}, {0xCE, "Icirc"},  {0xCF, "Iuml"},   {0xD0, "ETH"},    {0xD1, "Ntilde"},
    {0xD2, "Ograve"}, {0xD3, "Oacute"}, {0xD4, "Ocirc"},  {0xD5, "Otilde"}, {0xD6, "Ouml"},
    {0xD7, "times"},  {0xD8, "Oslash"}, {0xD9, "Ugrave"}, {0xDA, "Uacute"}, {0xDB, "Ucirc"},
    {0xDC, "Uuml"},   {0xDD, "Yacute"}, {0xDE, "THORN"},  {0xDF, "szlig"},  {0xE0, "agrave"},
    {0xE1, "aacute"}, {0xE2, "acirc"},  {0xE3, "atilde"}, {0xE4, "auml"},   {0xE5, "aring"},
    {0xE6, "aelig"},  {0xE7, "ccedil"}, {0xE8, "egrave"}, {0xE9, "eacute"}, {0xEA, "ecirc"},
    {0xEB, "euml"},   {0xEC, "igrave"}, {0xED, "iacute"}, {0xEE, "icirc"},  {0xEF, "iuml"},
    {0xF0, "eth"},    {0xF1, "ntilde"}, {0xF2, "ograve"}, {0xF3, "oacute"}, {0xF4, "ocirc"},
    {0xF5, "otilde"}, {0xF6, "ouml"},   {0xF7, "divide"}, {0xF8, "oslash"}, {0xF9, "ugrave"},
    {0xFA, "uacute"}, {0xFB, "ucirc"},  {0xFC, "uuml"},   {0xFD, "yacute"}, {0xFE, "thorn"},
    {0xFF, "yuml"},
};

// Returns the code unit for an entity name, or nullopt if no entry matches; the first match in
// table order wins. A name that still carries "&" or ";" never matches, because the table holds
// bare names.
std::optional<char16_t> LookupEntity(std::u16string_view name) {
  for (const TCharRef& e : XMLEntities) {
    std::size_t i = 0;
    // Walks both strings in step and stops at the first difference or at the end of either one; i
    // then tells how far they agreed.
    for (; i < name.size() && e.Name[i] != '\0'; ++i) {
      // The table character is widened through unsigned char so it compares as 0..255. An input
      // unit above 0xFF can never equal it and ends the scan.
      if (name[i] != static_cast<unsigned char>(e.Name[i])) break;
    }
    // A match needs both ends reached together. "amp" against "amp" stops with i = 3 at both ends
    // and returns 0x26. "am" stops at i = 2 with "p" still left in the table name. "ampx" stops at
    // i = 3 on the table name's terminator with one input unit left. An empty name never matches,
    // since every table name has a first character.
    if (i == name.size() && e.Name[i] == '\0') return e.Char;
  }
  return std::nullopt;
}

// Numbered message templates; in this table the entry at position n carries number n, from 0
// through 130. A %s marks where text is inserted. Entries 5, 67, 94, 98, 103 and 122 have two of
// them, and entry 0 is nothing but a placeholder.
const TErrorInfo XMLErrors[XMLErrorCount] = {
    {0, u"%s"},
    {1, u"The value passed in to formatIndex needs to be greater than zero."},
    {2, u"Invalid format string."},
    {3, u"System error: %s."},
    {4, u"Missing equals sign between attribute and attribute value."},
    {5, u"Expected token %s found %s."},
    {6, u"Unexpected token %s."},
    {7, u"A string literal was expected, but no opening quote character was found."},
    {8, u"Incorrect syntax was used in a comment."},
    {9, u"A name started with an invalid character."},
    {10, u"A name contained an invalid character."},
    {11, u"The character \"<\" cannot be used in an attribute value."},
    {12, u"Invalid syntax for an xml declaration."},
    {13, u"An invalid character was found in text content."},
    {14, u"Required white space was missing."},
    {15, u"The character \">\" was expected."},
    {16, u"Invalid character found in DTD."},
    {17, u"An invalid character was found inside a DTD declaration."},
    {18, u"A semi colon character was expected."},
    {19, u"An invalid character was found inside an entity reference."},
    {20, u"Unbalanced parentheses."},
    {21, u"An opening \"[\" character was expected."},
    {22, u"Invalid syntax in a conditional section."},
    {23, u"Internal error: %s"},
    {24, u"Whitespace is not allowed at this location."},
    {25, u"End of file reached in invalid state for current encoding."},
    {26, u"Mixed content model cannot contain this character."},
    {27, u"Mixed content model must be defined as zero or more(\"*\")."},
    {28, u"Invalid character in content model."},
    {29, u"Missing parenthesis."},
    {30, u"Invalid character found in ATTLIST enumeration."},
    {31, u"Invalid syntax in processing instruction declaration."},
    {32, u"A single or double closing quote character (' or \") is missing."},
    {33, u"Multiple colons are not allowed in a name."},
    {34, u"Invalid character for decimal digit."},
    {35, u"Invalid character for hexadecimal digit."},
    {36, u"Invalid Unicode character value for this platform."},
    {37, u"Expecting white space or \"?\"."},
    {38, u"The parser is suspended."},
    {39, u"The parser is stopped."},
    {40, u"End tag was not expected at this location."},
    {41, u"The following tags were not closed: %s."},
    {42, u"Duplicate attribute."},
    {43, u"Only one top level element is allowed in an XML document."},
    {44, u"Invalid character at the top level of the document."},
    {45, u"Invalid XML declaration."},
    {46, u"XML document must have a top level element."},
    {47, u"Unexpected end of file."},
    {48, u"Parameter entities cannot be used inside markup declarations in an internal subset."},
    {49, u"The replacement text for a parameter entity must be properly nested with parenthesized groups."},
    {50, u"The literal string \"]]>\" is not allowed in element content."},
    {51, u"Processing instruction was not closed."},
    {52, u"Element was not closed."},
    {53, u"End element was missing the character \">\"."},
    {54, u"A string literal was not closed."},
    {55, u"A comment was not closed."},
    {56, u"A declaration was not closed."},
    {57, u"A markup declaration was not closed."},
    {58, u"A CDATA section was not closed."},
    {59, u"Declaration has an invalid name."},
    {60, u"External ID is invalid."},
    {61, u"An XML element is not allowed inside a DTD."},
    {62, u"The namespace prefix is not allowed to start with the reserved string \"xml\"."},
    {63, u"The version attribute is required at this location."},
    {64, u"The encoding attribute is required at this location."},
    {65, u"At least one name is required at this location."},
    {66, u"The specified attribute was not expected at this location. The attribute may be case-sensitive."},
    {67, u"End tag %s does not match the start tag %s."},
    {68, u"System does not support the specified encoding."},
    {69, u"Switch from current encoding to specified encoding not supported."},
    {70, u"NDATA keyword is missing."},
    {71, u"Content model is invalid."},
    {72, u"Invalid type defined in ATTLIST."},
    {73, u"XML space attribute has invalid value. Must specify \"default\" or \"preserve\"."},
    {74, u"Multiple names found in attribute value when only one was expected."},
    {75, u"Invalid ATTDEF declaration. Expected #REQUIRED, #IMPLIED, or #FIXED."},
    {76, u"The name \"xml\" is reserved and must be lowercase."},
    {77, u"Conditional sections are not allowed in an internal subset."},
    {78, u"CDATA is not allowed in a DTD."},
    {79, u"The standalone attribute must have the value \"yes\" or \"no\"."},
    {80, u"The standalone attribute cannot be used in external entities."},
    {81, u"Cannot have a DOCTYPE declaration in a DTD."},
    {82, u"Reference to an undefined entity."},
    {83, u"Entity reference is resolved to an invalid name character."},
    {84, u"Cannot have a DOCTYPE declaration outside of a prolog."},
    {85, u"Invalid version number."},
    {86, u"Cannot have a DTD declaration outside of a DTD."},
    {87, u"Cannot have multiple DOCTYPE declarations."},
    {88, u"Error processing resource %s."},
    {89, u"This operation can not be performed with a Node of type %s."},
    {90, u"Error opening input file: '%s'."},
    {91, u"Reference to undefined entity %s."},
    {92, u"Entity %s contains an infinite entity reference loop."},
    {93, u"Cannot use the NDATA keyword in a parameter entity declaration."},
    {94, u"Cannot use a general parsed entity '%s' as the value for attribute '%s'."},
    {95, u"Cannot use unparsed entity %s in an entity reference."},
    {96, u"Cannot reference an external general parsed entity %s in an attribute value."},
    {97, u"XML parser stopped by user."},
    {98, u"Error while parsing entity %s. %s."},
    {99, u"Parameter entity must be defined before it is used."},
    {100, u"The same name must not appear more than once in a single mixed-content declaration: %s."},
    {101, u"Entity, EntityRef, PI, Notation names, or NMToken cannot contain a colon."},
    {102, u"The element %s is used but not declared in the DTD/Schema."},
    {103, u"The attribute %s references the ID %s, which is not defined anywhere in the document."},
    {104, u"Error in the default attribute value defined in DTD/Schema."},
    {105, u"Reserved namespace \"%s\" cannot be redeclared."},
    {106, u"Element cannot be empty according to the DTD/Schema."},
    {107, u"Element content is incomplete according to the DTD/Schema."},
    {108, u"The name of the top-most element must match the name of the DOCTYPE declaration."},
    {109, u"Element content is invalid according to the DTD/Schema."},
    {110, u"The attribute %s on this element is not defined in the DTD/Schema."},
    {111, u"Attribute %s has a value which does not match the fixed value defined in the DTD/Schema."},
    {112, u"Attribute %s has an invalid value according to the DTD/Schema."},
    {113, u"Text is not allowed in this element according to the DTD/Schema."},
    {114, u"An attribute declaration cannot contain multiple fixed values: \"%s\"."},
    {115, u"The notation %s is already declared."},
    {116, u"The element %s is already declared."},
    {117, u"Reference to undeclared element: %s."},
    {118, u"Reference to undeclared namespace prefix: %s."},
    {119, u"Attribute %s must be a #FIXED attribute."},
    {120, u"Unknown error: %s."},
    {121, u"Required attribute %s is missing."},
    {122, u"Declaration %s contains a reference to undefined notation %s."},
    {123, u"Cannot define multiple ID attributes on the same element."},
    {124, u"An attribute of type ID must have a declared default of #IMPLIED or #REQUIRED."},
    {125, u"The language ID %s is invalid."},
    {126, u"The public ID %s is invalid."},
    {127, u"Expecting: %s."},
    {128, u"Only a default namespace can have an empty URI."},
    {129, u"Could not load %s."},
    {130, u"Unable to save character to %s encoding."},
};

// Code page numbers paired with encoding names, as CodePageFromEncoding matches them. Every name
// here is lowercase and must stay so: the lookup lowercases only the input, so an uppercase letter
// in a table name could never be matched.
const TCodePage XMLCodePages[XMLCodePageCount] = {
    {932, "shift-jis"},     {1200, "utf-16"},       {1250, "windows-1250"}, {1251, "windows-1251"},
    {1252, "windows-1252"}, {1253, "windows-1253"}, {1254, "windows-1254"}, {1255, "windows-1255"},
    {1256, "windows-1256"}, {1257, "windows-1257"}, {1258, "windows-1258"}, {28591, "iso-8859-1"},
    {28592, "iso-8859-2"},  {28593, "iso-8859-3"},  {28594, "iso-8859-4"},  {28595, "iso-8859-5"},
    {28596, "iso-8859-6"},  {28597, "iso-8859-7"},  {28598, "iso-8859-8"},  {28599, "iso-8859-9"},
    {50220, "iso-2022-jp"}, {51932, "euc-jp"},      {65001, "utf-8"},
};

namespace {
// Registered names that files in the wild use for code pages of the table, looked up
// after it: a file labelled "Shift_JIS" must not be read as UTF-8.
const TCodePage kCodePageAliases[] = {{932, "shift_jis"}};
}  // namespace

// Maps an encoding name to its code page, folding ASCII case, or returns nullopt when neither
// table knows it. The main table is scanned first and the alias list only after it, each front to
// back, and the first match wins. For example, "UTF-8" folds to "utf-8" and yields 65001.
// "Shift_JIS" folds to "shift_jis", misses "shift-jis" in the main table at the underscore, and
// yields 932 from the aliases.
std::optional<int> CodePageFromEncoding(std::u16string_view name) {
  // Only A to Z are folded; any other unit, including accented letters, is compared unchanged.
  auto lower = [](char16_t c) -> char16_t { return (c >= u'A' && c <= u'Z') ? c + 32 : c; };
  for (const TCodePage& cp : XMLCodePages) {
    std::size_t i = 0;
    for (; i < name.size() && cp.Name[i] != '\0'; ++i) {
      // As in LookupEntity, the table character is widened through unsigned char, so an input unit
      // above 0xFF never matches.
      if (lower(name[i]) != static_cast<unsigned char>(cp.Name[i])) break;
    }
    // Both strings must end together, so a prefix such as "utf" or a longer name such as "utf-8x"
    // does not match, and an empty name matches nothing.
    if (i == name.size() && cp.Name[i] == '\0') return cp.CodePage;
  }
  // The same comparison, repeated over the alias list, so alias names need the same lowercase rule
  // as the main table.
  for (const TCodePage& cp : kCodePageAliases) {
    std::size_t i = 0;
    for (; i < name.size() && cp.Name[i] != '\0'; ++i) {
      if (lower(name[i]) != static_cast<unsigned char>(cp.Name[i])) break;
    }
    if (i == name.size() && cp.Name[i] == '\0') return cp.CodePage;
  }
  return std::nullopt;
}
