// Profile files, the registry store, atoms and named mutexes; the last two also from a
// second process (this test program started again with a filter).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ScratchHome.h"
#include "platform/TempDir.h"
#include "platform/kernel/Atoms.h"
#include "platform/kernel/FileApi.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Profile.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/Threads.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Reads a profile value into a size-character buffer and returns exactly the number of characters
// copied, which keeps the embedded nulls of list results.
WideString profileString(const WideString& file, const WCHAR* section, const WCHAR* key, const WCHAR* def,
                         DWORD size = 256) {
  std::vector<WCHAR> buf(size);
  const DWORD n = GetPrivateProfileStringW(section, key, def, buf.data(), size, file.c_str());
  return WideString(buf.data(), n);
}

}  // namespace

TEST(Profile, ReadWriteKeepsTheRestOfTheFile) {
  TempDir dir;
  dir.Write("a.ini",
            "; comment\r\n[Main]\r\nName = \"Quoted value\" \r\nCount=12abc\r\n\r\n[Other]\r\nx=1\r\n");
  const WideString f = dir.W("a.ini");
  EXPECT_EQ(profileString(f, u"MAIN", u"name", u"d"), u"Quoted value");
  // Trailing spaces of the default are trimmed: "def  " comes back as "def".
  EXPECT_EQ(profileString(f, u"Main", u"missing", u"def  "), u"def");
  // Seven slots hold six characters and the terminator, so "Quoted value" is cut to "Quoted".
  EXPECT_EQ(profileString(f, u"Main", u"Name", u"", 7), u"Quoted");  // cut to size - 1
  // The number is read up to the first non-digit, so "12abc" gives 12.
  EXPECT_EQ(GetPrivateProfileIntW(u"Main", u"Count", 5, f.c_str()), 12u);
  EXPECT_EQ(GetPrivateProfileIntW(u"Main", u"None", 5, f.c_str()), 5u);
  // A null section lists the section names, each ending in a null: 4+1+5+1 = 11 characters.
  EXPECT_EQ(profileString(f, nullptr, nullptr, u""), WideString(u"Main\0Other\0", 11));
  EXPECT_EQ(profileString(f, u"Main", nullptr, u""), WideString(u"Name\0Count\0", 11));

  // The section name matches case-blind; a new key goes at the end of that section, and a changed
  // key takes the spelling of the write.
  EXPECT_TRUE(WritePrivateProfileStringW(u"main", u"NEW", u"v", f.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringW(u"Main", u"count", u"7", f.c_str()));
  // A null key removes the whole [Other] section.
  EXPECT_TRUE(WritePrivateProfileStringW(u"Other", nullptr, nullptr, f.c_str()));
  // A new section goes at the end of the file, and the value is stored as UTF-8.
  EXPECT_TRUE(WritePrivateProfileStringW(u"Third", u"k", u"\u00E9", f.c_str()));
  EXPECT_EQ(
      dir.Read("a.ini"),
      "; comment\r\n[Main]\r\nName = \"Quoted value\" \r\ncount=7\r\nNEW=v\r\n\r\n[Third]\r\nk=\xC3\xA9\r\n");
  EXPECT_TRUE(WritePrivateProfileStringW(u"Main", u"Name", nullptr, f.c_str()));
  EXPECT_EQ(profileString(f, u"Main", u"Name", u"gone"), u"gone");
}

TEST(Registry, KeysAndTypedValues) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QfTest\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  // The separator characters check that the store keeps the text as it is; 20 characters plus the
  // terminator are 42 bytes.
  const WideString text = u"value=with;odd[chars";
  EXPECT_EQ(RegSetValueExW(key, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * 2)),
            ERROR_SUCCESS);
  const DWORD number = 0xDEADBEEF;
  // The empty name sets the key's default value, which is read back by passing a null name.
  EXPECT_EQ(RegSetValueExW(key, u"", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  RegCloseKey(key);

  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\qftest\\SUB", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, size = 4;
  BYTE small[4];
  // A 4-byte buffer is too small, so the call gives ERROR_MORE_DATA and puts the 42 bytes needed
  // in size.
  EXPECT_EQ(RegQueryValueExW(key, u"text", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, (text.size() + 1) * 2);
  std::vector<BYTE> data(size);
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, &type, data.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(WideString(reinterpret_cast<const char16_t*>(data.data())), text);
  DWORD read = 0;
  // size was overwritten by the previous query, so it is reset before the next one.
  size = 4;
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(read, number);
  EXPECT_EQ(RegQueryValueExW(key, u"absent", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);

  HKEY parent;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QfTest", 0, KEY_READ, &parent), ERROR_SUCCESS);
  WCHAR name[32];
  DWORD len = 32;
  EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(WideString(name), u"Sub");
  len = 32;
  EXPECT_EQ(RegEnumKeyExW(parent, 1, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  // A key that still has a subkey cannot be deleted; Sub is removed first.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\QfTest"), ERROR_ACCESS_DENIED);  // has a subkey
  EXPECT_EQ(RegDeleteKeyW(parent, u"Sub"), ERROR_SUCCESS);
  RegCloseKey(parent);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QfTest\\Sub", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

TEST(Atoms, LocalAndGlobalNames) {
  const ATOM a = GlobalAddAtomW(u"/home/user/My Album.rwp");
  // String atoms are numbered from MAXINTATOM up, and lower numbers are integer atoms.
  ASSERT_GE(a, MAXINTATOM);
  EXPECT_EQ(GlobalAddAtomW(u"/HOME/user/my album.rwp"), a);  // case-blind, counted twice
  EXPECT_EQ(GlobalFindAtomW(u"/home/user/My Album.rwp"), a);
  WCHAR buf[260];
  // The stored spelling is the first one added, 23 characters without the terminator.
  EXPECT_EQ(GlobalGetAtomNameW(a, buf, 260), 23u);
  EXPECT_EQ(WideString(buf), u"/home/user/My Album.rwp");
  // The two adds counted the atom twice, so the first delete leaves it findable and only the
  // second removes it.
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtomW(u"/home/user/My Album.rwp"), a);
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtomW(u"/home/user/My Album.rwp"), 0);
  EXPECT_EQ(GlobalAddAtomW(WideString(256, u'x').c_str()), 0);  // longer than 255
  // "#42" names integer atom 42 rather than storing the text, and its name reads back as "#42", 3
  // characters.
  EXPECT_EQ(GlobalAddAtomW(u"#42"), 42);
  EXPECT_EQ(GetAtomNameW(42, buf, 260), 3u);
  const ATOM local = AddAtomW(u"LU_HOOK_WNDPROP");
  EXPECT_EQ(FindAtomW(u"lu_hook_wndprop"), local);
  EXPECT_EQ(GlobalFindAtomW(u"LU_HOOK_WNDPROP"), 0);  // local atoms stay in the process
}

// Runs in the second process only: checks what the first one set up.
TEST(CrossProcess, Child) {
  // The parent passes the atom number in this variable, and without it the test skips.
  const char* atomText = std::getenv("QF_CHILD_ATOM");
  if (!atomText) GTEST_SKIP() << "started by CrossProcess.AtomAndMutexSeenFromAnotherProcess";
  WCHAR buf[260];
  ASSERT_GT(GlobalGetAtomNameW(static_cast<ATOM>(std::atoi(atomText)), buf, 260), 0u);
  EXPECT_EQ(WideString(buf), u"handed over \u00E9");
  HANDLE m = CreateMutexW(nullptr, TRUE, u"QfTestMutex");
  ASSERT_NE(m, nullptr);
  // The mutex already exists, so the call returns a handle with ERROR_ALREADY_EXISTS instead of
  // ownership.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);  // the first process owns it
  CloseHandle(m);
}

TEST(CrossProcess, AtomAndMutexSeenFromAnotherProcess) {
  if (std::getenv("QF_CHILD_ATOM")) GTEST_SKIP();
  const ATOM atom = GlobalAddAtomW(u"handed over \u00E9");
  ASSERT_NE(atom, 0);
  HANDLE m = CreateMutexW(nullptr, TRUE, u"QfTestMutex");
  ASSERT_NE(m, nullptr);
  // ERROR_SUCCESS shows this process created the mutex and, with TRUE, owns it.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"NoSuchMutex"), nullptr);
  HANDLE ev = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE pair[2] = {ev, m};
  EXPECT_EQ(WaitForMultipleObjects(2, pair, TRUE, 0),
            WAIT_FAILED);  // not granted behind other processes' backs
  CloseHandle(ev);

  // Set just for the child to inherit, then removed so the parent's other tests do not run as the
  // child.
  setenv("QF_CHILD_ATOM", std::to_string(atom).c_str(), 1);
  DWORD pid = 0;
  HANDLE child =
      StartProcess(ProgramFileName(),
                   {ProgramFileName(), u"--gtest_filter=CrossProcess.Child", u"--gtest_brief=1"}, u"", &pid);
  unsetenv("QF_CHILD_ATOM");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(WaitForSingleObject(child, INFINITE), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(child, &code);
  // A nonzero exit code means the child's checks failed.
  EXPECT_EQ(code, 0u);
  CloseHandle(child);

  // The mutex is released only after the child has exited, so the child sees it owned for its
  // whole run.
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
  GlobalDeleteAtom(atom);
}

TEST(Process, ExitCodesArgumentsAndTheRecorder) {
  TempDir dir;
  // Arguments reach the program as they are: no shell reads them.
  HANDLE h =
      StartProcess(u"/bin/sh", {u"sh", u"-c", u"printf '%s' \"$1\" > out.txt; exit 3", u"sh", u"a b;$(x)"},
                   UTF8ToWide(dir.path()), nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  EXPECT_EQ(code, 3u);
  CloseHandle(h);
  EXPECT_EQ(dir.Read("out.txt"), "a b;$(x)");
  EXPECT_EQ(StartProcess(u"/no/such/program", {u"x"}, u"", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A backslash before a quote gives a literal quote, and a doubled quote inside quotes gives one
  // quote: "f""g" becomes f"g.
  EXPECT_EQ(SplitCommandLine(u"a \"b c\" d\\\"e \"f\"\"g\""),
            (std::vector<WideString>{u"a", u"b c", u"d\"e", u"f\"g"}));
}
