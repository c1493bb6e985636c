/*
 * Tests the secret stores: the in-memory store, the default store used when no session bus is
 * reachable, and a real keyring. The real keyring test runs only when its environment variable is
 * set.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "AppTestSupport.h"
#include "platform/shell/SecretStore.h"

TEST(SecretStore, MemoryStoreKeepsClearsAndReplaces) {
  MemorySecretStore store;
  WideString v;
  EXPECT_FALSE(store.Lookup(u"k", v));
  EXPECT_TRUE(store.Store(u"k", u"one"));
  EXPECT_TRUE(store.Store(u"k", u"two"));
  ASSERT_TRUE(store.Lookup(u"k", v));
  EXPECT_EQ(v, u"two");
  EXPECT_TRUE(store.Clear(u"k"));
  EXPECT_FALSE(store.Lookup(u"k", v));
}

TEST(SecretStore, WithoutASessionBusSecretsLastForTheSession) {
  // The default store, with no Secret Service to ask: kept in memory, never on disk.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // unsetenv may invalidate the pointer getenv returned, so the value is copied before the
  // variable is removed.
  const std::string saved = bus ? bus : "";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The store this call returns is put back at the end, after the checks, as is the bus variable.
  ISecretStore* previous = SetSecretStore(nullptr);
  EXPECT_FALSE(KeyringReachable());
  EXPECT_TRUE(SecretStoreSave(u"Session_Password", u"pw"));
  WideString v;
  EXPECT_TRUE(SecretStoreLookup(u"Session_Password", v));
  EXPECT_EQ(v, u"pw");
  SecretStoreClear(u"Session_Password");
  EXPECT_FALSE(SecretStoreLookup(u"Session_Password", v));
  SetSecretStore(previous);
  if (bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
}

// Run by its own ctest entry inside a private session bus with a keyring daemon.
TEST(RealKeyring, StoresFindsAndClearsASecret) {
  // Skipped unless QF_REAL_KEYRING is set.
  if (!std::getenv("QF_REAL_KEYRING")) GTEST_SKIP() << "needs a keyring on a session bus";
  ASSERT_TRUE(KeyringReachable());
  ASSERT_TRUE(KeyringStore(u"Test_Password", u"k\u00e9y-ring"));
  WideString v;
  ASSERT_TRUE(KeyringLookup(u"Test_Password", v));
  EXPECT_EQ(v, u"k\u00e9y-ring");
  EXPECT_TRUE(KeyringClear(u"Test_Password"));
  EXPECT_FALSE(KeyringLookup(u"Test_Password", v));
}
