// The last step of a publish that does not need the project: the executable made of the
// stand-alone player and the single-file movie, each part followed by its trailer.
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
