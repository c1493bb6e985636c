// A computed font with fixed, simple metrics for layout tests: every character advances
// by half the em size, the ascent is three quarters of it, and a glyph is a solid block.
// Select it by its face name in a LOGFONT (or a TFont's Name).
#pragma once

#include "platform/WinDef.h"

inline constexpr const char16_t* kTestFontName = u"QF Test Fixed";

// The test font's numbers for a LOGFONT height (negative: em size; positive: cell
// height, which equals the em size here; 0: 16).
struct TestFontMetrics {
  int em;
  int ascent;
  int descent;
  int advance;
};
TestFontMetrics TestFontMetricsFor(LONG lfHeight);
// Makes sure the test font is registered (it registers itself when the library loads;
// calling this keeps the linker from ever dropping it).
void EnsureTestFont();
