// Base64 (RFC 4648, "+" "/" alphabet, "=" padding) of 8-bit text, one byte per character.
#pragma once

#include "platform/rtl/UString.h"

AnsiString EncodeBase64(const AnsiString& Text);
