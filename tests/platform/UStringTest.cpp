/*
 * Checks UTF-8 and UTF-16 conversion: a character beyond 16 bits becomes a surrogate pair and
 * converts back to the same bytes, and malformed UTF-8 gives one U+FFFD per offending byte, so the
 * 2-, 3- and 2-byte cases give 2, 3 and 2 replacements.
 */
#include <gtest/gtest.h>

#include "platform/rtl/UString.h"

TEST(UString, RoundTripsAcrossPlanes) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, e-acute, euro, emoji
  const WideString wide = UTF8ToWide(text);
  ASSERT_EQ(wide.size(), 5u);  // the emoji is a surrogate pair
  EXPECT_EQ(wide[3], 0xD83D);
  EXPECT_EQ(WideToUTF8(wide), text);
}

TEST(UString, MalformedInputBecomesReplacement) {
  struct Case {
    std::string in;
    WideString out;
  } cases[] = {
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"ab\xE2\x82", u"ab\uFFFD\uFFFD"},        // truncated sequence
      {"\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(UTF8ToWide(c.in), c.out) << c.in;
  EXPECT_EQ(WideToUTF8(WideString(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}
