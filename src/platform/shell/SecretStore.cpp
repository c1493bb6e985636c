/*
 * Keeps secrets by key behind a replaceable store: SetSecretStore swaps an atomic pointer, and
 * CurrentSecretStore falls back to a process-wide DefaultSecretStore while that pointer is null.
 * The default store writes to the Secret Service through the Keyring* functions, each of which
 * checks KeyringReachable first, and it uses a MemorySecretStore when the keyring cannot be used.
 * Lookup reads the session copy before the keyring, so a successful keyring write has to drop the
 * session copy or an older value would shadow it.
 */
#include "platform/shell/SecretStore.h"

#include <libsecret/secret.h>

#include <atomic>
#include <cstdlib>

namespace {

// One string attribute, "key", identifies each item and the other fields stay empty; the
// function-local static is built once, even with concurrent first callers.
const SecretSchema* suiteSchema() {
  static const SecretSchema schema = {
      "org.qfsuite.Secret",
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Frees a non-null error, so a caller passes the GError it filled and reads only the result.
bool succeeded(GError* error) {
  if (!error) return true;
  g_error_free(error);
  return false;
}

// The default store: the keyring while it answers, else the session's memory. A keyring
// that failed once is not asked again in this session, so every later call stays quick.
class DefaultSecretStore : public ISecretStore {
 public:
  bool Store(const WideString& key, const WideString& secret) override {
    if (useKeyring() && KeyringStore(key, secret)) {
      session_.Clear(key);
      return true;
    }
    // Set also when the keyring was skipped only because no bus is announced, not just when a
    // write failed.
    keyringFailed_ = true;
    return session_.Store(key, secret);
  }
  bool Lookup(const WideString& key, WideString& secret) override {
    if (session_.Lookup(key, secret)) return true;
    return useKeyring() && KeyringLookup(key, secret);
  }
  bool Clear(const WideString& key) override {
    // Clears both places and answers true whatever the keyring clear returned, since the key may
    // live in either.
    session_.Clear(key);
    if (useKeyring()) KeyringClear(key);
    return true;
  }

 private:
  bool useKeyring() const { return !keyringFailed_ && KeyringReachable(); }
  MemorySecretStore session_;
  std::atomic<bool> keyringFailed_{false};
};

DefaultSecretStore& defaultStore() {
  static DefaultSecretStore store;
  return store;
}

std::atomic<ISecretStore*> g_store{nullptr};

}  // namespace

bool MemorySecretStore::Store(const WideString& key, const WideString& secret) {
  std::lock_guard<std::mutex> guard(lock_);
  secrets_[key] = secret;
  return true;
}

bool MemorySecretStore::Lookup(const WideString& key, WideString& secret) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = secrets_.find(key);
  if (it == secrets_.end()) return false;
  secret = it->second;
  return true;
}

bool MemorySecretStore::Clear(const WideString& key) {
  std::lock_guard<std::mutex> guard(lock_);
  secrets_.erase(key);
  return true;
}

ISecretStore* SetSecretStore(ISecretStore* store) { return g_store.exchange(store); }

ISecretStore& CurrentSecretStore() {
  ISecretStore* store = g_store.load();
  return store ? *store : defaultStore();
}

bool KeyringReachable() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus && *bus;
}

bool KeyringStore(const WideString& key, const WideString& secret) {
  if (!KeyringReachable()) return false;
  const std::string k = WideToUTF8(key), s = WideToUTF8(secret);
  const std::string label = "qfsuite: " + k;
  GError* error = nullptr;
  secret_password_store_sync(suiteSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), s.c_str(), nullptr,
                             &error, "key", k.c_str(), nullptr);
  return succeeded(error);
}

bool KeyringLookup(const WideString& key, WideString& secret) {
  if (!KeyringReachable()) return false;
  const std::string k = WideToUTF8(key);
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(suiteSchema(), nullptr, &error, "key", k.c_str(), nullptr);
  // A null value with no error means no item matched, which also answers false.
  if (!succeeded(error) || !value) return false;
  secret = UTF8ToWide(value);
  secret_password_free(value);
  return true;
}

bool KeyringClear(const WideString& key) {
  if (!KeyringReachable()) return false;
  const std::string k = WideToUTF8(key);
  GError* error = nullptr;
  secret_password_clear_sync(suiteSchema(), nullptr, &error, "key", k.c_str(), nullptr);
  return succeeded(error);
}
