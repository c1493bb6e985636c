// A stand-in TLS engine for tests of the binding itself: counts initialisations and lets
// the test choose what the handshake and reads answer. Built as its own shared library.
#include <cstring>

#include "vendor/Lockweave/Lockweave.h"

namespace {

// The state lives at namespace scope and is shared by every context and session handed out; the
// test reads and sets it only through the exported functions below.
int initCount = 0;
int handshakeResult = 1;
int readResult = 0;
// Their addresses serve as handles, so every call returns the same pointer for the method, the
// context and the session.
char session = 0, context = 0, method = 0;

// Each Init call raises the count and returns the new value.
int init() { return ++initCount; }
void* clientMethod() { return &method; }
void* createContext(void*) { return &context; }
void freeContext(void*) {}
void* createSession(void*) { return &session; }
void freeSession(void*) {}
int bindSocket(void*, intptr_t) { return 1; }
int handshake(void*) { return handshakeResult; }
int writeData(void*, const void*, int n) { return n; }
int readData(void*, void*, int) { return readResult; }
void shutdownSession(void*) {}
int setHostName(void*, const char*) { return 1; }
int pending(void*) { return 0; }
int reuseSession(void*, void*) { return 1; }
// Whatever result is passed in, the error kind is always lockweave_error_failed.
int errorKind(void*, int) { return lockweave_error_failed; }
int reusable(void*) { return 1; }

}  // namespace

extern "C" __attribute__((visibility("default"))) void* CreateSSLInterface(TLockweaveTable* table) {
  // Zeroing first leaves any table entry not assigned below as null.
  std::memset(table, 0, sizeof(*table));
  table->Init = init;
  table->ClientMethod = clientMethod;
  table->CreateContext = createContext;
  table->FreeContext = freeContext;
  table->CreateSession = createSession;
  table->FreeSession = freeSession;
  table->BindSocket = bindSocket;
  table->Handshake = handshake;
  table->Write = writeData;
  table->Read = readData;
  table->Shutdown = shutdownSession;
  // Peek shares readData, so it answers the same readResult as Read.
  table->Peek = readData;
  table->SetHostName = setHostName;
  table->Pending = pending;
  table->ReuseSession = reuseSession;
  table->ErrorKind = errorKind;
  table->ReusableSessions = reusable;
  return table;
}

extern "C" __attribute__((visibility("default"))) int FakeLockweaveInitCount() { return initCount; }
// Applies to later Handshake and Read calls; until it is called they answer 1 and 0.
extern "C" __attribute__((visibility("default"))) void FakeLockweaveSetResults(int handshake, int read) {
  handshakeResult = handshake;
  readResult = read;
}
