// Paths and the suite's folders on Linux. Paths are native ('/' delimited); '\' is
// accepted everywhere as a delimiter too, so relative paths from data files written on
// Windows ("res\Transition\a.swf") work. When a path does not exist with its exact case,
// each component is matched case-insensitively.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/UString.h"

constexpr char16_t PathDelim = u'/';
constexpr char16_t DriveDelim = u':';
// The folder name of the suite below the XDG base folders and in the runtime folder.
constexpr const char16_t* kSuiteFolderName = u"qfsuite";

inline bool IsPathDelimiterChar(char16_t c) { return c == u'/' || c == u'\\'; }

// '\' -> '/' (no other change).
WideString NormalizeDelimiters(std::u16string_view path);
// The UTF-8 path to hand to the system: delimiters normalised, and components that do not
// exist with their exact case replaced by a case-insensitive match when there is one.
std::string ToNativePath(std::u16string_view path);
// The same without the case-insensitive lookup.
std::string ToNativePathExact(std::u16string_view path);
// Compares two paths after normalising delimiters and dropping a trailing delimiter.
bool SamePath(std::u16string_view a, std::u16string_view b);
// Absolute, '/' delimited, "." and ".." resolved lexically.
WideString ExpandPath(std::u16string_view path);

// Folders, each with a trailing '/'. The per-user ones are created (mode 0700) on first use.
WideString ProgramFolder();    // the running program's folder
WideString ProgramFileName();  // the running program's full file name
WideString ConfigFolder();     // $XDG_CONFIG_HOME/qfsuite/
WideString StateFolder();      // $XDG_STATE_HOME/qfsuite/
WideString CacheFolder();      // $XDG_CACHE_HOME/qfsuite/
WideString DataFolder();       // $XDG_DATA_HOME/qfsuite/
WideString DocumentsFolder();  // XDG_DOCUMENTS_DIR, else ~/Documents
WideString HomeFolder();
// The per-user runtime folder shared by the user's processes (atoms, named mutexes):
// $XDG_RUNTIME_DIR/qfsuite/, else <tmp>/qfsuite-<uid>/; mode 0700, owned by the user.
WideString RuntimeFolder();
// The per-process work folder for temporary files: $XDG_RUNTIME_DIR (else $TMPDIR, else
// /tmp) /qfsuite-<pid>/, mode 0700.
WideString WorkFolder();
// Removes this process's work folder and everything in it (at program exit).
void RemoveWorkFolder();

// Creates a folder and its missing parents with the given mode; true when it exists.
bool ForceFolder(const std::string& nativePath, unsigned mode = 0700);
