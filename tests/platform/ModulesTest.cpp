/*
 * Loads a test library by its Windows name and looks up exports by name and by ordinal. The checks
 * cover case-blind module lookup, the reported file path and the error codes for a missing export
 * and a missing library.
 */
#include <gtest/gtest.h>

#include "platform/kernel/FileApi.h"
#include "platform/kernel/Modules.h"

TEST(Modules, LoadByWindowsNameAndFindEntryPoints) {
  HMODULE m = LoadLibraryW(u"qf_test_module.dll");  // libqf_test_module.so in the program folder
  ASSERT_NE(m, nullptr) << LastLoaderError();
  auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddress(m, "QfTestAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  // MakeOrdinal(7) looks the export up by number instead of name; ordinal 3 is not exported and
  // gives ERROR_PROC_NOT_FOUND.
  auto twice = reinterpret_cast<int (*)(int)>(GetProcAddress(m, MakeOrdinal(7)));
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice(21), 42);
  EXPECT_EQ(GetProcAddress(m, MakeOrdinal(3)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(m, "NoSuchFunction"), nullptr);
  // Runs before FreeLibrary, while the module is loaded, and the name matches case-blind.
  EXPECT_EQ(GetModuleHandleW(u"QF_TEST_MODULE.dll") != nullptr, true);
  WCHAR path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(m, path, MAX_PATH), 0u);
  EXPECT_NE(WideString(path).find(u"libqf_test_module.so"), WideString::npos);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(LoadLibraryW(u"NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(LastLoaderError().empty());
}
