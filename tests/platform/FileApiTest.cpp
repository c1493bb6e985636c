/*
 * Tests the Win32-style file calls against a scratch folder made by TempDir. It covers share
 * modes, open dispositions and their error codes, attributes, folders, copy and move, paths that
 * differ in case or delimiter, wildcard listing, file times and temp files. Each test makes its
 * own TempDir, and dir.Read checks what a call left on disk. Many checks pair a failing call with
 * the GetLastError code it must set, so the error is read before any other call can overwrite it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "platform/TempDir.h"
#include "platform/kernel/FileApi.h"
#include "platform/kernel/Paths.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Opens with no security attributes and no template file; the default disposition makes a missing
// file an error instead of creating it.
HANDLE openW(const WideString& name, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
  return CreateFileW(name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// A second open succeeds only when each handle's share mode allows the other's access, in both
// directions.
TEST(FileApi, ShareModesBetweenHandles) {
  TempDir dir;
  dir.Write("a.txt", "data");
  const WideString name = dir.W("a.txt");
  // An access mask of 0 in the last case asks for attributes only, so it needs no sharing and
  // blocks nothing.
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  // In the fifth case the newcomer shares only writing, but the first handle reads, so the second
  // open is refused.
  struct Case {
    DWORD access1, share1, access2, share2;
    bool secondOpens;
  } cases[] = {
      {W, 0, R, SR | SW, false},       // open for writing without sharing: nobody may read
      {W, SR, R, SR | SW, true},       // others may read
      {R, SR, W, SR | SW, false},      // a reader that does not share writing blocks writers
      {R, SR, R, SR, true},            // two readers sharing reads
      {R | W, SR | SW, R, SW, false},  // the newcomer must share what the first one does
      {R, SR | SW, W, SR | SW, true},
      {0, 0, R | W, 0, true},  // an attributes-only open conflicts with nothing
  };
  for (const auto& c : cases) {
    HANDLE first = openW(name, c.access1, c.share1);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = openW(name, c.access2, c.share2);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens)
        << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
    // Only a refused open is checked for ERROR_SHARING_VIOLATION; a failure for any other reason
    // would show up as the wrong code.
    if (second != INVALID_HANDLE_VALUE)
      CloseHandle(second);
    else
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // The first handle is closed each round so every case starts with the file unopened.
    CloseHandle(first);
  }
  // A refused CREATE_ALWAYS must not have truncated the file.
  HANDLE holder = openW(name, R, 0);
  // holder shares nothing, so the truncating open is refused before it touches the file, and
  // "data" must survive.
  EXPECT_EQ(openW(name, W, SR, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  CloseHandle(holder);
  EXPECT_EQ(dir.Read("a.txt"), "data");
  // Deleting needs every open to share deletion.
  holder = openW(name, R, SR);
  // holder shares reading but not deletion, so the delete fails; it succeeds once the last handle
  // is gone.
  EXPECT_FALSE(DeleteFileW(name.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(holder);
  EXPECT_TRUE(DeleteFileW(name.c_str()));
}

TEST(FileApi, DispositionsAndErrors) {
  TempDir dir;
  const WideString name = dir.W("b.bin");
  // OPEN_EXISTING on a missing file gives FILE_NOT_FOUND, but a missing parent folder gives
  // PATH_NOT_FOUND instead.
  EXPECT_EQ(openW(name, GENERIC_READ, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(openW(dir.W("missing/b.bin"), GENERIC_READ, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  HANDLE h = openW(name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  // Skips "hello " (6 bytes), so the 16-byte read stops at end of file after the 5 bytes "world".
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  char buf[16] = {};
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "world");
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // end of file: success, 0 bytes
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(GetFileSize(h, nullptr), 11u);
  // Moves the pointer to 5 and cuts the file there, leaving "hello" and a size of 5.
  SetFilePointer(h, 5, nullptr, FILE_BEGIN);
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  CloseHandle(h);

  EXPECT_EQ(openW(name, GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  // OPEN_ALWAYS succeeds on an existing file but still sets ERROR_ALREADY_EXISTS, which tells
  // callers it opened rather than created.
  h = openW(name, GENERIC_WRITE, 0, OPEN_ALWAYS);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  // CREATE_ALWAYS empties the existing 5-byte file.
  h = openW(name, GENERIC_WRITE, 0, CREATE_ALWAYS);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));  // opened for writing only
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
  // The handle is already closed, so a second close must report failure.
  EXPECT_FALSE(CloseHandle(h));

  // Read-only attribute: no writing, no deleting, whoever runs the test.
  EXPECT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(openW(name, GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileW(name.c_str()));
  EXPECT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(name.c_str()));
}

// Names starting with a dot report the hidden attribute, as on Unix; other files report neither
// hidden nor directory.
TEST(FileApi, AttributesFoldersCopyMove) {
  TempDir dir;
  dir.Write(".hidden", "x");
  dir.Write("f.txt", "abc");
  EXPECT_EQ(GetFileAttributesW(dir.W(".hidden").c_str()) & FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(GetFileAttributesW(dir.W("f.txt").c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY),
            0u);
  EXPECT_EQ(GetFileAttributesW(dir.W("nope").c_str()), INVALID_FILE_ATTRIBUTES);

  EXPECT_TRUE(CreateDirectoryW(dir.W("sub").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(dir.W("sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // CreateDirectoryW makes one level only, so a missing parent "x" fails with PATH_NOT_FOUND.
  EXPECT_FALSE(CreateDirectoryW(dir.W("x/y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(dir.W("sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);

  EXPECT_TRUE(CopyFileW(dir.W("f.txt").c_str(), dir.W("sub/g.txt").c_str(), TRUE));
  // The TRUE argument means fail if the target exists, so the second copy is refused with
  // ERROR_FILE_EXISTS.
  EXPECT_FALSE(CopyFileW(dir.W("f.txt").c_str(), dir.W("sub/g.txt").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(dir.Read("sub/g.txt"), "abc");
  EXPECT_FALSE(RemoveDirectoryW(dir.W("sub").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  // Plain MoveFileW never overwrites; MoveFileExW with MOVEFILE_REPLACE_EXISTING does.
  EXPECT_FALSE(MoveFileW(dir.W("f.txt").c_str(), dir.W("sub/g.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExW(dir.W("f.txt").c_str(), dir.W("sub/g.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  // g.txt and G.TXT name the same file case-blind; the rename must still change the stored
  // spelling.
  EXPECT_TRUE(MoveFileW(dir.W("sub/g.txt").c_str(), dir.W("sub/G.TXT").c_str()));  // case-only rename
  EXPECT_EQ(dir.Read("sub/G.TXT"), "abc");
}

TEST(FileApi, PathsAcceptBothDelimitersAndAnyCase) {
  TempDir dir;
  dir.Write("Res/Transition/Fade.SWF", "movie");
  const std::vector<std::string> spellings = {"Res/Transition/Fade.SWF", "res\\transition\\fade.swf",
                                              "RES/TRANSITION/fade.swf"};
  // All three spellings mix case and both delimiters and must reach the one file written as
  // "Res/Transition/Fade.SWF".
  for (const auto& s : spellings) {
    HANDLE h =
        CreateFileW((dir.W(s)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << s;
    CloseHandle(h);
  }
  // A new file in an existing folder spelled in another case lands in that folder.
  HANDLE h = CreateFileW(dir.W("RES\\new.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // dir.N gives the on-disk path, so this checks the real folder "Res" got the file instead of a
  // new folder "RES".
  EXPECT_EQ(::access(dir.N("Res/new.txt").c_str(), F_OK), 0);
  EXPECT_TRUE(SamePath(u"a\\b\\", u"a/b"));
  // "." drops out and "b/.." cancels, while the backslash becomes a slash: "/a/./b/../c\d" turns
  // into "/a/c/d".
  EXPECT_EQ(ExpandPath(u"/a/./b/../c\\d"), u"/a/c/d");
}

TEST(FileApi, FindFirstNextWithMasks) {
  TempDir dir;
  for (const char* n : {"b.jpg", "A.JPG", "c.png", "photo1.jpg", "photo22.jpg", "noext"}) dir.Write(n, "1");
  // Collects every name FindFirstFileW/FindNextFileW return for a mask, or none when the first
  // call fails.
  auto list = [&](const std::string& mask) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(dir.W(mask).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      names.push_back(WideToUTF8(fd.cFileName));
    } while (FindNextFileW(h, &fd));
    // A listing that ends normally leaves ERROR_NO_MORE_FILES behind.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(h);
    return names;
  };
  using V = std::vector<std::string>;
  // The mask matches case-blind, so A.JPG is listed with the .jpg files, and the expected lists
  // give the order.
  EXPECT_EQ(list("*.jpg"), (V{"A.JPG", "b.jpg", "photo1.jpg", "photo22.jpg"}));
  // "?" matches exactly one character, so photo22.jpg is left out.
  EXPECT_EQ(list("photo?.jpg"), (V{"photo1.jpg"}));
  // "*.*" also matches names without a dot, such as noext, as well as "." and "..".
  EXPECT_EQ(list("*.*"), (V{".", "..", "A.JPG", "b.jpg", "c.png", "noext", "photo1.jpg", "photo22.jpg"}));
  EXPECT_EQ(list("NOEXT"), (V{"noext"}));
  EXPECT_TRUE(list("*.gif").empty());
  // The lambda returns right after FindFirstFileW fails, so the last error is still the one from
  // that call.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  WIN32_FIND_DATAW fd;
  EXPECT_EQ(FindFirstFileW(dir.W("nodir/*").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FileApi, FileTimesAndDosDates) {
  TempDir dir;
  dir.Write("t.txt", "x");
  HANDLE h =
      CreateFileW(dir.W("t.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The fields are year, month, day of week, day, hour, minute, second and milliseconds: 15 June
  // 2021 10:30:42.
  SYSTEMTIME st{2021, 6, 0, 15, 10, 30, 42, 0};
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
  FILETIME back;
  EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &back));
  EXPECT_EQ(CompareFileTime(&ft, &back), 0);
  CloseHandle(h);
  WORD date, time;
  ASSERT_TRUE(FileTimeToDosDateTime(&ft, &date, &time));
  // DOS date packs years since 1980, month and day: (41<<9)|(6<<5)|15 = 20992+192+15 = 21199.
  EXPECT_EQ(date, ((2021 - 1980) << 9) | (6 << 5) | 15);
  // DOS time keeps seconds in 2-second steps, so 42 s is stored as 21: (10<<11)|(30<<5)|21 =
  // 20480+960+21 = 21461.
  EXPECT_EQ(time, (10 << 11) | (30 << 5) | 21);
  SYSTEMTIME old{1975, 1, 0, 1, 0, 0, 0, 0};
  FILETIME oldFt;
  SystemTimeToFileTime(&old, &oldFt);
  // 1975 is before the 1980 start of DOS dates, so the conversion must fail.
  EXPECT_FALSE(FileTimeToDosDateTime(&oldFt, &date, &time));
  FILETIME local, utc;
  EXPECT_TRUE(FileTimeToLocalFileTime(&ft, &local));
  EXPECT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  EXPECT_EQ(CompareFileTime(&ft, &utc), 0);
}

TEST(FileApi, TempFilesAndFullPaths) {
  WCHAR buf[MAX_PATH];
  // The returned count excludes the terminator, so it is used as the string length.
  const DWORD n = GetTempPathW(MAX_PATH, buf);
  ASSERT_GT(n, 0u);
  const WideString tmp(buf, n);
  EXPECT_EQ(tmp.back(), u'/');
  struct stat st;
  ASSERT_EQ(::stat(WideToUTF8(tmp).c_str(), &st), 0);
  // The temp folder must be private to the user, with mode 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  WCHAR name[MAX_PATH];
  // Unique number 0 asks the call to pick a name and create the file; only the first three
  // characters of the prefix are checked.
  const UINT u1 = GetTempFileNameW(tmp.c_str(), u"RLW5_", 0, name);
  ASSERT_NE(u1, 0u);
  const WideString first = name;
  EXPECT_NE(first.find(u"RLW"), WideString::npos);
  EXPECT_EQ(GetFileAttributesW(name) & FILE_ATTRIBUTE_DIRECTORY, 0u);  // made, so it is reserved
  // The first file still exists, so the second call has to pick another name.
  GetTempFileNameW(tmp.c_str(), u"RLW5_", 0, name);
  EXPECT_NE(first, WideString(name));
  DeleteFileW(first.c_str());
  DeleteFileW(name);
  // Too small a buffer answers the size needed, terminator included.
  const DWORD need = GetFullPathNameW(u"/x/y.txt", 3, buf, nullptr);
  // "/x/y.txt" is 8 characters, so 9 with the terminator do not fit in 3.
  EXPECT_EQ(need, 9u);
  WCHAR* part = nullptr;
  // "/x/../y.txt" resolves to "/y.txt", whose 6 characters come back without the terminator, and
  // part points at the file name inside buf.
  EXPECT_EQ(GetFullPathNameW(u"/x/../y.txt", MAX_PATH, buf, &part), 6u);
  EXPECT_EQ(WideString(part), u"y.txt");
}
