/*
 * Tests the wide-string path and file helpers. Paths are split with either slash or backslash.
 * Command lines are split into quoted parameters, and switches are found in them. Other tests
 * cover existence and lock checks, file times, find-first/next records, the 8-bit code-page branch
 * chosen by IsWinNT, and null-terminated string helpers.
 */
#include <gtest/gtest.h>

#include "foundation/WideFileUtils.h"
#include "platform/TempDir.h"
#include "platform/rtl/CodePage.h"

TEST(WideFileUtils, PathSplitting) {
  // In each case, path keeps the trailing delimiter and dir drops it except for a root. The
  // extension starts at the last dot after the last delimiter, so "dir.v2/file" has none.
  struct Case {
    const char16_t* in;
    const char16_t *path, *dir, *name, *ext;
  } cases[] = {
      {u"/", u"/", u"/", u"", u""},
      {u"C:\\", u"C:\\", u"C:\\", u"", u""},
      {u"C:\\a\\b\\f.txt", u"C:\\a\\b\\", u"C:\\a\\b", u"f.txt", u".txt"},
      {u"/home/u/f.tar.gz", u"/home/u/", u"/home/u", u"f.tar.gz", u".gz"},
      {u"a/b\\c.d", u"a/b\\", u"a/b", u"c.d", u".d"},
      {u"dir.v2/file", u"dir.v2/", u"dir.v2", u"file", u""},
      {u"/x/file", u"/x/", u"/x", u"file", u""},
      {u"C:file.png", u"C:", u"C:", u"file.png", u".png"},
      {u"a\\\\b", u"a\\\\", u"a\\\\", u"b", u""},                 // a doubled delimiter stays
      {u"time 10:30.txt", u"", u"", u"time 10:30.txt", u".txt"},  // a colon later is no drive
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideExtractFilePath(c.in), c.path) << WideToUTF8(c.in);
    EXPECT_EQ(WideExtractFileDir(c.in), c.dir) << WideToUTF8(c.in);
    EXPECT_EQ(WideExtractFileName(c.in), c.name) << WideToUTF8(c.in);
    EXPECT_EQ(WideExtractFileExt(c.in), c.ext) << WideToUTF8(c.in);
  }
  // An empty path gets "/", and a path already ending in either delimiter is left alone.
  EXPECT_EQ(WideIncludeTrailingBackslash(u""), u"/");
  EXPECT_EQ(WideIncludeTrailingBackslash(u"a\\"), u"a\\");
  EXPECT_EQ(WideIncludeTrailingBackslash(u"a"), u"a/");
  // The index is 1-based: character 2 of "a\b" is the backslash, and 4 is past the end.
  EXPECT_TRUE(WideIsPathDelimiter(u"a\\b", 2));
  EXPECT_FALSE(WideIsPathDelimiter(u"a\\b", 4));
  // Returns the 1-based position of the last character from the set: in "a.b\c" that is the
  // backslash at 4. 0 means no character from the set was found.
  EXPECT_EQ(WideLastDelimiter(u".\\", u"a.b\\c"), 4);
  EXPECT_EQ(WideLastDelimiter(u"#", u"abc"), 0);
}

TEST(WideFileUtils, CommandLineSplitting) {
  struct Case {
    const char16_t* line;
    std::vector<WideString> params;
  } cases[] = {
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"prog \"with blank\" x", {u"prog", u"with blank", u"x"}},
      {u"prog \"\"skipped", {u"prog", u"skipped"}},
      {u"prog a\"b c\"d", {u"prog", u"ab cd"}},
      {u"  prog\t\x01 a  ", {u"prog", u"a"}},
      {u"prog \"unterminated x", {u"prog", u"unterminated x"}},
  };
  for (const auto& c : cases) {
    std::vector<WideString> got;
    const WideString line = c.line;
    size_t pos = 0;
    // pos is a cursor advanced by each call, and an empty result ends the loop. An argument
    // written as "" is dropped rather than returned.
    while (true) {
      WideString p = GetParamStrW(line, pos);
      if (p.empty()) break;
      got.push_back(p);
    }
    EXPECT_EQ(got, c.params) << WideToUTF8(c.line);
  }
  // No cut at 4096 characters: a long path stays the same path.
  const WideString longArg(5000, u'x');
  const WideString line = u"prog " + longArg;
  size_t pos = 0;
  GetParamStrW(line, pos);
  EXPECT_EQ(GetParamStrW(line, pos), longArg);
}

TEST(WideFileUtils, CmdLineSwitches) {
  char prog[] = "prog", a1[] = "/MakeLangRes", a2[] = "-out=x y", a3[] = "plain";
  char* argv[] = {prog, a1, a2, a3};
  // The count excludes the program name. Index 0 reports the module file name instead of argv[0],
  // and an index out of range gives an empty string.
  SetCommandLineArgs(4, argv);
  EXPECT_EQ(WideParamCount(), 3);
  EXPECT_EQ(WideParamStr(2), u"-out=x y");
  EXPECT_EQ(WideParamStr(9), u"");
  EXPECT_EQ(WideParamStr(0), WideGetModuleFileName(nullptr));
  WideString value = u"unchanged";
  // The match ignores case when the third argument is true. value receives the text after the
  // switch name, which is empty here.
  EXPECT_TRUE(WideFindCmdLineSwitch(u"makelangres", u"-/", true, value));
  EXPECT_EQ(value, u"");
  EXPECT_FALSE(WideFindCmdLineSwitch(u"makelangres", u"-/", false, value));
  // The switch matches as a prefix of "out=x y", so the rest, "=x y", becomes the value.
  EXPECT_TRUE(WideFindCmdLineSwitch(u"OUT", u"-/", true, value));
  EXPECT_EQ(value, u"=x y");
  value = u"kept";
  // "plain" does not start with '-' or '/', so nothing matches and value is left as it was. With
  // an empty set, any first character is accepted.
  EXPECT_FALSE(WideFindCmdLineSwitch(u"lain", u"-/", true, value));
  EXPECT_EQ(value, u"kept");
  EXPECT_TRUE(WideFindCmdLineSwitch(u"lain", u"", true, value));  // any first character
}

TEST(WideFileUtils, FileTestsLocksAndTimes) {
  TempDir dir;
  dir.Write("f.txt", "abc");
  const WideString f = dir.W("f.txt");
  EXPECT_TRUE(WideFileExists(f));
  EXPECT_FALSE(WideFileExists(dir.W("")));
  EXPECT_TRUE(WideDirectoryExists(dir.W("")));
  EXPECT_FALSE(WideIsFileLocked(u"   "));
  EXPECT_FALSE(WideIsFileLocked(dir.W("missing")));
  EXPECT_FALSE(WideIsFileLocked(f));
  // An open handle without sharing makes the file count as locked.
  HANDLE writer = WideCreateFile(f, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_TRUE(WideIsFileLocked(f));
  CloseHandle(writer);
  writer = WideFileOpen(f, 0x0 | 0x20);  // a reader that lets others read
  EXPECT_FALSE(WideIsFileLocked(f));
  CloseHandle(writer);

  const TDateTime when = EncodeDate(2019, 7, 4) + EncodeTime(8, 15, 30, 0);
  EXPECT_TRUE(WideSetFileTimes(f, nullptr, nullptr, &when));
  TDateTime modified = 0;
  EXPECT_TRUE(WideGetFileTimes(f, nullptr, nullptr, &modified));
  // The tolerance is one millisecond, written as a fraction of a day.
  EXPECT_NEAR(modified, when, 1.0 / 86400000);
  EXPECT_FALSE(WideGetFileTimes(dir.W(""), nullptr, nullptr, &modified));
  EXPECT_FALSE(WideGetFileTimes(dir.W("missing"), nullptr, nullptr, &modified));
  EXPECT_FALSE(WideSetFileTimes(dir.W("missing"), nullptr, nullptr, &when));
  EXPECT_EQ(FileTimeToU64(LocalDateTimeToFileTime(-1e9)), 0u);  // cannot be converted

  TSearchRecW rec;
  // The mask leaves out folders, so "." and ".." are skipped and the only file is found first.
  EXPECT_EQ(WideFindFirst(dir.W("*"), faAnyFile & ~faDirectory, rec), 0);
  EXPECT_EQ(rec.Name, u"f.txt");  // "." and ".." are folders, skipped
  EXPECT_EQ(rec.Size, 3);
  // The high word holds the DOS date: (2019 - 1980) << 9 = 19968, plus 7 << 5 = 224, plus 4, gives
  // 20196.
  EXPECT_EQ((rec.Time >> 16) & 0xFFFF, ((2019 - 1980) << 9) | (7 << 5) | 4);
  EXPECT_EQ(WideFindNext(rec), static_cast<int>(ERROR_NO_MORE_FILES));
  WideFindClose(rec);
  // Closing resets the handle, so a second close has nothing left to close.
  EXPECT_EQ(rec.FindHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WideFindFirst(dir.W("*.none"), faAnyFile, rec), static_cast<int>(ERROR_FILE_NOT_FOUND));
}

TEST(WideFileUtils, EightBitBranchGoesThroughTheCodePage) {
  TempDir dir;
  dir.Write("caf\xC3\xA9.txt", "1");  // representable in Windows-1252
  dir.Write("\xD0\xB6.txt", "1");     // Cyrillic: not representable
  // With IsWinNT false, names go through the 8-bit code page. The checks use EXPECT, so the flag
  // is always set back to true below, where the Cyrillic name is found again.
  IsWinNT = false;
  EXPECT_TRUE(WideFileExists(dir.W("caf\xC3\xA9.txt")));
  EXPECT_FALSE(WideFileExists(dir.W("\xD0\xB6.txt")));  // became "?.txt"
  IsWinNT = true;
  EXPECT_TRUE(WideFileExists(dir.W("\xD0\xB6.txt")));
}

TEST(WideFileUtils, NullTerminatedHelpers) {
  // An empty string gives nullptr rather than a pointer to an empty buffer. WStrScan also returns
  // nullptr when the character is missing.
  EXPECT_EQ(PWideCharOrNil(u""), nullptr);
  const WideString s = u"abc";
  EXPECT_EQ(WStrLen(PWideCharOrNil(s)), 3u);
  EXPECT_EQ(WStrScan(s.c_str(), u'b'), s.c_str() + 1);
  EXPECT_EQ(WStrScan(s.c_str(), u'z'), nullptr);
  EXPECT_EQ(WStrEnd(s.c_str()), s.c_str() + 3);
}
