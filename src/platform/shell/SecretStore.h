// The secret store: passwords and other secrets by key, kept out of every settings file
// and log. The default store is the desktop's Secret Service (libsecret); where none runs
// (no session bus, or the service refuses), secrets are kept for this session only.
// Tests put a memory store in place of the default one.
#pragma once

#include <map>
#include <mutex>

#include "platform/rtl/UString.h"

class ISecretStore {
 public:
  virtual ~ISecretStore() = default;
  virtual bool Store(const WideString& key, const WideString& secret) = 0;
  // False when the store holds nothing under the key.
  virtual bool Lookup(const WideString& key, WideString& secret) = 0;
  virtual bool Clear(const WideString& key) = 0;
};

// A store that keeps its secrets in memory: the session fallback, and the tests' store.
class MemorySecretStore : public ISecretStore {
 public:
  bool Store(const WideString& key, const WideString& secret) override;
  bool Lookup(const WideString& key, WideString& secret) override;
  bool Clear(const WideString& key) override;

 private:
  std::mutex lock_;
  std::map<WideString, WideString> secrets_;
};

// nullptr restores the default store; answers the previous one (not owned).
ISecretStore* SetSecretStore(ISecretStore* store);
ISecretStore& CurrentSecretStore();

// The desktop keyring through libsecret, whatever store is current; false when no Secret
// Service answers. Used by the default store and by the real-keyring test.
bool KeyringStore(const WideString& key, const WideString& secret);
bool KeyringLookup(const WideString& key, WideString& secret);
bool KeyringClear(const WideString& key);
// True when a session bus is announced, so asking the Secret Service cannot start one.
bool KeyringReachable();

inline bool SecretStoreSave(const WideString& key, const WideString& secret) {
  return CurrentSecretStore().Store(key, secret);
}
inline bool SecretStoreLookup(const WideString& key, WideString& secret) {
  return CurrentSecretStore().Lookup(key, secret);
}
inline bool SecretStoreClear(const WideString& key) { return CurrentSecretStore().Clear(key); }
