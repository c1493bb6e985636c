// Text and internet date helpers: case-insensitive searches, cutting text at a delimiter,
// and the HTTP date forms (RFC 1123, RFC 850, asctime) with time-zone conversion.
// Positions are 1-based. Date-times are days since 1899-12-30 with the time as fraction.
#pragma once

#include <vector>

#include "platform/rtl/UString.h"

using TDateTime = double;

// Last position at or before Start (the text's length when Start is -1) where Sub occurs,
// ignoring case; 0 when none.
int LastPosText(const WideString& Sub, const WideString& Text, int Start = -1);
// The part of Text before the first Delimiter; with Delete, Text keeps only what follows
// it. Without a delimiter: the whole text, and with Delete Text becomes empty.
WideString CutText(WideString& Text, const WideString& Delimiter, bool Delete, bool CaseSensitive);
// Index of the first item equal to Text; -1 when none.
int IndexOfText(const WideString& Text, const std::vector<WideString>& Items, bool CaseSensitive);
// 1-12 for "JAN".."DEC", 1-7 for "SUN".."SAT", compared with the upper-cased text; 0 otherwise.
int MonthFromName(const WideString& Text);
int DayFromName(const WideString& Text);

// An internet date as a local date-time, converted with the zone offset in force at that
// moment (not today's). 0 for an empty or unreadable text.
TDateTime InternetDateToLocalTime(const WideString& Text);
// "+hhmm" / "-hhmm" as a date-time offset; 0 otherwise.
TDateTime GmtOffsetFromText(const WideString& Text);
// Local time minus UTC, now.
TDateTime LocalTimeOffset();
// Local time minus UTC at the given UTC moment.
TDateTime LocalTimeOffsetAt(TDateTime Utc);
// A local date-time as an HTTP date, converted with the offset in force at that time.
WideString LocalTimeToHttpDate(TDateTime LocalTime);
// "THU, 01 Jan 2004 00:00:00 GMT" for a UTC date-time.
WideString FormatHttpDate(TDateTime Time);
