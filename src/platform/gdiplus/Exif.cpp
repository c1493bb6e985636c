// EXIF metadata as property items. Photos come from anywhere, so every offset, count and
// value length is checked against the block before it is read: a damaged block loses the
// entries it damaged and nothing else.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/gdiplus/ImageCore.h"

namespace gdip {
namespace {

// Tags whose LONG value is the offset of a sub-IFD; readIfd follows the EXIF one and drops both
// entries, and buildExif regenerates only the EXIF link.
constexpr PROPID kExifIfdTag = 0x8769;
constexpr PROPID kGpsIfdTag = 0x8825;
// These caps bound how much one damaged block can add: a count over 512 drops that IFD, and
// reading stops once the image holds 1024 properties, counting any it had before.
constexpr size_t kMaxEntriesPerIfd = 512;
constexpr size_t kMaxProperties = 1024;

// Bytes per element of each TIFF field type: BYTE, ASCII, SBYTE and UNDEFINED (1, 2, 6, 7) take 1,
// SHORT and SSHORT (3, 8) take 2, LONG, SLONG and FLOAT (4, 9, 11) take 4, and RATIONAL, SRATIONAL
// and DOUBLE (5, 10, 12) take 8. Any other type gives 0, which callers treat as unknown and skip.
size_t typeSize(WORD type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
      return 4;
    case 5:
    case 10:
    case 12:
      return 8;
    default:
      return 0;
  }
}

// Bounds-checked view of the TIFF block, with offsets counted from its first byte, the byte-order
// mark. u16 and u32 do not check, so every read must be covered by an earlier has() call.
struct Reader {
  const BYTE* data;
  size_t size;
  bool bigEndian;
  // Written as a subtraction so that offset + count cannot overflow: with size 100, has(98, 4)
  // fails because 4 > 100 - 98.
  bool has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
  UINT u16(size_t o) const {
    return bigEndian ? (UINT(data[o]) << 8) | data[o + 1] : (UINT(data[o + 1]) << 8) | data[o];
  }
  UINT u32(size_t o) const {
    return bigEndian
               ? (UINT(data[o]) << 24) | (UINT(data[o + 1]) << 16) | (UINT(data[o + 2]) << 8) | data[o + 3]
               : (UINT(data[o + 3]) << 24) | (UINT(data[o + 2]) << 16) | (UINT(data[o + 1]) << 8) | data[o];
  }
};

// Copies one value into little-endian (host) order, element by element.
std::vector<BYTE> valueToHost(const Reader& r, size_t offset, WORD type, size_t count) {
  const size_t unit = typeSize(type);
  std::vector<BYTE> v(unit * count);
  // Single-byte types and little-endian blocks are copied unchanged; the caller has already
  // checked that unit * count bytes lie inside the block.
  if (!r.bigEndian || unit == 1) {
    std::memcpy(v.data(), r.data + offset, v.size());
    return v;
  }
  const size_t part = (type == 5 || type == 10) ? 4 : unit;  // rationals: two longs
  const size_t elements = v.size() / part;
  // Each element is reversed on its own, so a big-endian RATIONAL swaps as two 4-byte halves and a
  // DOUBLE as one 8-byte unit.
  for (size_t i = 0; i < elements; ++i)
    for (size_t b = 0; b < part; ++b) v[i * part + b] = r.data[offset + i * part + (part - 1 - b)];
  return v;
}

void readIfd(const Reader& r, size_t ifd, GpImage* image, int depth) {
  // IFD0 is depth 0 and the EXIF IFD depth 1; links nested deeper than 2 stop here, so an EXIF
  // link that points back at its own IFD cannot recurse forever.
  if (depth > 2 || !r.has(ifd, 2)) return;
  const size_t count = r.u16(ifd);
  // All entries must fit in the block before any is read, and count * 12 is at most 6144, so it
  // cannot overflow.
  if (count > kMaxEntriesPerIfd || !r.has(ifd + 2, count * 12)) return;
  for (size_t i = 0; i < count && image->properties.size() < kMaxProperties; ++i) {
    const size_t e = ifd + 2 + i * 12;
    const PROPID tag = r.u16(e);
    const WORD type = static_cast<WORD>(r.u16(e + 2));
    const size_t n = r.u32(e + 4);
    const size_t unit = typeSize(type);
    // unit * n must fit in a UINT before it is multiplied: 0x20000000 DOUBLEs of 8 bytes each are
    // dropped. Zero-length values are dropped as well.
    if (unit == 0 || n == 0 || n > std::numeric_limits<UINT>::max() / unit) continue;
    const size_t bytes = unit * n;
    // A value of four bytes or less sits in the entry's own value field; a longer one lies at the
    // offset stored there.
    const size_t at = bytes <= 4 ? e + 8 : r.u32(e + 8);
    if (!r.has(at, bytes)) continue;  // the value lies outside the block: drop the entry
    // Link entries are never stored as properties. The EXIF link is followed and the GPS link is
    // skipped.
    if ((tag == kExifIfdTag || tag == kGpsIfdTag) && (type == 4 || type == 13)) {
      if (tag == kExifIfdTag) readIfd(r, r.u32(e + 8), image, depth + 1);
      continue;
    }
    std::vector<BYTE> v = valueToHost(r, at, type, n);
    // n is at least 1, so v is never empty. An ASCII value with no terminating zero gets one,
    // which makes its length one more than the count in the file.
    if (type == PropertyTagTypeASCII && v.back() != 0) v.push_back(0);
    // Signed bytes and signed shorts are stored under the unsigned type codes 1 and 3, with their
    // bytes unchanged.
    image->setProperty(tag, type == 6 ? 1 : (type == 8 ? 3 : type), v.data(), v.size());
  }
}

// Reads the first RATIONAL of a property already in host order. A missing property, another type,
// a value shorter than 8 bytes or a zero denominator all give 0.
double rationalOf(const OwnedProperty* p) {
  if (!p || p->type != PropertyTagTypeRational || p->value.size() < 8) return 0;
  UINT num, den;
  std::memcpy(&num, p->value.data(), 4);
  std::memcpy(&den, p->value.data() + 4, 4);
  return den ? static_cast<double>(num) / den : 0;
}

}  // namespace

void parseExif(const BYTE* data, size_t size, GpImage* image) {
  // Eight bytes cover the byte-order mark, the 42 and the IFD0 offset.
  if (size < 8) return;
  Reader r{data, size, false};
  if (data[0] == 'M' && data[1] == 'M')
    r.bigEndian = true;
  else if (!(data[0] == 'I' && data[1] == 'I'))
    return;
  // The 42 is read in the byte order just chosen, so 'II' followed by 2A 00 and 'MM' followed by
  // 00 2A both pass.
  if (r.u16(2) != 42) return;
  // Only IFD0 and what it links to are read; the offset of any IFD after IFD0 is never followed.
  readIfd(r, r.u32(4), image, 0);

  const double rx = rationalOf(image->findProperty(PropertyTagXResolution));
  const double ry = rationalOf(image->findProperty(PropertyTagYResolution));
  // With no ResolutionUnit tag, unit 2 (inches) is assumed. The tag is read as a little-endian
  // SHORT, the order readIfd stored it in.
  UINT unit = 2;
  if (const OwnedProperty* u = image->findProperty(PropertyTagResolutionUnit); u && u->value.size() >= 2)
    unit = u->value[0] | (u->value[1] << 8);
  // Centimetres are converted to inches, so 118.11 per centimetre times 2.54 gives 300 dpi. Any
  // other unit, or a resolution of 0, leaves the DPI and the flag as they were.
  if (rx > 0 && ry > 0 && (unit == 2 || unit == 3)) {
    const double k = unit == 3 ? 2.54 : 1.0;
    image->dpiX = static_cast<REAL>(rx * k);
    image->dpiY = static_cast<REAL>(ry * k);
    image->flags |= ImageFlagsHasRealDPI;
  }
}

std::vector<BYTE> buildExif(const GpImage* image) {
  // IFD0 takes the TIFF tags, the EXIF IFD the 0x82xx/0x9xxx/0xAxxx ones; GIF-only and
  // private tags (0x5xxx) are not written.
  std::vector<const OwnedProperty*> ifd0, exif;
  for (const auto& p : image->properties) {
    // Values of an unknown type, empty values and values over 60000 bytes are left out.
    if (typeSize(p.type) == 0 || p.value.empty() || p.value.size() > 60000) continue;
    if (p.id >= 0x5000 && p.id < 0x6000) continue;
    // Stored link tags are left out because their offsets would no longer be valid; the EXIF link
    // is rebuilt below.
    if (p.id == kExifIfdTag || p.id == kGpsIfdTag) continue;
    // Tags from 0x8298 up go to the EXIF IFD and all lower tags to IFD0.
    if (p.id >= 0x8298)
      exif.push_back(&p);
    else
      ifd0.push_back(&p);
  }
  if (ifd0.empty() && exif.empty()) return {};
  std::vector<BYTE> out = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  // Offsets inside the TIFF data count from its 'II' at index 6. Because 6 is even, an even
  // out.size() is also an even offset.
  const size_t base = 6;
  auto put16 = [&](size_t at, UINT v) { out[at] = BYTE(v), out[at + 1] = BYTE(v >> 8); };
  auto put32 = [&](size_t at, UINT v) {
    for (int b = 0; b < 4; ++b) out[at + b] = BYTE(v >> (8 * b));
  };
  auto sorted = [](std::vector<const OwnedProperty*>& v) {
    std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->id < b->id; });
  };
  sorted(ifd0);
  sorted(exif);
  // Appends one IFD at the end of out, with its long values after it, and returns the index of the
  // entry slot reserved for the EXIF link (0 when linkExif is false). For 3 items plus the link
  // starting at 14, out grows to 14 + 2 + 4 * 12 + 4 = 68, and the first long value gets offset 68
  // - 6 = 62.
  auto writeIfd = [&](const std::vector<const OwnedProperty*>& items, bool linkExif) -> size_t {
    const size_t n = items.size() + (linkExif ? 1 : 0);
    const size_t start = out.size();
    // The last four zero bytes are the next-IFD offset, left at 0 so that each IFD ends the chain.
    out.resize(start + 2 + n * 12 + 4, 0);
    put16(start, static_cast<UINT>(n));
    size_t linkAt = 0;
    size_t i = 0;
    auto entry = [&](const OwnedProperty* p) {
      // i is shared with the loop below, so reserving the link slot moves every later entry down
      // by one.
      const size_t e = start + 2 + i++ * 12;
      put16(e, p->id);
      put16(e + 2, p->type);
      // The count is in elements, so a 16-byte RATIONAL value has a count of 2.
      put32(e + 4, static_cast<UINT>(p->value.size() / typeSize(p->type)));
      // Short values are placed left-justified in the value field; the remaining bytes stay zero
      // from the resize.
      if (p->value.size() <= 4) {
        std::memcpy(&out[e + 8], p->value.data(), p->value.size());
      } else {
        // Long values start on even offsets. out may reallocate here, which is why entries are
        // addressed by index and not by pointer.
        if (out.size() & 1) out.push_back(0);
        put32(e + 8, static_cast<UINT>(out.size() - base));
        out.insert(out.end(), p->value.begin(), p->value.end());
      }
    };
    // Entries must be sorted by tag; the EXIF link (0x8769) sorts among them.
    bool linked = false;
    for (const OwnedProperty* p : items) {
      // The link slot goes before the first tag above 0x8769, so the IFD stays in ascending order.
      if (linkExif && !linked && p->id > kExifIfdTag) {
        linkAt = start + 2 + i++ * 12;
        linked = true;
      }
      entry(p);
    }
    // If no tag is larger than 0x8769, the link becomes the last entry.
    if (linkExif && !linked) linkAt = start + 2 + i++ * 12;
    return linkAt;
  };
  const size_t link = writeIfd(ifd0, !exif.empty());
  if (!exif.empty()) {
    // The EXIF IFD also starts on an even offset.
    if (out.size() & 1) out.push_back(0);
    const size_t exifIfd = out.size();
    // Fills the reserved slot with one LONG that holds the EXIF IFD's offset from the TIFF header.
    put16(link, kExifIfdTag);
    put16(link + 2, 4);
    put32(link + 4, 1);
    put32(link + 8, static_cast<UINT>(exifIfd - base));
    writeIfd(exif, false);
  }
  return out;
}

}  // namespace gdip
