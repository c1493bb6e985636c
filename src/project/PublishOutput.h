// The last steps of a publish that do not need the project: the executable made of the
// stand-alone player and the single-file movie, each part followed by its trailer, and
// the HTML page that embeds a published movie.
#pragma once

#include "platform/rtl/UString.h"

// The magic after every part of a published executable.
inline constexpr char kExeMagic[] = "RLWF";

// Appends Source whole to the end of Target, then the low 32 bits of its size + 4
// (little-endian) and "RLWF". False on any error.
bool AppendExePart(const WideString& Source, const WideString& Target);

// Writes the executable Target from the player stub and the movie: through a temporary
// file renamed over Target on success, so a failure leaves nothing half-written. The
// result is marked executable.
bool WriteExecutable(const WideString& Stub, const WideString& Movie, const WideString& Target);

// Where a browser without the player is sent: the ActiveX cabinet (object codebase) and
// the download page (embed pluginspage).
inline constexpr char16_t kFlashCabAddress[] =
    u"http://download.macromedia.com/pub/shockwave/cabs/flash/swflash.cab";
inline constexpr char16_t kFlashPlayerPage[] = u"http://www.macromedia.com/go/getflashplayer";

// Escapes text for HTML content and attribute values.
WideString HtmlEscape(const WideString& Text);

// The page PagePath embedding the movie of the same base name beside it, at Width x
// Height: UTF-8 with byte-order mark, CR LF lines. The name is escaped wherever it is
// inserted, so a publish name such as "Tom & Jerry" keeps the page well-formed.
void WriteHTMLPage(const WideString& PagePath, int Width, int Height);

// Zips every file below Folder into ZipPath with paths relative to Folder, leaving out
// project files ("*.rwp", "*.awp"), the publish manifest and anything inside a folder whose name ends in
// "Media". Pictures, sounds and compressed movies are stored, not deflated again. True
// when at least one file was stored; the archive replaces ZipPath only when complete.
bool ZipPublishFolder(const WideString& Folder, const WideString& ZipPath);
