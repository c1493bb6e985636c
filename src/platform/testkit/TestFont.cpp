#include "platform/testkit/TestFont.h"

#include "platform/gdi/GdiInternal.h"

TestFontMetrics TestFontMetricsFor(LONG lfHeight) {
  int em = lfHeight < 0 ? -lfHeight : lfHeight > 0 ? lfHeight : 16;
  TestFontMetrics m;
  m.em = em;
  m.descent = em / 4;
  m.ascent = em - m.descent;
  m.advance = std::max(1, em / 2);
  return m;
}

namespace {

class TestFace : public gdi::FontFace {
 public:
  explicit TestFace(const LOGFONTW& lf) : m_(TestFontMetricsFor(lf.lfHeight)), lf_(lf) {}

  void metrics(TEXTMETRICW& tm) const override {
    tm = TEXTMETRICW{};
    tm.tmHeight = m_.em;
    tm.tmAscent = m_.ascent;
    tm.tmDescent = m_.descent;
    tm.tmAveCharWidth = m_.advance;
    tm.tmMaxCharWidth = m_.advance;
    tm.tmWeight = lf_.lfWeight ? lf_.lfWeight : FW_NORMAL;
    tm.tmItalic = lf_.lfItalic;
    tm.tmUnderlined = lf_.lfUnderline;
    tm.tmStruckOut = lf_.lfStrikeOut;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmPitchAndFamily = FF_MODERN;  // fixed pitch: the low bit clear, as the real system marks it
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  }

  int advance(char16_t) const override { return m_.advance; }

  // Blanks are empty; every other character is a block one pixel narrower than its cell
  // from an eighth of the em below the top down to the baseline.
  void glyph(char16_t ch, gdi::GlyphBitmap& out) const override {
    out = gdi::GlyphBitmap{};
    out.advance = m_.advance;
    if (ch == u' ' || ch == u'\t' || ch == 0xA0) return;
    out.width = std::max(1, m_.advance - 1);
    out.top = m_.ascent - m_.em / 8;
    out.height = std::max(1, out.top);
    out.left = 0;
    out.coverage.assign(static_cast<std::size_t>(out.width * out.height), 255);
  }

  std::u16string faceName() const override { return kTestFontName; }

 private:
  TestFontMetrics m_;
  LOGFONTW lf_;
};

std::shared_ptr<gdi::FontFace> makeTestFace(const LOGFONTW& lf) { return std::make_shared<TestFace>(lf); }

const bool registered = [] {
  gdi::registerFaceProvider(kTestFontName, &makeTestFace);
  return true;
}();

}  // namespace

void EnsureTestFont() { (void)registered; }
