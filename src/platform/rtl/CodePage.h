// Code-page conversion between UTF-16 and 8-bit text: the ANSI code page (Windows-1252
// unless changed), UTF-8 and the other Windows code pages through iconv. Characters a code
// page cannot hold become '?', as Windows writes them.
#pragma once

#include <string>
#include <string_view>

#include "platform/WinDef.h"
#include "platform/rtl/UString.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_UTF7 = 65000;
constexpr UINT CP_UTF8 = 65001;
constexpr UINT CP_WINDOWS_1252 = 1252;
constexpr UINT CP_UTF16LE = 1200;
constexpr UINT CP_UTF16BE = 1201;

// The ANSI code page of this process (1252 by default).
UINT GetACP();
UINT GetOEMCP();
// Changes the ANSI code page (tests of 8-bit code paths, and settings that name one).
void SetACP(UINT codePage);
// True when the code page is known (a table of our own or an iconv converter).
bool IsValidCodePage(UINT codePage);

WideString AnsiToWide(std::string_view text, UINT codePage = CP_ACP);
AnsiString WideToAnsi(std::u16string_view text, UINT codePage = CP_ACP);
// The iconv name of a Windows code page ("CP1252", "UTF-8", "GBK" ...), empty if unknown.
std::string CodePageName(UINT codePage);
// The Windows code page of an encoding name as XML declarations and HTTP headers spell
// it ("utf-8", "windows-1252", "iso-8859-1", "gb2312" ...), 0 when unknown.
UINT CodePageFromName(std::string_view name);

// Windows-shaped forms: return the number of units written (or needed when the output
// size is 0), 0 on failure with the last error set.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, WCHAR* dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* src, int srcLen, char* dst, int dstLen,
                        const char* defaultChar, BOOL* usedDefault);
