/*
 * Holds the shared image core: bounded frame allocation, conversion of each supported pixel format
 * to and from straight ARGB one row span at a time, image bookkeeping, a two-step resize, and
 * whole-file I/O. Frames own top-down rows of `stride` bytes, and rowToArgb/argbToRow are the
 * common way to reach their pixels, so resizeArgb reads through one and writes through the other.
 * GpImage keeps copies of its active frame's size and format, and syncActive must refresh them
 * whenever `frames` or `activeFrame` change. A pending JPEG is decoded on the first frame() call,
 * which replaces the frames and resets the active frame.
 */
#include "platform/gdiplus/ImageCore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/kernel/FileApi.h"
#include "platform/rtl/UString.h"

namespace gdip {

// Rows are padded to whole 32-bit words. For example, width 3 at 24bpp is 72 bits, which is 3
// words, so the stride is 12. A 1bpp width of 1 still takes 4 bytes. The 64-bit product keeps
// width times bits from overflowing.
INT strideFor(INT width, PixelFormat format) {
  const int64_t bits = static_cast<int64_t>(width) * GetPixelFormatSize(format);
  return static_cast<INT>(((bits + 31) / 32) * 4);
}

// These are exactly the formats that allocate accepts, and rowToArgb and argbToRow have a branch
// for each of them.
bool isSupportedFormat(PixelFormat f) {
  switch (f) {
    case PixelFormat1bppIndexed:
    case PixelFormat4bppIndexed:
    case PixelFormat8bppIndexed:
    case PixelFormat16bppGrayScale:
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565:
    case PixelFormat16bppARGB1555:
    case PixelFormat24bppRGB:
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB:
    case PixelFormat48bppRGB:
      return true;
    default:
      return false;
  }
}

bool Frame::allocate(INT w, INT h, PixelFormat f) {
  // Every check comes before any member is written, so a false return leaves the frame unchanged.
  if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return false;
  // Both dimensions can be in range and still fail here: 65535 × 65535 is far above the 2^28 pixel
  // limit.
  if (static_cast<size_t>(w) * static_cast<size_t>(h) > kMaxPixels) return false;
  if (!isSupportedFormat(f)) return false;
  width = w;
  height = h;
  format = f;
  stride = strideFor(w, f);
  bits.assign(static_cast<size_t>(stride) * h, 0);
  palette.clear();
  paletteFlags = 0;
  if (IsIndexedPixelFormat(f)) {
    // A new indexed bitmap starts with a grey ramp (black to white), as a blank palette.
    const UINT n = 1u << GetPixelFormatSize(f);
    // Only the 1, 4 and 8 bpp formats are indexed, so n is 2, 16 or 256.
    palette.resize(n);
    for (UINT i = 0; i < n; ++i) {
      // Spreads 0..255 evenly over the entries. At 4bpp, entry 1 is 17 and entry 15 is 255.
      const UINT v = n == 1 ? 0 : i * 255 / (n - 1);
      palette[i] = 0xFF000000u | (v << 16) | (v << 8) | v;
    }
    paletteFlags = PaletteFlagsGrayScale;
  }
  return true;
}

namespace {

inline ARGB paletteAt(const Frame& f, UINT index) {
  // An index past the palette's end reads as opaque black instead of outside the vector.
  return index < f.palette.size() ? f.palette[index] : 0xFF000000u;
}

inline BYTE unpremul(UINT c, UINT a) {
  // Rounds c·255/a and clamps to 255. For example, c=64 and a=128 gives 128. Zero alpha yields
  // colour 0.
  return a == 0 ? 0 : static_cast<BYTE>(std::min(255u, (c * 255 + a / 2) / a));
}
// Rounded c·a/255. For example, c=255 and a=128 gives 128.
inline BYTE premul(UINT c, UINT a) { return static_cast<BYTE>((c * a + 127) / 255); }

// Nearest palette entry, for writing ARGB into an indexed frame.
BYTE nearestIndex(const Frame& f, ARGB c) {
  // An empty palette yields index 0.
  int best = 0;
  int bestDist = 0x7FFFFFFF;
  for (size_t i = 0; i < f.palette.size(); ++i) {
    const ARGB p = f.palette[i];
    // An exact match returns at once. Otherwise the squared distance over all four channels, alpha
    // included, picks the entry, and the strict `<` keeps the earlier index on ties.
    if (p == c) return static_cast<BYTE>(i);
    const int da = int(p >> 24) - int(c >> 24), dr = int((p >> 16) & 255) - int((c >> 16) & 255);
    const int dg = int((p >> 8) & 255) - int((c >> 8) & 255), db = int(p & 255) - int(c & 255);
    const int d = da * da + dr * dr + dg * dg + db * db;
    if (d < bestDist) bestDist = d, best = static_cast<int>(i);
  }
  return static_cast<BYTE>(best);
}

}  // namespace

// The caller keeps y inside the height and x0 + count inside the width, because nothing here
// checks the span.
void rowToArgb(const Frame& f, INT y, INT x0, INT count, ARGB* out) {
  const BYTE* r = f.row(y);
  switch (f.format) {
    case PixelFormat1bppIndexed:
      for (INT i = 0; i < count; ++i) {
        const INT x = x0 + i;
        // The leftmost pixel is the most significant bit. For example, x=9 reads byte 1 at shift
        // 6.
        out[i] = paletteAt(f, (r[x >> 3] >> (7 - (x & 7))) & 1);
      }
      break;
    case PixelFormat4bppIndexed:
      for (INT i = 0; i < count; ++i) {
        const INT x = x0 + i;
        // Even pixels sit in the high nibble.
        out[i] = paletteAt(f, (x & 1) ? (r[x >> 1] & 15) : (r[x >> 1] >> 4));
      }
      break;
    case PixelFormat8bppIndexed:
      for (INT i = 0; i < count; ++i) out[i] = paletteAt(f, r[x0 + i]);
      break;
    case PixelFormat16bppGrayScale:
      for (INT i = 0; i < count; ++i) {
        // Little-endian 16-bit grey, of which only the high byte is kept.
        const UINT v = r[(x0 + i) * 2 + 1];
        out[i] = 0xFF000000u | (v << 16) | (v << 8) | v;
      }
      break;
    case PixelFormat16bppRGB555:
    case PixelFormat16bppARGB1555:
      for (INT i = 0; i < count; ++i) {
        const UINT p = r[(x0 + i) * 2] | (r[(x0 + i) * 2 + 1] << 8);
        const UINT R = (p >> 10) & 31, G = (p >> 5) & 31, B = p & 31;
        const UINT a = f.format == PixelFormat16bppARGB1555 ? ((p & 0x8000) ? 255 : 0) : 255;
        // Replicating the top bits into the low bits maps 0..31 onto the full 0..255 range. For
        // example, 31 gives 248|7 = 255.
        out[i] =
            (a << 24) | (((R << 3) | (R >> 2)) << 16) | (((G << 3) | (G >> 2)) << 8) | ((B << 3) | (B >> 2));
      }
      break;
    case PixelFormat16bppRGB565:
      for (INT i = 0; i < count; ++i) {
        const UINT p = r[(x0 + i) * 2] | (r[(x0 + i) * 2 + 1] << 8);
        const UINT R = (p >> 11) & 31, G = (p >> 5) & 63, B = p & 31;
        // Green has 6 bits, so 63 gives 252|3 = 255.
        out[i] = 0xFF000000u | (((R << 3) | (R >> 2)) << 16) | (((G << 2) | (G >> 4)) << 8) |
                 ((B << 3) | (B >> 2));
      }
      break;
    case PixelFormat24bppRGB:
      for (INT i = 0; i < count; ++i) {
        const BYTE* p = r + (x0 + i) * 3;
        // Bytes are stored in B, G, R order.
        out[i] = 0xFF000000u | (UINT(p[2]) << 16) | (UINT(p[1]) << 8) | p[0];
      }
      break;
    case PixelFormat32bppRGB:
      for (INT i = 0; i < count; ++i) {
        ARGB v;
        std::memcpy(&v, r + (x0 + i) * 4, 4);
        // The stored fourth byte is ignored, and the pixel is forced opaque.
        out[i] = v | 0xFF000000u;
      }
      break;
    case PixelFormat32bppARGB:
      // 32bppARGB is already the ARGB layout, so the span is copied as is.
      std::memcpy(out, r + x0 * 4, static_cast<size_t>(count) * 4);
      break;
    case PixelFormat32bppPARGB:
      for (INT i = 0; i < count; ++i) {
        const BYTE* p = r + (x0 + i) * 4;
        const UINT a = p[3];
        out[i] =
            (a << 24) | (UINT(unpremul(p[2], a)) << 16) | (UINT(unpremul(p[1], a)) << 8) | unpremul(p[0], a);
      }
      break;
    case PixelFormat48bppRGB:
      for (INT i = 0; i < count; ++i) {
        const BYTE* p = r + (x0 + i) * 6;
        // Each channel is 16-bit little-endian in B, G, R order, and only the high byte at each
        // odd offset is kept.
        out[i] = 0xFF000000u | (UINT(p[5]) << 16) | (UINT(p[3]) << 8) | p[1];
      }
      break;
    default:
      // Any other format reads as transparent black.
      std::fill(out, out + count, 0u);
  }
}

// The inverse of rowToArgb, with the same span precondition. Indexed formats choose the nearest
// palette entry by a linear search for every pixel.
void argbToRow(Frame& f, INT y, INT x0, INT count, const ARGB* in) {
  BYTE* r = f.row(y);
  switch (f.format) {
    case PixelFormat1bppIndexed:
      for (INT i = 0; i < count; ++i) {
        const INT x = x0 + i;
        const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
        // Only this pixel's bit is set or cleared, so neighbouring pixels in the byte are kept.
        if (nearestIndex(f, in[i]) & 1)
          r[x >> 3] |= bit;
        else
          r[x >> 3] &= static_cast<BYTE>(~bit);
      }
      break;
    case PixelFormat4bppIndexed:
      for (INT i = 0; i < count; ++i) {
        const INT x = x0 + i;
        const BYTE v = nearestIndex(f, in[i]) & 15;
        // Read-modify-write, so the other pixel's nibble survives.
        r[x >> 1] = (x & 1) ? static_cast<BYTE>((r[x >> 1] & 0xF0) | v)
                            : static_cast<BYTE>((r[x >> 1] & 0x0F) | (v << 4));
      }
      break;
    case PixelFormat8bppIndexed:
      for (INT i = 0; i < count; ++i) r[x0 + i] = nearestIndex(f, in[i]);
      break;
    case PixelFormat16bppGrayScale:
      for (INT i = 0; i < count; ++i) {
        const ARGB c = in[i];
        // The luma weights sum to 256, so white gives (255·256+128)>>8 = 255.
        const UINT v = (((c >> 16) & 255) * 77 + ((c >> 8) & 255) * 150 + (c & 255) * 29 + 128) >> 8;
        r[(x0 + i) * 2] = static_cast<BYTE>(v);
        // Writing v into both bytes makes the 16-bit value v·257, which rowToArgb reads back as v.
        r[(x0 + i) * 2 + 1] = static_cast<BYTE>(v);
      }
      break;
    case PixelFormat16bppRGB555:
    case PixelFormat16bppARGB1555:
      for (INT i = 0; i < count; ++i) {
        const ARGB c = in[i];
        // Keeps the top 5 bits of each channel.
        UINT p = (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
        // Alpha of 128 or more sets the single alpha bit.
        if (f.format == PixelFormat16bppARGB1555 && (c >> 24) >= 128) p |= 0x8000;
        r[(x0 + i) * 2] = static_cast<BYTE>(p);
        r[(x0 + i) * 2 + 1] = static_cast<BYTE>(p >> 8);
      }
      break;
    case PixelFormat16bppRGB565:
      for (INT i = 0; i < count; ++i) {
        const ARGB c = in[i];
        // Green keeps its top 6 bits.
        const UINT p = (((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31);
        r[(x0 + i) * 2] = static_cast<BYTE>(p);
        r[(x0 + i) * 2 + 1] = static_cast<BYTE>(p >> 8);
      }
      break;
    case PixelFormat24bppRGB:
      for (INT i = 0; i < count; ++i) {
        BYTE* p = r + (x0 + i) * 3;
        p[0] = static_cast<BYTE>(in[i]);
        p[1] = static_cast<BYTE>(in[i] >> 8);
        p[2] = static_cast<BYTE>(in[i] >> 16);
      }
      break;
    case PixelFormat32bppRGB:
      for (INT i = 0; i < count; ++i) {
        const ARGB v = in[i] | 0xFF000000u;
        std::memcpy(r + (x0 + i) * 4, &v, 4);
      }
      break;
    case PixelFormat32bppARGB:
      std::memcpy(r + x0 * 4, in, static_cast<size_t>(count) * 4);
      break;
    case PixelFormat32bppPARGB:
      for (INT i = 0; i < count; ++i) {
        BYTE* p = r + (x0 + i) * 4;
        // Colour channels are stored premultiplied by this alpha.
        const UINT a = in[i] >> 24;
        p[0] = premul(in[i] & 255, a);
        p[1] = premul((in[i] >> 8) & 255, a);
        p[2] = premul((in[i] >> 16) & 255, a);
        p[3] = static_cast<BYTE>(a);
      }
      break;
    case PixelFormat48bppRGB:
      for (INT i = 0; i < count; ++i) {
        BYTE* p = r + (x0 + i) * 6;
        const BYTE b = static_cast<BYTE>(in[i]), g = static_cast<BYTE>(in[i] >> 8),
                   rr = static_cast<BYTE>(in[i] >> 16);
        // Each byte is doubled, giving v·257, which round-trips through the high-byte read.
        p[0] = b, p[1] = b, p[2] = g, p[3] = g, p[4] = rr, p[5] = rr;
      }
      break;
    default:
      // Rows in other formats are left untouched.
      break;
  }
}

// Takes the frame by move. The returned image is heap-allocated with new and belongs to the
// caller.
GpImage* newBitmap(Frame&& frame) {
  auto* image = new GpImage;
  image->frames.push_back(std::move(frame));
  syncActive(image);
  return image;
}

void syncActive(GpImage* image) {
  if (image->frames.empty()) return;
  // A stale index falls back to frame 0. An empty image keeps its old size fields.
  if (image->activeFrame >= image->frames.size()) image->activeFrame = 0;
  const Frame& f = image->frames[image->activeFrame];
  image->width = f.width;
  image->height = f.height;
  image->format = f.format;
}

bool resizeArgb(const Frame& src, INT width, INT height, Frame& dst) {
  if (width <= 0 || height <= 0 || src.width <= 0 || src.height <= 0) return false;
  // Step 1: integer box reduction to at most twice the target, in premultiplied space.
  const INT fx = std::max(1, src.width / (2 * width));
  const INT fy = std::max(1, src.height / (2 * height));
  // Integer division drops the remainder, so for 1003/5 the last 3 source columns, and likewise
  // the last rows, are never read.
  const INT bw = std::max(1, src.width / fx), bh = std::max(1, src.height / fy);
  std::vector<UINT> box(static_cast<size_t>(bw) * bh * 4, 0);  // premultiplied B,G,R,A
  {
    std::vector<ARGB> line(static_cast<size_t>(src.width));
    std::vector<UINT> acc(static_cast<size_t>(bw) * 4);
    // n is the pixel count of one box.
    const UINT n = static_cast<UINT>(fx * fy);
    for (INT by = 0; by < bh; ++by) {
      std::fill(acc.begin(), acc.end(), 0u);
      for (INT sy = by * fy; sy < by * fy + fy && sy < src.height; ++sy) {
        rowToArgb(src, sy, 0, src.width, line.data());
        for (INT bx = 0; bx < bw; ++bx) {
          UINT* a = &acc[static_cast<size_t>(bx) * 4];
          const ARGB* p = &line[static_cast<size_t>(bx) * fx];
          for (INT k = 0; k < fx; ++k) {
            const UINT al = p[k] >> 24;
            // Colour is weighted by alpha so that transparent pixels contribute nothing.
            a[0] += (p[k] & 255) * al;
            a[1] += ((p[k] >> 8) & 255) * al;
            a[2] += ((p[k] >> 16) & 255) * al;
            a[3] += al;
          }
        }
      }
      UINT* out = &box[static_cast<size_t>(by) * bw * 4];
      for (INT bx = 0; bx < bw * 4; bx += 4) {
        const UINT al = acc[bx + 3];
        // colour = sum(c*a)/sum(a); alpha = sum(a)/n
        out[bx + 3] = (al + n / 2) / n;
        // Each box stores the alpha-weighted mean colour, as straight colour, and the mean alpha.
        // For example, opaque red beside transparent blue gives red 255 and alpha (255+1)/2 = 128.
        // A fully transparent box gets colour 0.
        for (int c = 0; c < 3; ++c) out[bx + c] = al ? (acc[bx + c] + al / 2) / al : 0;
      }
    }
  }
  // Step 2: bilinear (pixel-centre aligned) to the exact size.
  if (!dst.allocate(width, height, PixelFormat32bppARGB)) return false;
  const double sx = static_cast<double>(bw) / width, sy = static_cast<double>(bh) / height;
  std::vector<ARGB> outRow(static_cast<size_t>(width));
  for (INT y = 0; y < height; ++y) {
    // Maps pixel centres. With a scale of 2, output 0 lands at 0.5, halfway between boxes 0 and 1.
    // The clamp stops edge pixels from sampling outside the box image.
    double fyy = (y + 0.5) * sy - 0.5;
    fyy = std::clamp(fyy, 0.0, static_cast<double>(bh - 1));
    // The last row pairs with itself.
    const INT y0 = static_cast<INT>(fyy), y1 = std::min(y0 + 1, bh - 1);
    const double wy = fyy - y0;
    for (INT x = 0; x < width; ++x) {
      double fxx = (x + 0.5) * sx - 0.5;
      fxx = std::clamp(fxx, 0.0, static_cast<double>(bw - 1));
      const INT x0 = static_cast<INT>(fxx), x1 = std::min(x0 + 1, bw - 1);
      const double wx = fxx - x0;
      const UINT* p00 = &box[(static_cast<size_t>(y0) * bw + x0) * 4];
      const UINT* p01 = &box[(static_cast<size_t>(y0) * bw + x1) * 4];
      const UINT* p10 = &box[(static_cast<size_t>(y1) * bw + x0) * 4];
      const UINT* p11 = &box[(static_cast<size_t>(y1) * bw + x1) * 4];
      // Bilinear weights are scaled by each corner's alpha, so the colour mix is premultiplied.
      // Dividing by wa then restores straight colour, and all-zero alpha leaves the colour at 0.
      const double w00 = (1 - wx) * (1 - wy) * p00[3], w01 = wx * (1 - wy) * p01[3];
      const double w10 = (1 - wx) * wy * p10[3], w11 = wx * wy * p11[3];
      const double wa = w00 + w01 + w10 + w11;
      const double alpha =
          (1 - wx) * (1 - wy) * p00[3] + wx * (1 - wy) * p01[3] + (1 - wx) * wy * p10[3] + wx * wy * p11[3];
      UINT ch[3] = {0, 0, 0};
      if (wa > 0)
        for (int c = 0; c < 3; ++c)
          ch[c] = static_cast<UINT>(
              std::lround((w00 * p00[c] + w01 * p01[c] + w10 * p10[c] + w11 * p11[c]) / wa));
      const UINT a = static_cast<UINT>(std::lround(alpha));
      // Each channel is clamped to 255 before packing.
      outRow[x] = (std::min(a, 255u) << 24) | (std::min(ch[2], 255u) << 16) | (std::min(ch[1], 255u) << 8) |
                  std::min(ch[0], 255u);
    }
    argbToRow(dst, y, 0, width, outRow.data());
  }
  return true;
}

std::string nativePath(const WCHAR* fileName) {
  // A null name becomes an empty path. Backslashes become slashes so Windows-style names resolve
  // on POSIX.
  std::string path = WideToUTF8(fileName ? std::u16string_view(fileName) : std::u16string_view());
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool readFile(const WCHAR* fileName, std::vector<BYTE>& out, GpStatus& status) {
  const std::string path = nativePath(fileName);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // EACCES and EPERM map to AccessDenied, and every other open error maps to FileNotFound.
    status = (errno == EACCES || errno == EPERM) ? AccessDenied : FileNotFound;
    return false;
  }
  struct stat st {};
  // Directories and other non-regular files are reported as FileNotFound.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    status = FileNotFound;
    return false;
  }
  // On open or stat failure `out` keeps its earlier contents. After a read error it holds the
  // bytes read so far.
  out.clear();
  // The size is only a reservation hint. Reading continues to end of file, so a file whose size
  // changed is still read whole.
  out.reserve(static_cast<size_t>(st.st_size));
  BYTE buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // An interrupted read is retried rather than treated as an error.
      if (errno == EINTR) continue;
      ::close(fd);
      status = Win32Error;
      return false;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  status = Ok;
  return true;
}

bool writeFileAtomic(const WCHAR* fileName, const std::vector<BYTE>& data) {
  // Never a truncated picture under the original name.
  return WriteFileAtomic(nativePath(fileName), data.data(), data.size(), 0644);
}

}  // namespace gdip

gdip::Frame* GpImage::frame() {
  if (pending) {
    // `pending` is cleared before decoding, so a failed decode is not retried and later calls see
    // only `frames`.
    std::unique_ptr<gdip::PendingJpeg> p = std::move(pending);
    GpImage decoded;
    // Decodes eagerly into a temporary image and keeps only its frames. Properties and resolution
    // set on `decoded` are dropped.
    if (gdip::decodeJpeg(p->bytes.data(), p->bytes.size(), &decoded, false) != Ok || decoded.frames.empty())
      return nullptr;
    frames = std::move(decoded.frames);
    activeFrame = 0;
    gdip::syncActive(this);
  }
  if (frames.empty()) return nullptr;
  // A stale activeFrame falls back to frame 0.
  return &frames[activeFrame < frames.size() ? activeFrame : 0];
}

const gdip::OwnedProperty* GpImage::findProperty(PROPID id) const {
  // Returns the first match. The pointer refers into `properties` and is invalidated when
  // setProperty appends.
  for (const auto& p : properties)
    if (p.id == id) return &p;
  return nullptr;
}

void GpImage::setProperty(PROPID id, WORD propType, const void* data, size_t size) {
  // An existing id is overwritten in place, keeping its position. Otherwise a new item is
  // appended. Size 0 stores an empty value.
  for (auto& p : properties) {
    if (p.id == id) {
      p.type = propType;
      p.value.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
      return;
    }
  }
  gdip::OwnedProperty p;
  p.id = id;
  p.type = propType;
  p.value.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
  properties.push_back(std::move(p));
}
