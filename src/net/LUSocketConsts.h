// Texts of the socket layer: the SOCKS5 handshake's error messages.
#pragma once

#include "platform/rtl/UString.h"

// Thrown when the proxy sends nothing within the handshake time-out. A proxy that closes the
// connection instead ends the handshake with false and no text.
extern const char16_t* const sSocksTimeout;
extern const char16_t* const sSocksUnknownError;
extern const char16_t* const sSocksInvalidAuthMethod;
extern const char16_t* const sSocksAuthError;
// The texts from here to the address-type text must keep this order, because the handshake indexes
// them by the SOCKS reply codes 1 to 8.
extern const char16_t* const sSocksGeneralFailure;
extern const char16_t* const sSocksNotAllowed;
extern const char16_t* const sSocksNetworkUnreachable;
extern const char16_t* const sSocksHostUnreachable;
extern const char16_t* const sSocksConnectionRefused;
extern const char16_t* const sSocksTTLExpired;
extern const char16_t* const sSocksCommandNotSupported;
extern const char16_t* const sSocksAddressNotSupported;
