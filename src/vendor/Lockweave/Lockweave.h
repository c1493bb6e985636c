// The entry table of the TLS engine library. The library exports one function,
// CreateSSLInterface, which fills this table; callers never link against the library
// and reach every operation through a slot. Handles are opaque pointers.
#pragma once

#include <cstdint>

extern "C" {

// Slot layout, one machine word per slot. Slots 1, 2, 4, 5 and 15 are reserved.
struct TLockweaveTable {
  int (*Init)();                                    // 0: library initialisation
  void* Reserved1;                                  // 1
  void* Reserved2;                                  // 2
  void* (*ClientMethod)();                          // 3: client protocol method
  void* Reserved4;                                  // 4
  void* Reserved5;                                  // 5
  void* (*CreateContext)(void* method);             // 6
  void (*FreeContext)(void* ctx);                   // 7
  void* (*CreateSession)(void* ctx);                // 8: null on failure
  void (*FreeSession)(void* ssl);                   // 9
  int (*BindSocket)(void* ssl, intptr_t socket);    // 10
  int (*Handshake)(void* ssl);                      // 11: > 0 on success
  int (*Write)(void* ssl, const void* buf, int n);  // 12
  int (*Read)(void* ssl, void* buf, int n);         // 13
  void (*Shutdown)(void* ssl);                      // 14
  void* Reserved15;                                 // 15
  int (*Peek)(void* ssl, void* buf, int n);         // 16
  // Extensions after the original seventeen slots.
  int (*SetHostName)(void* ssl, const char* host);  // 17: SNI and the name the certificate must match
  int (*Pending)(void* ssl);                        // 18: decrypted bytes waiting in the session
  int (*ReuseSession)(void* ssl, void* fromSsl);    // 19: resume the session of another connection
  int (*ErrorKind)(void* ssl, int result);          // 20: lockweave_error_* for a result <= 0
  int (*ReusableSessions)(void* ssl);               // 21: keep to a protocol whose sessions resume many times
};

// What ErrorKind reports about a failed or short call.
enum : int {
  lockweave_error_none = 0,
  lockweave_error_want_read = 1,   // a non-blocking call needs more input
  lockweave_error_want_write = 2,  // a non-blocking call could not write yet
  lockweave_error_closed = 3,      // the peer ended the session cleanly
  lockweave_error_failed = 4,      // protocol or socket failure
};

// Number of slots this library fills.
constexpr int kLockweaveSlotCount = 22;

// Fills the table and returns it.
using TCreateSSLInterface = void* (*)(TLockweaveTable* table);
}
