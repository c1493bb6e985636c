// The settings and log store every program of the suite uses: settings by key in the
// per-user config folder ("QF_Log.cfg", mode 0600, replaced atomically on flush) and one
// log per program in the per-user state folder, one line per event. Secrets (any key that
// ends in "Password") never reach the settings file: they live in the platform's secret
// store. All texts are UTF-16; a non-zero result means success.
#pragma once

#include "platform/WinDef.h"

#if defined(QF_LOG_BUILD)
#define QF_LOG_API extern "C" __attribute__((visibility("default")))
#else
#define QF_LOG_API extern "C"
#endif

// Starts the log; the four numbers are reserved and passed as 0, -1, 0, 0.
QF_LOG_API BOOL QFLogInit(int reserved1, int reserved2, int reserved3, int reserved4);
// Loads the settings; the four numbers are reserved and passed as 0.
QF_LOG_API BOOL InitGlobalConfig(int reserved1, int reserved2, int reserved3, int reserved4);
// Appends one line to the program log (line breaks inside are written as "\n").
QF_LOG_API void QFLog(const WCHAR* line);

// The value text of a key, empty for a missing key. The pointer stays valid until the
// calling thread's next call of this function: copy it at once, never free it.
QF_LOG_API const WCHAR* QFGetConfigStrPtr(const WCHAR* key);
// Store the value of a key, 0 for a missing key or a text that is not a number.
QF_LOG_API BOOL QFGetConfigDbl(const WCHAR* key, double* value);
QF_LOG_API BOOL QFGetConfigInt(const WCHAR* key, int* value);
QF_LOG_API BOOL QFSetConfigStr(const WCHAR* key, const WCHAR* value);
QF_LOG_API BOOL QFSetConfigInt(const WCHAR* key, int value);
QF_LOG_API BOOL QFSetConfigDbl(const WCHAR* key, double value);
// Makes the stored values durable.
QF_LOG_API BOOL QFConfigFlush();

// Forgets unflushed changes and reads the settings file again (tests of persistence).
QF_LOG_API void QFConfigReload();
// The full path of this program's log file (UTF-16, valid until the next call).
QF_LOG_API const WCHAR* QFLogFileName();
