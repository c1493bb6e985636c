// URL and header helpers shared by the FTP and HTTP clients and the resource catalogue.
// Character positions are 1-based, as in every text helper of the suite.
#pragma once

#include <cstdint>

#include "platform/rtl/UString.h"

// Every blank becomes "%20"; every other character stays as it is.
WideString EncodeURLSpaces(const WideString& Text);
// The URL up to, not including, its last "/"; the whole URL when it has none.
WideString ExtractURLBase(const WideString& URL);
// The text after the last "/" (the slashes of a leading "http://" or "https://" do not
// count); empty when there is no such "/".
WideString ExtractURLFileName(const WideString& URL);
// The first run of decimal digits at or after Start; empty when there is none.
WideString ExtractDigits(const WideString& Text, int Start);
// The trimmed text after the first Separator at or after Start; empty when none.
WideString HeaderValueAfter(const WideString& Line, int Start, char16_t Separator);

// Splits an http or https URL. Only the authority (between the scheme and the first "/",
// "?" or "#") gives host and port; a URL with user information ("user@host") is refused,
// a bracketed IPv6 address is accepted (Host without brackets, HostPort with them). Path
// runs from the first "/" (query included, "/" when empty); LastSegment is the text after
// the path's last "/". An https URL without a port gets "443". False for other schemes,
// an empty or over-long host, control characters, or a port that is not a number 1-65535.
bool ParseURL(const WideString& URL, WideString& HostPort, WideString& Path, WideString& LastSegment,
              WideString& Host, WideString& Port);

// Reads a chunk-size line of a chunked HTTP body from Buffer[Start, End) (0-based byte
// offsets). Leading CR/LF are skipped; the line is cut at ";" (else at the first blank)
// and read as hexadecimal. True with Size and Next (the offset after the line's CR LF);
// false with Size 0 when no size line ends within 12 bytes of its start, the buffer ends
// first, or the size has more than kMaxChunkSizeDigits significant digits.
constexpr int kMaxChunkSizeDigits = 8;
bool ParseChunkSize(const char* Buffer, int Start, int End, int& Next, std::int64_t& Size);

// "first-last/total" -> last - first + 1, with Total set; a part that is not a number is 0.
std::int64_t ParseContentRange(const WideString& Text, std::int64_t& Total);
