// The INI profile API (GetPrivateProfileString and friends) with Windows semantics. A file
// name without a folder means a file in the per-user config folder. Sections and keys
// compare case-insensitively; writes keep the rest of the file and replace it atomically.
#pragma once

#include "platform/WinDef.h"
#include "platform/rtl/UString.h"

// Copies the value (or the default, trailing blanks removed) into buffer and answers the
// characters copied; a value too long is cut to size - 1. With a null section it lists
// the section names, with a null key the keys of the section, each ended by a null and the
// list by a second one (cut to size - 2 when too long).
DWORD GetPrivateProfileStringW(const WCHAR* section, const WCHAR* key, const WCHAR* defaultValue,
                               WCHAR* buffer, DWORD size, const WCHAR* fileName);
UINT GetPrivateProfileIntW(const WCHAR* section, const WCHAR* key, INT defaultValue, const WCHAR* fileName);
// The "key=value" lines of a section, null separated, ended by a second null.
DWORD GetPrivateProfileSectionW(const WCHAR* section, WCHAR* buffer, DWORD size, const WCHAR* fileName);
DWORD GetPrivateProfileSectionNamesW(WCHAR* buffer, DWORD size, const WCHAR* fileName);
// A null key deletes the section, a null value deletes the key.
BOOL WritePrivateProfileStringW(const WCHAR* section, const WCHAR* key, const WCHAR* value,
                                const WCHAR* fileName);
// Replaces a section with null-separated "key=value" lines; null lines delete the section.
BOOL WritePrivateProfileSectionW(const WCHAR* section, const WCHAR* lines, const WCHAR* fileName);

// The file a profile name refers to (its folder resolved as above), native UTF-8.
std::string ProfileFilePath(std::u16string_view fileName);
