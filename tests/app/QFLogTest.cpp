/*
 * Tests the QF_Log settings store and log file against a configuration folder, with passwords kept
 * in the test secret store. Settings are read by key, flushed to a private file and reloaded from
 * it. Password keys go to the secret store instead of the file. The log appends one private line
 * per event.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "AppTestSupport.h"
#include "platform/kernel/Paths.h"
#include "vendor/QF_Log/QF_Log.h"

using namespace apptest;

namespace {

fs::path settingsFile() { return fs::path(WideToUTF8(ConfigFolder())) / "QF_Log.cfg"; }

WideString str(const char16_t* key) { return QFGetConfigStrPtr(key); }

}  // namespace

TEST(QFLog, MissingKeysReadEmptyAndZero) {
  // The later tests call no InitGlobalConfig of their own. They keep working on this same
  // in-process configuration and its file.
  InitGlobalConfig(0, 0, 0, 0);
  EXPECT_EQ(str(u"NoSuchKey"), u"");
  int i = 7;
  double d = 7;
  // A failed read still sets its output to 0, as i and d start at 7.
  EXPECT_FALSE(QFGetConfigInt(u"NoSuchKey", &i));
  EXPECT_FALSE(QFGetConfigDbl(u"NoSuchKey", &d));
  EXPECT_EQ(i, 0);
  EXPECT_EQ(d, 0);
  QFSetConfigStr(u"NotANumber", u"abc");
  EXPECT_FALSE(QFGetConfigInt(u"NotANumber", &i));
  EXPECT_EQ(i, 0);
}

TEST(QFLog, ValuesSurviveFlushAndReloadInAPrivateFile) {
  // The value mixes non-ASCII letters, '=', a newline and a backslash, all of which must
  // round-trip through the file.
  QFSetConfigStr(u"GS_PhotoPath", u"/photos/\u00e9t\u00e9=1\nsecond line\\x");
  QFSetConfigInt(u"GS_WindowState", 3);
  QFSetConfigDbl(u"GS_ClipDefTime", 2.5);
  ASSERT_TRUE(QFConfigFlush());
  // Set after the flush, so QFConfigReload, which rereads the file, drops it.
  QFSetConfigStr(u"Unflushed", u"gone");
  QFConfigReload();
  EXPECT_EQ(str(u"GS_PhotoPath"), u"/photos/\u00e9t\u00e9=1\nsecond line\\x");
  EXPECT_EQ(str(u"gs_photopath"), str(u"GS_PhotoPath"));  // keys ignore A-Z case
  int i = 0;
  double d = 0;
  EXPECT_TRUE(QFGetConfigInt(u"GS_WindowState", &i));
  EXPECT_TRUE(QFGetConfigDbl(u"GS_ClipDefTime", &d));
  EXPECT_EQ(i, 3);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(str(u"Unflushed"), u"");
  EXPECT_EQ(ModeOf(settingsFile()), 0600u);
  // No temporary file of the atomic replacement stays behind.
  for (const auto& e : fs::directory_iterator(settingsFile().parent_path()))
    EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos);
}

TEST(QFLog, PasswordsGoToTheSecretStoreNeverToTheFile) {
  QFSetConfigStr(u"FTP_Password", u"s3cret!");
  QFSetConfigStr(u"FTP_User", u"alice");
  ASSERT_TRUE(QFConfigFlush());
  EXPECT_EQ(ReadText(settingsFile()).find("s3cret"), std::string::npos);
  QFConfigReload();
  EXPECT_EQ(str(u"FTP_Password"), u"s3cret!");
  WideString held;
  EXPECT_TRUE(testSecrets.store.Lookup(u"FTP_Password", held));
  EXPECT_EQ(held, u"s3cret!");
  // Clearing the setting clears the secret.
  QFSetConfigStr(u"FTP_Password", u"");
  EXPECT_EQ(str(u"FTP_Password"), u"");
}

TEST(QFLog, AClearPasswordFromAnOlderFileMovesToTheSecretStore) {
  QFConfigFlush();
  std::string text = ReadText(settingsFile());
  // Appends a clear-text password line. The reload must read it, and the next flush must move it
  // out of the file.
  WriteText(settingsFile(), text + "Album_Password=old-pass\n");
  QFConfigReload();
  EXPECT_EQ(str(u"Album_Password"), u"old-pass");
  ASSERT_TRUE(QFConfigFlush());
  EXPECT_EQ(ReadText(settingsFile()).find("old-pass"), std::string::npos);
  QFConfigReload();
  EXPECT_EQ(str(u"Album_Password"), u"old-pass");
}

TEST(QFLog, OneLinePerEventInAPrivateLog) {
  QFLogInit(0, -1, 0, 0);
  const fs::path log = WideToUTF8(QFLogFileName());
  const auto before = ReadText(log);
  QFLog(u"INFO: first");
  // The CR LF inside the message is written as a backslash and 'n', so each event stays on one
  // line.
  QFLog(u"ERROR: two\r\nlines");
  const std::string added = ReadText(log).substr(before.size());
  EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 2);
  EXPECT_NE(added.find(" INFO: first\n"), std::string::npos);
  EXPECT_NE(added.find(" ERROR: two\\nlines\n"), std::string::npos);
  EXPECT_EQ(ModeOf(log), 0600u);
  EXPECT_EQ(log.parent_path().string() + "/", WideToUTF8(StateFolder()));
}
