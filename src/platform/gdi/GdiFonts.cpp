// Fonts: LOGFONT objects, matching through fontconfig, glyphs through FreeType, and the
// registry of computed faces (the fixed-metric test font).
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/gdi/GdiInternal.h"
#include "platform/rtl/UString.h"

namespace gdi {
namespace {

// FreeType faces are not thread-safe; every FreeType call runs under this lock.
std::mutex& ftLock() {
  // Allocated once and never freed, so the lock still exists while static destructors and atexit
  // handlers run.
  static std::mutex* m = new std::mutex;
  return *m;
}

FT_Library ftLibrary() {
  // Created once on first use through thread-safe static initialisation; if FT_Init_FreeType fails
  // the handle stays null.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

// Copies the face name up to its first zero or LF_FACESIZE units, whichever comes first, so an
// unterminated name is never read past the array.
std::u16string faceNameOf(const LOGFONTW& lf) {
  std::u16string s;
  for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) s.push_back(lf.lfFaceName[i]);
  return s;
}

// Only ASCII a–z are folded to upper case, so "tahoma" matches "TAHOMA" but every other character
// must match exactly; strings of different lengths never match.
bool equalsNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char16_t>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// A face name and the factory that builds faces for it; registerFaceProvider appends entries and
// resolveFont reads them, both under ftLock.
struct Provider {
  std::u16string name;
  FaceFactory factory;
};
std::vector<Provider>& providers() {
  // Heap-allocated and never destroyed, like the locks.
  static auto* v = new std::vector<Provider>;
  return *v;
}

// A font file face at one pixel size.
class FreeTypeFace : public FontFace {
 public:
  // Takes ownership of face, which the destructor releases, and derives the pixel em from
  // lfHeight: a negative value is the em itself, a positive one is the cell height (ascent +
  // descent), zero means 12. Example: upem 2048, ascender 1854, descender −434 and lfHeight 16
  // give em = 16 · 2048 / 2288 ≈ 14.32, so emPx_ is 14, ascent ceil(12.96) = 13 and descent
  // ceil(3.03) = 4.
  FreeTypeFace(FT_Face face, const LOGFONTW& lf, std::u16string family)
      : face_(face), lf_(lf), family_(std::move(family)) {
    // A zero units-per-em becomes 2048 so the divisions below never divide by zero.
    int upem = face_->units_per_EM ? face_->units_per_EM : 2048;
    int asc = face_->ascender, desc = -face_->descender;
    // Faces without usable vertical metrics get an 80/20 split of the em, e.g. 1638 units above
    // and 410 below for 2048.
    if (face_->height <= 0 || asc + desc <= 0) {
      asc = upem * 8 / 10;
      desc = upem - asc;
    }
    double em;
    if (lf.lfHeight < 0)
      em = -lf.lfHeight;
    else if (lf.lfHeight > 0)
      em = lf.lfHeight * static_cast<double>(upem) / (asc + desc);  // the cell height is given
    else
      em = 12;
    // At least one pixel, so a tiny height still sets a valid FreeType size.
    emPx_ = std::max(1, static_cast<int>(std::lround(em)));
    {
      std::lock_guard<std::mutex> f(ftLock());
      FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(emPx_));
    }
    // Ascent and descent scale by the unrounded em and round up, so the cell covers the font's
    // full extent.
    ascent_ = static_cast<int>(std::ceil(asc * em / upem));
    descent_ = static_cast<int>(std::ceil(desc * em / upem));
    mono_ = lf.lfQuality == NONANTIALIASED_QUALITY;
    // advance() needs the pixel size set above; 'x' stands for the average width and 'W' for the
    // widest, which is never below the average.
    avg_ = advance(u'x');
    maxW_ = std::max(advance(u'W'), avg_);
  }
  ~FreeTypeFace() override {
    std::lock_guard<std::mutex> g(ftLock());
    FT_Done_Face(face_);
  }

  void metrics(TEXTMETRICW& tm) const override {
    tm = TEXTMETRICW{};
    tm.tmAscent = ascent_;
    tm.tmDescent = descent_;
    tm.tmHeight = ascent_ + descent_;
    // The part of the cell above the em, clamped so rounding cannot make it negative.
    tm.tmInternalLeading = std::max(0, tm.tmHeight - emPx_);
    tm.tmExternalLeading = 0;
    tm.tmAveCharWidth = avg_;
    tm.tmMaxCharWidth = maxW_;
    tm.tmWeight = lf_.lfWeight ? lf_.lfWeight : FW_NORMAL;
    tm.tmItalic = lf_.lfItalic;
    tm.tmUnderlined = lf_.lfUnderline;
    tm.tmStruckOut = lf_.lfStrikeOut;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmPitchAndFamily = FT_IS_FIXED_WIDTH(face_) ? 0x30 : 0x26;
    tm.tmCharSet = lf_.lfCharSet;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = GdiGetScreenDpi();
  }

  // lock_ is taken before ftLock here; no path takes them in the opposite order, since glyph()
  // releases lock_ before taking ftLock.
  int advance(char16_t ch) const override {
    std::lock_guard<std::mutex> g(lock_);
    auto it = advances_.find(ch);
    if (it != advances_.end()) return it->second;
    std::lock_guard<std::mutex> f(ftLock());
    // A character FreeType cannot load gets advance 0, and that 0 is cached like any other.
    int adv = 0;
    // Advances are 26.6 fixed point; adding 32 before the shift rounds to the nearest pixel, e.g.
    // 460 (7.19 px) becomes 7.
    if (FT_Load_Char(face_, ch, FT_LOAD_DEFAULT) == 0)
      adv = static_cast<int>((face_->glyph->advance.x + 32) >> 6);
    advances_[ch] = adv;
    return adv;
  }

  // lock_ is dropped while FreeType renders so other threads can still read the cache; two threads
  // may render the same character, and the later store overwrites an identical result.
  void glyph(char16_t ch, GlyphBitmap& out) const override {
    {
      std::lock_guard<std::mutex> g(lock_);
      auto it = glyphs_.find(ch);
      if (it != glyphs_.end()) {
        out = it->second;
        return;
      }
    }
    // Stays empty with zero size when the character fails to load, and that empty bitmap is
    // cached.
    GlyphBitmap gb;
    {
      std::lock_guard<std::mutex> f(ftLock());
      // NONANTIALIASED_QUALITY fonts render as 1-bit bitmaps, which the loop below widens to
      // coverage 0 or 255.
      FT_Int32 flags = FT_LOAD_RENDER | (mono_ ? FT_LOAD_TARGET_MONO : FT_LOAD_DEFAULT);
      if (FT_Load_Char(face_, ch, flags) == 0) {
        FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        gb.width = static_cast<int>(bm.width);
        gb.height = static_cast<int>(bm.rows);
        gb.left = slot->bitmap_left;
        gb.top = slot->bitmap_top;
        gb.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        gb.coverage.resize(static_cast<std::size_t>(gb.width) * static_cast<std::size_t>(gb.height));
        for (int y = 0; y < gb.height; ++y) {
          // FreeType's pitch is the byte distance between rows and is negative for bottom-up
          // bitmaps, hence the signed offset.
          const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
          for (int x = 0; x < gb.width; ++x) {
            // Mono rows pack eight pixels per byte, most significant bit first: x = 10 reads byte
            // 1, bit 5.
            unsigned char c = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                  ? (((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0)
                                  : row[x];
            gb.coverage[static_cast<std::size_t>(y * gb.width + x)] = c;
          }
        }
      }
    }
    std::lock_guard<std::mutex> g(lock_);
    glyphs_[ch] = gb;
    out = gb;
  }

  std::u16string faceName() const override { return family_; }

 private:
  // Owned by this object and destroyed under ftLock in the destructor.
  FT_Face face_;
  LOGFONTW lf_;
  std::u16string family_;
  // emPx_ is the em size FreeType renders at; ascent_ and descent_ are the cell parts above and
  // below the baseline.
  int emPx_ = 12, ascent_ = 10, descent_ = 2, avg_ = 6, maxW_ = 12;
  bool mono_ = false;
  // Guards both caches, which const methods fill.
  mutable std::mutex lock_;
  mutable std::unordered_map<char16_t, int> advances_;
  mutable std::unordered_map<char16_t, GlyphBitmap> glyphs_;
};

// Finds the font file for a LOGFONT through fontconfig.
std::shared_ptr<FontFace> loadFreeType(const LOGFONTW& lf) {
  // fontconfig calls are serialised by fcLock and FreeType calls by ftLock, and the two are never
  // held together; the result is null when fontconfig finds no file or FreeType cannot open it.
  static std::mutex fcLock;
  std::string path;
  int index = 0;
  std::u16string family;
  {
    std::lock_guard<std::mutex> g(fcLock);
    // fontconfig is initialised once, on the first lookup.
    static bool inited = [] {
      FcInit();
      // Hands fontconfig's caches back at exit, so leak checkers see only our own memory.
      std::atexit([] { FcFini(); });
      return true;
    }();
    (void)inited;
    FcPattern* pat = FcPatternCreate();
    std::string name = WideToUTF8(faceNameOf(lf));
    // An empty face name asks fontconfig for its default sans-serif family.
    if (name.empty()) name = "sans-serif";
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    // Weights of FW_BOLD (700) and above map to bold, 600–699 to demibold, and anything lower,
    // including 0, to regular.
    int weight = lf.lfWeight >= FW_BOLD       ? FC_WEIGHT_BOLD
                 : lf.lfWeight >= FW_SEMIBOLD ? FC_WEIGHT_DEMIBOLD
                                              : FC_WEIGHT_REGULAR;
    FcPatternAddInteger(pat, FC_WEIGHT, weight);
    FcPatternAddInteger(pat, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Configuration and default substitution fill in the pattern's unset properties before
    // matching.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    if (match) {
      FcChar8* file = nullptr;
      FcChar8* fam = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<char*>(file);
      if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch)
        family = UTF8ToWide(reinterpret_cast<char*>(fam));
      // FC_INDEX picks the face inside a collection file; it stays 0 when absent.
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      FcPatternDestroy(match);
    }
  }
  if (path.empty()) return nullptr;
  FT_Face face = nullptr;
  {
    std::lock_guard<std::mutex> f(ftLock());
    if (FT_New_Face(ftLibrary(), path.c_str(), index, &face) != 0) return nullptr;
    // Lets FT_Load_Char take the UTF-16 code units as Unicode code points.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  }
  // The face object asks FreeType for sizes and glyphs under the lock itself.
  return std::make_shared<FreeTypeFace>(face, lf, family.empty() ? faceNameOf(lf) : family);
}

// Faces are shared between fonts with the same description.
std::string cacheKey(const LOGFONTW& lf) {
  // The key is the byte image of the whole LOGFONTW, so two fonts share a face only when every
  // byte matches.
  std::string k(reinterpret_cast<const char*>(&lf), sizeof lf);
  return k;
}

}  // namespace

// Names are matched case-insensitively against LOGFONT face names; registering a name twice keeps
// both entries, and resolveFont uses the later one.
void registerFaceProvider(const std::u16string& name, FaceFactory factory) {
  std::lock_guard<std::mutex> g(ftLock());
  providers().push_back({name, factory});
}

// Tries in turn the face already on the Font, a live face in the shared cache for an identical
// LOGFONT, a matching provider or fontconfig/FreeType, and finally the first registered provider.
// The cache holds weak pointers, so a face lives only while some Font refers to it; a null result
// is stored on the Font, so the next call resolves again.
std::shared_ptr<FontFace> resolveFont(Font& font) {
  if (font.face) return font.face;
  static std::mutex cacheLock;
  static auto* cache = new std::map<std::string, std::weak_ptr<FontFace>>;
  std::string key = cacheKey(font.lf);
  {
    std::lock_guard<std::mutex> g(cacheLock);
    auto it = cache->find(key);
    if (it != cache->end())
      if (auto f = it->second.lock()) return font.face = f;
  }
  std::u16string name = faceNameOf(font.lf);
  FaceFactory factory = nullptr;
  {
    std::lock_guard<std::mutex> g(ftLock());
    // There is no break: when several providers match, the last registered one wins.
    for (const Provider& p : providers())
      if (equalsNoCase(p.name, name)) factory = p.factory;
  }
  std::shared_ptr<FontFace> face = factory ? factory(font.lf) : loadFreeType(font.lf);
  if (!face) {
    // No font at all (no fonts installed): fall back to any registered computed face so
    // text calls keep their contracts.
    std::lock_guard<std::mutex> g(ftLock());
    if (!providers().empty()) factory = providers().front().factory;
  }
  if (!face && factory) face = factory(font.lf);
  // The result, even a null one, replaces any expired entry for the key.
  std::lock_guard<std::mutex> g(cacheLock);
  (*cache)[key] = face;
  font.face = face;
  return face;
}

Font* currentFont(const DC& dc) { return dc.s.font.get(); }

}  // namespace gdi

using namespace gdi;

// The face name's last unit is forced to zero, so a name filling the array is cut to LF_FACESIZE −
// 1 units; the face itself is resolved on first use.
HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) return nullptr;
  auto f = std::make_shared<Font>();
  f->lf = *lf;
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return addObject(f);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const WCHAR* face) {
  LOGFONTW lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  // Nonzero flags become 1.
  lf.lfItalic = static_cast<BYTE>(italic != 0);
  lf.lfUnderline = static_cast<BYTE>(underline != 0);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // Copies at most LF_FACESIZE − 1 units, stopping at the first zero; a null face copies nothing.
  for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}
