// Atoms: names (at most 255 characters, compared case-insensitively) turned into 16-bit
// numbers. Global atoms are shared by the processes of one user through a table in the
// per-user runtime folder; local atoms belong to this process. "#123" is the integer atom
// 123 in both.
#pragma once

#include "platform/WinDef.h"

ATOM GlobalAddAtomW(const WCHAR* name);
ATOM GlobalFindAtomW(const WCHAR* name);
ATOM GlobalDeleteAtom(ATOM atom);  // 0 on success, as Windows answers
UINT GlobalGetAtomNameW(ATOM atom, WCHAR* buffer, int size);

ATOM AddAtomW(const WCHAR* name);
ATOM FindAtomW(const WCHAR* name);
ATOM DeleteAtom(ATOM atom);
UINT GetAtomNameW(ATOM atom, WCHAR* buffer, int size);

constexpr ATOM MAXINTATOM = 0xC000;
