/*
 * Looks up resources embedded in the program by type and by name or number, and checks GUID
 * creation, text form and parsing.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/kernel/Guid.h"
#include "platform/kernel/Resources.h"
#include "platform/kernel/WinError.h"
#include "platform/rtl/Exceptions.h"

TEST(Resources, FoundByTypeAndNameOrNumber) {
  HRSRC r = FindResourceW(nullptr, u"hello", RT_RCDATA);  // names compare without case
  ASSERT_NE(r, nullptr);
  const auto* data = static_cast<const char*>(LockResource(LoadResource(nullptr, r)));
  EXPECT_EQ(std::string(data, SizeofResource(nullptr, r)), "Hello from an embedded resource.\n");
  EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(101), RT_CURSOR), nullptr);
  // "#101" and "#1" are the text forms of number 101 and type 1, the same lookup as
  // MAKEINTRESOURCEW(101) with RT_CURSOR.
  EXPECT_NE(FindResourceW(nullptr, u"#101", u"#1"), nullptr);
  HRSRC png = FindResourceW(nullptr, u"PhotoError", RT_RCDATA);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(nullptr, png))), 4), "\x89PNG");
  EXPECT_EQ(FindResourceW(nullptr, u"nothing", RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // "hello" exists only as RT_RCDATA, so asking for it as a bitmap gives TYPE_NOT_FOUND rather
  // than NAME_NOT_FOUND.
  EXPECT_EQ(FindResourceW(nullptr, u"hello", RT_BITMAP), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(Guid, TextRoundTripAndRandomness) {
  GUID g;
  ASSERT_EQ(CoCreateGuid(&g), 0);
  const WideString text = GUIDToString(g);
  // 38 characters are 32 hex digits, 4 dashes and 2 braces.
  EXPECT_EQ(text.size(), 38u);
  EXPECT_EQ(text[15], u'4');  // version 4
  EXPECT_EQ(StringToGUID(text), g);
  const GUID known = StringToGUID(u"{00112233-4455-6677-8899-aabbccddeeff}");
  EXPECT_EQ(known.Data1, 0x00112233u);
  EXPECT_EQ(known.Data4[7], 0xFF);
  // Parsing accepts lower-case hex, but the text form always writes upper case.
  EXPECT_EQ(GUIDToString(known), u"{00112233-4455-6677-8899-AABBCCDDEEFF}");
  // Missing braces and a non-hex digit both throw EConvertError rather than returning a value.
  EXPECT_THROW(StringToGUID(u"00112233-4455-6677-8899-aabbccddeeff"), EConvertError);
  EXPECT_THROW(StringToGUID(u"{0011223G-4455-6677-8899-aabbccddeeff}"), EConvertError);
  std::set<WideString> seen;
  for (int i = 0; i < 100; ++i) {
    CoCreateGuid(&g);
    seen.insert(GUIDToString(g));
  }
  EXPECT_EQ(seen.size(), 100u);
  WCHAR buf[39];
  // The 39-character buffer fits 38 characters plus the terminator and the count includes the
  // terminator, so 38 slots give 0.
  EXPECT_EQ(StringFromGUID2(known, buf, 39), 39);
  EXPECT_EQ(StringFromGUID2(known, buf, 38), 0);
}
