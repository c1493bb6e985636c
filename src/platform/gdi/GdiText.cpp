// Text output and measurement: TextOut, ExtTextOut, text extents and metrics, and
// DrawText's layout (alignment, word breaks, ellipses, prefixes, tabs, DT_CALCRECT).
#include <algorithm>
#include <cstring>

#include "platform/gdi/GdiInternal.h"

namespace gdi {
namespace {

// Yields null when the DC has no current font, and otherwise whatever resolveFont returns.
std::shared_ptr<FontFace> faceOf(const DC& dc) {
  Font* f = currentFont(dc);
  return f ? resolveFont(*f) : nullptr;
}

// Each character adds its advance plus the DC's extra character spacing: advances of 7 and 6 with
// an extra of 1 give 15. Empty text measures 0.
int textWidth(const DC& dc, const FontFace& face, std::u16string_view text) {
  int w = 0;
  for (char16_t c : text) w += face.advance(c) + dc.s.charExtra;
  return w;
}

std::size_t textLength(const WCHAR* text, int count) {
  if (!text) return 0;
  // A negative count means the text is NUL-terminated and is measured up to the terminator.
  if (count >= 0) return static_cast<std::size_t>(count);
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Draws a coverage bitmap in colour c at device position (x, y), clipped.
void blendGlyph(DC& dc, const Rgn& clip, const GlyphBitmap& g, int x, int y, std::uint32_t color) {
  GdiSurface* s = dc.surface();
  if (!s || g.width <= 0) return;
  // Surfaces of 8 bits per pixel or fewer get no partial blending: coverage of 128 or more sets
  // the colour, and less leaves the pixel as it was.
  bool palette = s->bpp <= 8;
  for (int row = 0; row < g.height; ++row) {
    int dy = y + row;
    const std::uint8_t* cov = &g.coverage[static_cast<std::size_t>(row * g.width)];
    // forClippedSpan hands back the visible parts [a, e) of the glyph row, and a - x is where each
    // part starts within the coverage row.
    forClippedSpan(clip, dy, x, x + g.width, [&](int a, int e) {
      modifyRow(dc, *s, dy, a, e - a, [&](std::uint32_t* d, int n) {
        for (int i = 0; i < n; ++i) {
          std::uint32_t c = cov[a - x + i];
          if (c == 0) continue;
          if (c == 255 || palette) {
            if (c >= 128) d[i] = color;
            continue;
          }
          std::uint32_t dp = d[i], out = 0;
          for (int sh = 0; sh < 24; sh += 8) {
            // Each channel is mixed by coverage with rounding: a text channel of 255 over 0 at
            // coverage 64 gives (16320 + 127) / 255 = 64.
            std::uint32_t v = (((color >> sh) & 0xFF) * c + ((dp >> sh) & 0xFF) * (255 - c) + 127) / 255;
            out |= v << sh;
          }
          // Text leaves no alpha behind, as solid drawing does.
          d[i] = out;
        }
      });
    });
  }
}

// Draws a run of text with its top-left cell corner at device (x, y). Returns the width.
int drawRun(DC& dc, const FontFace& face, const Rgn& clip, int x, int y, std::u16string_view text,
            const INT* dx) {
  TEXTMETRICW tm;
  face.metrics(tm);
  // The text colour is matched to the surface once per run, not once per glyph.
  std::uint32_t color = nearestColor(*dc.surface(), toPix(dc.s.textColor));
  int pen = x;
  GlyphBitmap g;
  for (std::size_t i = 0; i < text.size(); ++i) {
    face.glyph(text[i], g);
    // Glyphs are placed against a baseline one ascent below y, offset by their own left and top
    // bearings.
    blendGlyph(dc, clip, g, pen + g.left, y + tm.tmAscent - g.top, color);
    // A caller's dx array replaces each glyph's advance, and the extra character spacing is then
    // not added.
    pen += dx ? dx[i] : g.advance + dc.s.charExtra;
  }
  Font* f = currentFont(dc);
  if (f && (f->lf.lfUnderline || f->lf.lfStrikeOut)) {
    // Underline and strikeout thickness is a fourteenth of ascent plus descent, at least 1: ascent
    // 26 and descent 6 give 2.
    int thick = std::max(1, static_cast<int>(tm.tmAscent + tm.tmDescent) / 14);
    GlyphBitmap line;
    line.width = pen - x;
    line.height = thick;
    // The line is a fully covered bitmap as wide as the pen moved, so it follows dx spacing. A
    // zero or negative width draws nothing because blendGlyph returns early.
    line.coverage.assign(static_cast<std::size_t>(std::max(0, line.width * line.height)), 255);
    if (f->lf.lfUnderline)
      blendGlyph(dc, clip, line, x, y + tm.tmAscent + std::max(1, tm.tmDescent / 2) - thick / 2, color);
    // Strikeout sits a third of the ascent above the baseline.
    if (f->lf.lfStrikeOut) blendGlyph(dc, clip, line, x, y + tm.tmAscent - tm.tmAscent / 3, color);
  }
  return pen - x;
}

// Underlines the character at index `at` of a run drawn at (x, y) (prefix marks).
void underlineChar(DC& dc, const FontFace& face, const Rgn& clip, int x, int y, std::u16string_view text,
                   std::size_t at) {
  if (at >= text.size()) return;
  TEXTMETRICW tm;
  face.metrics(tm);
  // The underline starts after the widths of the characters before it, spacing included. It is as
  // wide as the marked character's own advance and lies one row below the baseline.
  int start = x + textWidth(dc, face, text.substr(0, at));
  GlyphBitmap line;
  line.width = face.advance(text[at]);
  line.height = 1;
  line.coverage.assign(static_cast<std::size_t>(std::max(0, line.width)), 255);
  blendGlyph(dc, clip, line, start, y + tm.tmAscent + 1, nearestColor(*dc.surface(), toPix(dc.s.textColor)));
}

}  // namespace
}  // namespace gdi

using namespace gdi;

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm) {
  auto dc = getDC(hdc);
  if (!dc || !tm) return FALSE;
  auto face = faceOf(*dc);
  if (!face) return FALSE;
  face->metrics(*tm);
  return TRUE;
}

int GetTextFaceW(HDC hdc, int count, WCHAR* out) {
  auto dc = getDC(hdc);
  if (!dc) return 0;
  auto face = faceOf(*dc);
  std::u16string name = face ? face->faceName() : std::u16string();
  // With no buffer, the return is the name length plus one for the terminator; with a buffer, it
  // is the number of characters copied, terminator excluded.
  if (!out) return static_cast<int>(name.size()) + 1;
  if (count <= 0) return 0;
  // Names longer than count - 1 are cut short and still terminated.
  int n = std::min<int>(count - 1, static_cast<int>(name.size()));
  std::memcpy(out, name.data(), static_cast<std::size_t>(n) * sizeof(WCHAR));
  out[n] = 0;
  return n;
}

BOOL GetTextExtentPoint32W(HDC hdc, const WCHAR* text, int count, SIZE* size) {
  auto dc = getDC(hdc);
  // A null text with count 0 is measured as empty, and the height is the font's full height even
  // then.
  if (!dc || !size || count < 0 || (!text && count > 0)) return FALSE;
  auto face = faceOf(*dc);
  if (!face) return FALSE;
  TEXTMETRICW tm;
  face->metrics(tm);
  size->cx = textWidth(*dc, *face, std::u16string_view(text ? text : u"", static_cast<std::size_t>(count)));
  size->cy = tm.tmHeight;
  return TRUE;
}

BOOL GetTextExtentExPointW(HDC hdc, const WCHAR* text, int count, int maxExtent, INT* fit, INT* dx,
                           SIZE* size) {
  auto dc = getDC(hdc);
  if (!dc || count < 0 || (!text && count > 0)) return FALSE;
  auto face = faceOf(*dc);
  if (!face) return FALSE;
  int w = 0, n = 0;
  for (int i = 0; i < count; ++i) {
    w += face->advance(text[i]) + dc->s.charExtra;
    // dx receives running widths: advances of 5 with maxExtent 12 give dx 5, 10, 15 and a fit of
    // 2. A negative maxExtent counts every character as fitting.
    if (dx) dx[i] = w;
    if (maxExtent < 0 || w <= maxExtent) n = i + 1;
  }
  if (fit) *fit = n;
  if (size) {
    TEXTMETRICW tm;
    face->metrics(tm);
    size->cx = w;
    size->cy = tm.tmHeight;
  }
  return TRUE;
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rc, const WCHAR* text, UINT count,
                 const INT* dx) {
  auto dc = getDC(hdc);
  if (!dc || (!text && count > 0)) return FALSE;
  // With no surface to draw on, the call succeeds without drawing or moving the current position.
  if (!dc->surface()) return TRUE;
  auto face = faceOf(*dc);
  if (!face) return FALSE;
  std::u16string_view run(text ? text : u"", count);
  TEXTMETRICW tm;
  face->metrics(tm);
  int width = 0;
  // A dx array sets the run's width to the sum of its entries instead of the font's advances.
  if (dx)
    for (UINT i = 0; i < count; ++i) width += dx[i];
  else
    width = textWidth(*dc, *face, run);
  UINT align = dc->s.textAlign;
  // With TA_UPDATECP, the given x and y are ignored and the current position becomes the reference
  // point.
  if (align & TA_UPDATECP) {
    x = dc->s.cur.x;
    y = dc->s.cur.y;
  }
  int left = x;
  // TA_CENTER contains the TA_RIGHT bit and TA_BASELINE contains the TA_BOTTOM bit, so the
  // full-value tests come first. Example: with reference x 100 and width 40, centred text starts
  // at 80 and right-aligned text at 60.
  if ((align & TA_CENTER) == TA_CENTER)
    left = x - width / 2;
  else if (align & TA_RIGHT)
    left = x - width;
  int top = y;
  if ((align & TA_BASELINE) == TA_BASELINE)
    top = y - tm.tmAscent;
  else if (align & TA_BOTTOM)
    top = y - tm.tmHeight;
  // Right-aligned text leaves the position at the run's left edge, and other alignments leave it
  // at the right edge: TA_RIGHT at 100 with width 40 moves it to 60.
  if (align & TA_UPDATECP)
    dc->s.cur.x = (align & TA_RIGHT) && !((align & TA_CENTER) == TA_CENTER) ? left : left + width;

  Rgn clip = dc->effectiveClip();
  // ETO_CLIPPED narrows the clip used for the glyphs and for the cell fill; the ETO_OPAQUE fill
  // below covers rc itself.
  if (rc && (options & ETO_CLIPPED))
    clip.intersectRect(dc->dx(rc->left), dc->dy(rc->top), dc->dx(rc->right), dc->dy(rc->bottom));
  std::shared_ptr<Brush> bk = std::make_shared<Brush>();
  bk->color = dc->s.bkColor;
  if (rc && (options & ETO_OPAQUE)) {
    RECT d{dc->dx(rc->left), dc->dy(rc->top), dc->dx(rc->right), dc->dy(rc->bottom)};
    fillRectRop(*dc, bk.get(), d, 0xF0);
  } else if (dc->s.bkMode == OPAQUE && count > 0) {
    // Without an opaque rectangle, OPAQUE background mode fills just the text cell: the run's
    // width by the font height.
    RECT cell{dc->dx(left), dc->dy(top), dc->dx(left + width), dc->dy(top + tm.tmHeight)};
    Rgn saved = dc->s.clip;
    bool had = dc->s.hasClip;
    // The DC's clip is swapped for the text clip while the cell is filled, so the fill is limited
    // the same way as the glyphs, and then put back.
    dc->s.clip = clip;
    dc->s.hasClip = true;
    fillRectRop(*dc, bk.get(), cell, 0xF0);
    dc->s.clip = saved;
    dc->s.hasClip = had;
  }
  // drawRun receives device coordinates, while the dx entries are used as given as pixel advances.
  drawRun(*dc, *face, clip, dc->dx(left), dc->dy(top), run, dx);
  return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, const WCHAR* text, int count) {
  // A negative count fails here rather than meaning NUL-terminated text.
  if (count < 0) return FALSE;
  return ExtTextOutW(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

// ---- DrawText --------------------------------------------------------------------------

namespace {

struct Line {
  std::u16string text;
  long underline = -1;  // index of the prefix-marked character, or -1
};

// Removes prefix marks: "&x" keeps x (and remembers it for the underline), "&&" is "&".
std::u16string stripPrefixes(std::u16string_view in, long* marked) {
  std::u16string out;
  *marked = -1;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == u'&') {
      if (i + 1 < in.size()) {
        ++i;
        // When several characters are marked, the last one wins: "&File && &Edit" gives "File &
        // Edit" with index 7.
        if (in[i] != u'&') *marked = static_cast<long>(out.size());
        out.push_back(in[i]);
      }
      continue;  // a trailing '&' disappears
    }
    out.push_back(in[i]);
  }
  return out;
}

std::u16string expandTabs(const DC& dc, const FontFace& face, std::u16string_view in, int tabWidth) {
  std::u16string out;
  // The space width is at least 1, so the padding loop always ends.
  int w = 0, space = std::max(1, face.advance(u' ') + dc.s.charExtra);
  for (char16_t c : in) {
    if (c == u'\t' && tabWidth > 0) {
      // Tabs pad with spaces until the width reaches the next multiple of tabWidth, overshooting
      // by less than one space. With tabWidth 32 and 4-pixel spaces, a tab at width 10 adds six
      // spaces and ends at 34.
      int next = (w / tabWidth + 1) * tabWidth;
      while (w < next) {
        out.push_back(u' ');
        w += space;
      }
      continue;
    }
    out.push_back(c);
    w += face.advance(c) + dc.s.charExtra;
  }
  return out;
}

// Breaks one paragraph into lines no wider than `width` at blanks; a single word wider
// than the line stays whole unless the edit-control rule breaks it by characters.
void wrapParagraph(const DC& dc, const FontFace& face, const std::u16string& para, int width, bool breakWords,
                   std::vector<std::u16string>& out) {
  std::size_t pos = 0;
  if (para.empty()) {
    out.emplace_back();
    return;
  }
  // Example: with width 30 and 6-pixel characters, "aa bbb cc" wraps to "aa", "bbb" and "cc".
  while (pos < para.size()) {
    std::size_t lineEnd = pos, lastBreak = std::u16string::npos;
    int w = 0;
    while (lineEnd < para.size()) {
      int cw = face.advance(para[lineEnd]) + dc.s.charExtra;
      // A line always takes at least one character, and blanks never force a break, so trailing
      // blanks stay on the line until they are trimmed below.
      if (w + cw > width && para[lineEnd] != u' ' && lineEnd > pos) break;
      if (para[lineEnd] == u' ') lastBreak = lineEnd;
      w += cw;
      ++lineEnd;
    }
    if (lineEnd >= para.size()) {
      out.push_back(para.substr(pos));
      break;
    }
    std::size_t cut;
    std::size_t next;
    if (lastBreak != std::u16string::npos && lastBreak >= pos) {
      cut = lastBreak;
      next = lastBreak;
    } else if (breakWords) {
      cut = next = lineEnd;
    } else {
      // A word longer than the line: it stays whole and overflows.
      cut = lineEnd;
      while (cut < para.size() && para[cut] != u' ') ++cut;
      next = cut;
    }
    std::u16string line = para.substr(pos, cut - pos);
    while (!line.empty() && line.back() == u' ') line.pop_back();
    out.push_back(line);
    while (next < para.size() && para[next] == u' ') ++next;
    // next has already moved past the blanks after the cut, so the following line never starts
    // with one.
    pos = next;
  }
}

const std::u16string kEllipsis = u"...";

std::u16string endEllipsis(const DC& dc, const FontFace& face, const std::u16string& s, int width) {
  // Characters are dropped from the end until the rest plus "..." fits; if none fit, the result is
  // "..." alone, even when that is wider than width.
  if (textWidth(dc, face, s) <= width) return s;
  int ew = textWidth(dc, face, kEllipsis);
  std::size_t n = s.size();
  while (n > 0 && textWidth(dc, face, std::u16string_view(s).substr(0, n)) + ew > width) --n;
  return s.substr(0, n) + kEllipsis;
}

std::u16string wordEllipsis(const DC& dc, const FontFace& face, const std::u16string& s, int width) {
  if (textWidth(dc, face, s) <= width) return s;
  int ew = textWidth(dc, face, kEllipsis);
  std::size_t n = s.size();
  // Whole words are removed together with the blanks before them; if no word fits, "..." alone is
  // returned.
  while (n > 0) {
    // Back to the end of the previous word.
    while (n > 0 && s[n - 1] != u' ') --n;
    while (n > 0 && s[n - 1] == u' ') --n;
    if (textWidth(dc, face, std::u16string_view(s).substr(0, n)) + ew <= width) break;
  }
  return s.substr(0, n) + kEllipsis;
}

std::u16string pathEllipsis(const DC& dc, const FontFace& face, const std::u16string& s, int width) {
  if (textWidth(dc, face, s) <= width) return s;
  // The last separator and everything after it are kept, and the head is trimmed from its end, so
  // "C:\dir\sub\file.txt" can become "C:\di...\file.txt". Once the head is empty, the tail is kept
  // even if it is too wide.
  std::size_t slash = s.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return endEllipsis(dc, face, s, width);
  std::u16string tail = s.substr(slash);
  std::u16string head = s.substr(0, slash);
  while (!head.empty() && textWidth(dc, face, head + kEllipsis + tail) > width) head.pop_back();
  return head + kEllipsis + tail;
}

}  // namespace

int DrawTextExW(HDC hdc, WCHAR* text, int count, RECT* rc, UINT format, DRAWTEXTPARAMS* params) {
  auto dc = getDC(hdc);
  if (!dc || !rc) return 0;
  auto face = faceOf(*dc);
  if (!face) return 0;
  std::size_t len = textLength(text, count);
  std::u16string all(text ? text : u"", len);
  TEXTMETRICW tm;
  face->metrics(tm);
  // DT_EXTERNALLEADING adds the font's external leading to each line's height.
  int lineH = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
  int leftMargin = params ? params->iLeftMargin : 0, rightMargin = params ? params->iRightMargin : 0;
  // Margins narrow the layout box, but clipping below still uses the caller's whole rectangle.
  RECT box{rc->left + leftMargin, rc->top, rc->right - rightMargin, rc->bottom};
  int width = box.right - box.left;

  if (format & DT_EXPANDTABS) {
    // DT_TABSTOP carries the tab length in characters in bits 8 to 15 of format. A positive
    // iTabLength in params overrides it, and zero falls back to 8. A tab stop is that many average
    // character widths.
    int chars = (format & DT_TABSTOP) ? static_cast<int>((format >> 8) & 0xFF) : 8;
    if (params && params->iTabLength > 0) chars = params->iTabLength;
    if (chars <= 0) chars = 8;
    all = expandTabs(*dc, *face, all, chars * tm.tmAveCharWidth);
    if (format & DT_TABSTOP) format &= ~0xFF00u;  // the tab length shares the bits of other flags
  }

  // Paragraphs, then lines.
  std::vector<std::u16string> paragraphs;
  if (format & DT_SINGLELINE) {
    paragraphs.push_back(all);
  } else {
    std::u16string cur;
    for (std::size_t i = 0; i < all.size(); ++i) {
      // CR, LF and CRLF each end a paragraph, so "a\r\nb\n" gives "a", "b" and an empty last
      // paragraph, which still becomes a line.
      if (all[i] == u'\r' || all[i] == u'\n') {
        paragraphs.push_back(cur);
        cur.clear();
        if (all[i] == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n') ++i;
        continue;
      }
      cur.push_back(all[i]);
    }
    paragraphs.push_back(cur);
  }
  std::vector<Line> lines;
  bool prefixes = !(format & DT_NOPREFIX);
  for (const std::u16string& p : paragraphs) {
    long mark = -1;
    std::u16string clean = prefixes ? stripPrefixes(p, &mark) : p;
    std::vector<std::u16string> wrapped;
    // Word wrapping applies only to multiline text; DT_EDITCONTROL lets an overlong word break
    // between characters.
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
      wrapParagraph(*dc, *face, clean, width, (format & DT_EDITCONTROL) != 0, wrapped);
    else
      wrapped.push_back(clean);
    long offset = 0;
    for (auto& w : wrapped) {
      Line l;
      l.text = w;
      // offset tracks each wrapped line's position in the cleaned paragraph, so the prefix mark
      // lands on the right line, with an index relative to that line.
      if (mark >= offset && mark < offset + static_cast<long>(w.size())) l.underline = mark - offset;
      offset += static_cast<long>(w.size());
      // Skip the blanks dropped at the break.
      while (offset < static_cast<long>(clean.size()) && clean[static_cast<std::size_t>(offset)] == u' ' &&
             &w != &wrapped.back())
        ++offset;
      lines.push_back(std::move(l));
    }
  }
  for (Line& l : lines) {
    std::u16string before = l.text;
    if (format & DT_END_ELLIPSIS)
      l.text = endEllipsis(*dc, *face, l.text, width);
    else if (format & DT_WORD_ELLIPSIS)
      l.text = wordEllipsis(*dc, *face, l.text, width);
    else if (format & DT_PATH_ELLIPSIS)
      l.text = pathEllipsis(*dc, *face, l.text, width);
    // A shortened line loses its underline when the mark falls within its last three characters,
    // where the ellipsis now sits.
    if (l.text != before && l.underline >= static_cast<long>(l.text.size()) - 3) l.underline = -1;
  }
  // The buffer is rewritten only for single-line results with an ellipsis flag and without prefix
  // processing.
  if ((format & DT_MODIFYSTRING) && text &&
      (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) && lines.size() == 1 && !prefixes) {
    // The caller's buffer gets the shortened text, never more characters than it had.
    std::size_t n = std::min(len, lines[0].text.size());
    std::memcpy(text, lines[0].text.data(), n * sizeof(WCHAR));
    // The terminator is written for NUL-terminated input or when the text got shorter.
    if (count < 0 || n < len) text[n] = 0;
  }

  int maxW = 0;
  for (const Line& l : lines) maxW = std::max(maxW, textWidth(*dc, *face, l.text));
  int totalH = lineH * static_cast<int>(lines.size());
  // DT_CALCRECT measures and returns without drawing. Two 16-pixel lines whose widest is 90 pixels
  // set right to left + 90 plus the margins and bottom to top + 32.
  if (format & DT_CALCRECT) {
    // The rectangle shrinks or grows to the widest line and the lines' height.
    rc->right = rc->left + maxW + leftMargin + rightMargin;
    rc->bottom = rc->top + totalH;
    if (params) params->uiLengthDrawn = static_cast<UINT>(len);
    return totalH;
  }

  int y = box.top;
  // Vertical centring and bottom alignment apply only to single-line text: in a 40-pixel box with
  // 16-pixel lines, text starts at 12 when centred and at 24 at the bottom.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = box.top + (box.bottom - box.top - lineH) / 2;
    else if (format & DT_BOTTOM)
      y = box.bottom - lineH;
  }
  if (dc->surface()) {
    Rgn clip = dc->effectiveClip();
    // Unless DT_NOCLIP is set, drawing is clipped to the caller's rectangle.
    if (!(format & DT_NOCLIP))
      clip.intersectRect(dc->dx(rc->left), dc->dy(rc->top), dc->dx(rc->right), dc->dy(rc->bottom));
    int ly = y;
    std::shared_ptr<Brush> bk = std::make_shared<Brush>();
    bk->color = dc->s.bkColor;
    for (const Line& l : lines) {
      int w = textWidth(*dc, *face, l.text);
      int x = box.left;
      // Each line is aligned on its own within the margin box; centring uses (width - w) / 2.
      if (format & DT_CENTER)
        x = box.left + (width - w) / 2;
      else if (format & DT_RIGHT)
        x = box.right - w;
      int dx = dc->dx(x), dy = dc->dy(ly);
      // DT_PREFIXONLY skips the background and the text and draws just the prefix underline.
      if (!(format & DT_PREFIXONLY)) {
        // In OPAQUE mode, only each line's own text extent gets the background, under the same
        // clip as the text.
        if (dc->s.bkMode == OPAQUE && w > 0) {
          Rgn saved = dc->s.clip;
          bool had = dc->s.hasClip;
          dc->s.clip = clip;
          dc->s.hasClip = true;
          fillRectRop(*dc, bk.get(), RECT{dx, dy, dx + w, dy + lineH}, 0xF0);
          dc->s.clip = saved;
          dc->s.hasClip = had;
        }
        drawRun(*dc, *face, clip, dx, dy, l.text, nullptr);
      }
      if (l.underline >= 0 && !(format & DT_HIDEPREFIX))
        underlineChar(*dc, *face, clip, dx, dy, l.text, static_cast<std::size_t>(l.underline));
      ly += lineH;
    }
  }
  // uiLengthDrawn reports the whole input length.
  if (params) params->uiLengthDrawn = static_cast<UINT>(len);
  // With vertical alignment, the return adds the first line's offset from the top: the centred
  // example above returns 12 + 16 = 28.
  if (format & (DT_VCENTER | DT_BOTTOM)) return y - rc->top + totalH;
  return totalH;
}

// A null params means no margins, and the tab length comes from format alone.
int DrawTextW(HDC hdc, const WCHAR* text, int count, RECT* rc, UINT format) {
  // Without DT_MODIFYSTRING the text is only read.
  return DrawTextExW(hdc, const_cast<WCHAR*>(text), count, rc, format & ~DT_MODIFYSTRING, nullptr);
}
