// The suite's two text types: WideString (UTF-16, counted as the class library counts
// characters) and AnsiString (8-bit text in the ANSI code page). UTF-8 appears only at
// the operating-system boundary and in file formats that say so.
#pragma once

#include <string>
#include <string_view>

using WideString = std::u16string;
using UnicodeString = std::u16string;
using AnsiString = std::string;
using RawByteString = std::string;

// UTF-8 <-> UTF-16. Malformed input never fails: bad UTF-8 bytes become U+FFFD and
// unpaired surrogates are written as U+FFFD, so file names from any source stay usable.
WideString UTF8ToWide(std::string_view utf8);
std::string WideToUTF8(std::u16string_view wide);

// Convenience for literals and tests: ASCII/UTF-8 text to WideString.
inline WideString W(std::string_view utf8) { return UTF8ToWide(utf8); }
