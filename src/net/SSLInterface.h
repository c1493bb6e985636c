// Binding to the TLS engine library: loaded by name on the first TLS session and reached
// through the entry table its export CreateSSLInterface fills in. One process-wide record.
#pragma once

#include <string>

#include "vendor/Lockweave/Lockweave.h"

struct TSSLInterface {
  void* Module = nullptr;                     // handle of the loaded library; none until loaded
  TCreateSSLInterface CreateEntry = nullptr;  // the export, none when not found
  TLockweaveTable Table{};                    // filled by CreateEntry
  bool Filled = false;                        // the table holds the library's entries
};

// The process-wide record.
TSSLInterface& SSLInterface();

// Loads the library once (any thread may be first) and returns the filled table, or
// nullptr when the library or its export is missing; the table is then never called.
const TLockweaveTable* LoadSSLInterface(TSSLInterface& Intf);
// LoadSSLInterface, then the initialisation entry; its result, or 0 without a table.
int InitSSLInterface(TSSLInterface& Intf);
// Frees the library and clears the record; runs at program shutdown.
void UnloadSSLInterface(TSSLInterface& Intf);

// The file name the library is loaded by; tests point it at a missing file to check how a
// failed TLS start is handled. Takes effect only before the first load.
void SetSSLLibraryName(const std::string& name);
