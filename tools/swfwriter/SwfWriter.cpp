/*
 * Builds a complete SWF file in memory. The frame rectangle, frame rate, frame count and tags are
 * assembled into one body buffer. A fixed 8-byte header is then prepended: the signature, the
 * version and the file length. When compression is asked for, the body is zlib-compressed after
 * the header. All multi-byte integers are little-endian, except the rectangle, which is a
 * big-endian bit field.
 */
#include "SwfWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace swfwriter {
namespace {

constexpr std::uint16_t kTagEnd = 0;
constexpr std::uint16_t kTagShowFrame = 1;
constexpr std::uint16_t kTagSetBackgroundColor = 9;
constexpr std::uint16_t kTagFileAttributes = 69;
constexpr std::uint16_t kTagMetadata = 77;
constexpr std::uint8_t kHasMetadata = 0x10;

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first; any bits above 16 are dropped, so PutU32 can pass each half directly.
void PutU16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(Bytes& out, std::uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// Bits needed for v as a signed field.
int SignedBits(std::int32_t v) {
  // The magnitude is taken through a 64-bit negation, so even the most negative int32 has a
  // representable absolute value.
  std::uint32_t a = static_cast<std::uint32_t>(v < 0 ? -static_cast<std::int64_t>(v) : v);
  int n = 0;
  while (a) {
    ++n;
    a >>= 1;
  }
  // One extra bit is added for the sign; zero needs no bits at all. For example, 14400 fits in 14
  // bits and so needs 15.
  return n ? n + 1 : 0;
}

// Both minimum coordinates are fixed at 0. With 720x540 pixels (14400 and 10800 twips) each field
// takes 15 bits. That makes 5 + 4×15 = 65 bits, which is 9 bytes.
void PutRect(Bytes& out, std::int32_t xmax, std::int32_t ymax) {
  const std::int32_t values[4] = {0, xmax, 0, ymax};
  int nbits = std::max(SignedBits(xmax), SignedBits(ymax));
  std::uint64_t acc = 0;
  int have = 0;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = (acc << 1) | ((v >> i) & 1u);
      if (++have == 8) {
        out.push_back(static_cast<std::uint8_t>(acc));
        acc = 0;
        have = 0;
      }
    }
  };
  put(static_cast<std::uint32_t>(nbits), 5);
  for (std::int32_t v : values) put(static_cast<std::uint32_t>(v), nbits);
  // The last partial byte is shifted so its bits sit at the top and zeros pad the rest.
  if (have) out.push_back(static_cast<std::uint8_t>(acc << (8 - have)));
}

void PutTag(Bytes& out, std::uint16_t code, const Bytes& body) {
  // A length of 63 or more uses the long form, because 0x3F in the short header is the marker for
  // it. For example, an empty ShowFrame becomes 0x40 0x00.
  if (body.size() < 0x3F) {
    PutU16(out, static_cast<std::uint32_t>(code << 6 | body.size()));
  } else {
    PutU16(out, static_cast<std::uint32_t>(code << 6 | 0x3F));
    PutU32(out, static_cast<std::uint32_t>(body.size()));
  }
  out.insert(out.end(), body.begin(), body.end());
}

Bytes Deflate(const Bytes& in) {
  // compressBound gives the worst-case output size; the buffer is then cut to the size compress
  // actually reports.
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  Bytes out(size);
  if (compress(out.data(), &size, in.data(), static_cast<uLong>(in.size())) != Z_OK)
    throw std::runtime_error("deflate failed");
  out.resize(size);
  return out;
}

}  // namespace

std::vector<std::uint8_t> WriteMovie(const MovieOptions& o) {
  // Everything after the 8 fixed bytes: the part a "CWS" file compresses.
  Bytes rest;
  PutRect(rest, o.width * 20, o.height * 20);
  PutU16(rest, o.frameRate88);
  PutU16(rest, o.frames);
  PutTag(rest, kTagFileAttributes,
         {static_cast<std::uint8_t>(o.payload.empty() ? 0 : kHasMetadata), 0, 0, 0});
  if (!o.payload.empty()) {
    Bytes meta(o.payload.begin(), o.payload.end());
    // The payload is stored as a zero-terminated string.
    meta.push_back(0);
    PutTag(rest, kTagMetadata, meta);
  }
  PutTag(rest, kTagSetBackgroundColor,
         {static_cast<std::uint8_t>(o.background >> 16), static_cast<std::uint8_t>(o.background >> 8),
          static_cast<std::uint8_t>(o.background)});
  for (int i = 0; i < o.frames; ++i) PutTag(rest, kTagShowFrame, {});
  PutTag(rest, kTagEnd, {});

  Bytes file = {static_cast<std::uint8_t>(o.compressed ? 'C' : 'F'), 'W', 'S', o.version};
  // The length is always that of the uncompressed file, header included, even when the body is
  // then compressed.
  PutU32(file, static_cast<std::uint32_t>(8 + rest.size()));
  const Bytes& body = o.compressed ? Deflate(rest) : rest;
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

bool WriteMovieFile(const std::string& path, const MovieOptions& options) {
  Bytes bytes = WriteMovie(options);
  // An existing file is truncated. A path that cannot be opened leaves the stream failed, so the
  // function returns false.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace swfwriter
