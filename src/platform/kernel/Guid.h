// GUIDs: random (version 4) creation and the registry-style text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include "platform/WinDef.h"
#include "platform/rtl/UString.h"

struct GUID {
  DWORD Data1 = 0;
  WORD Data2 = 0;
  WORD Data3 = 0;
  BYTE Data4[8] = {};
  bool operator==(const GUID& o) const;
};
using TGUID = GUID;

HRESULT CoCreateGuid(GUID* guid);
bool IsEqualGUID(const GUID& a, const GUID& b);
WideString GUIDToString(const GUID& guid);
// Raises EConvertError for text that is not a GUID in braces.
GUID StringToGUID(std::u16string_view text);
bool TryStringToGUID(std::u16string_view text, GUID& guid);
// Writes the text form with its terminator; answers the characters written including the
// terminator, 0 when the buffer is smaller than 39.
int StringFromGUID2(const GUID& guid, WCHAR* buffer, int size);
