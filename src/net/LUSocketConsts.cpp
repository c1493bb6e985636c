/*
 * Defines the English texts that the SOCKS5 handshake in LUSockets.cpp throws as ESocksProxyError
 * messages. The eight texts from general failure to unsupported address type are looked up by the
 * proxy's reply codes 1 to 8, in that order. The other four stand for a time-out, an unknown reply
 * code, a refused method and failed authentication.
 */
#include "net/LUSocketConsts.h"

const char16_t* const sSocksTimeout = u"timeout";
const char16_t* const sSocksUnknownError = u"Unknown socks error.";
const char16_t* const sSocksInvalidAuthMethod = u"Invalid socks authentication method.";
const char16_t* const sSocksAuthError = u"Authentication error to socks server.";
const char16_t* const sSocksGeneralFailure = u"General SOCKS server failure.";
const char16_t* const sSocksNotAllowed = u"Connection not allowed by ruleset.";
const char16_t* const sSocksNetworkUnreachable = u"Network unreachable.";
const char16_t* const sSocksHostUnreachable = u"Host unreachable.";
const char16_t* const sSocksConnectionRefused = u"Connection refused.";
const char16_t* const sSocksTTLExpired = u"TTL expired.";
const char16_t* const sSocksCommandNotSupported = u"Command not supported.";
const char16_t* const sSocksAddressNotSupported = u"Address type not supported.";
