// Loading the media libraries by their file names, and binding their functions by name
// or by ordinal. Stands in for the kernel's module functions (LoadLibraryW,
// GetProcAddress, FreeLibrary, GetLastError) until the platform layer provides them.
#pragma once

#include "platform/WinDef.h"
#include "platform/rtl/UString.h"

// "QF_DecMgr.dll" is looked for as libQF_DecMgr.so in the program folder, then by the
// system's library search. Null on failure, with the error in MediaLastError().
HMODULE MediaLoadLibrary(const WideString& fileName);
void* MediaGetProcAddress(HMODULE module, const char* name);
// Ordinals are resolved through the library's exported ordinal table.
void* MediaGetProcAddress(HMODULE module, int ordinal);
void MediaFreeLibrary(HMODULE module);
DWORD MediaLastError();
void MediaSetLastError(DWORD code);
// The system's text for an error code, as error messages quote it.
WideString MediaSysErrorMessage(DWORD code);
