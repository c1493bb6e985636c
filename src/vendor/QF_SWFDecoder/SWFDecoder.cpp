// QF_SWFDecoder: answers for SWF movies what their header says: stage size (twips to
// pixels), frame rate (8.8 fixed point) and frame count; the duration follows from them.
// Compressed movies (CWS) are inflated only as far as the header reaches. Movies carry
// no audio stream this library can hand out.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "QfMedia.h"

namespace {

// RECT (up to 4 x 31 bits + 5) + frame rate + frame count fit in 32 bytes.
constexpr std::size_t kHeaderBody = 32;

// Reads big-endian bit fields starting at the high bit of each byte, as the SWF RECT packs them.
// Bits beyond n_ read as 0, so a short body gives zeros instead of a read past the buffer.
class BitReader {
 public:
  BitReader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  std::uint32_t bits(int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
      std::size_t byte = pos_ / 8;
      int bit = 7 - static_cast<int>(pos_ % 8);
      v = (v << 1) | (byte < n_ ? (p_[byte] >> bit) & 1u : 0u);
      ++pos_;
    }
    return v;
  }
  std::int32_t sbits(int count) {
    std::uint32_t v = bits(count);
    // Sign extension: for count 5 and v 0b11110 (30), the top bit is set and v becomes -2. A count
    // of 0 returns 0.
    if (count > 0 && (v & (1u << (count - 1)))) v |= ~0u << count;
    return static_cast<std::int32_t>(v);
  }
  // Rounds up to the next whole byte, where the byte-aligned fields after the RECT begin.
  std::size_t bytePos() const { return (pos_ + 7) / 8; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

// Reads up to want bytes of the body; the count read.
std::size_t readBody(std::FILE* f, bool compressed, std::uint8_t* out, std::size_t want) {
  // The file is already past the 8-byte header, so the body is read as it stands.
  if (!compressed) return std::fread(out, 1, want, f);
  std::vector<std::uint8_t> in(4096);
  // Only the first 4096 compressed bytes are read; the 32 output bytes wanted come from the start
  // of the stream.
  std::size_t got = std::fread(in.data(), 1, in.size(), f);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  z.next_in = in.data();
  z.avail_in = static_cast<uInt>(got);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(want);
  int rc = inflate(&z, Z_SYNC_FLUSH);
  // Z_BUF_ERROR still counts the output produced, so a stream that is cut short or fills the
  // buffer yields its partial bytes.
  std::size_t got2 = (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR) ? want - z.avail_out : 0;
  inflateEnd(&z);
  return got2;
}

bool readSwfHeader(const std::string& path, QfVideoInfo& info) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return false;
  std::uint8_t head[8];
  if (std::fread(head, 1, 8, f.get()) != 8) return false;
  bool compressed = head[0] == 'C';
  if ((head[0] != 'F' && !compressed) || head[1] != 'W' || head[2] != 'S') return false;
  std::uint8_t body[kHeaderBody] = {};
  std::size_t got = readBody(f.get(), compressed, body, sizeof body);
  BitReader r(body, got);
  // The 5-bit field width ranges from 0 to 31; with 0, all four coordinates are 0.
  int nbits = static_cast<int>(r.bits(5));
  std::int32_t xmin = r.sbits(nbits), xmax = r.sbits(nbits), ymin = r.sbits(nbits), ymax = r.sbits(nbits);
  std::size_t p = r.bytePos();
  // With nbits 0, bytePos is (5 + 7) / 8 = 1, so at least 5 body bytes are needed to reach the
  // frame count.
  if (got < 1 || p + 4 > got) return false;  // the header ends early
  info = QfVideoInfo{};
  // Twips to pixels, truncated by integer division: 6400 twips give 320.
  info.Width = (xmax - xmin) / 20;
  info.Height = (ymax - ymin) / 20;
  // 8.8 fixed point with the fraction byte first: bytes 0 and 12 give 12.0.
  info.FrameRate = body[p + 1] + body[p] / 256.0;
  info.FrameCount = body[p + 2] | (body[p + 3] << 8);
  // A zero frame rate gives a duration of 0 instead of a division by zero.
  info.Duration = info.FrameRate > 0 ? info.FrameCount / info.FrameRate : 0;
  info.CodecFourCC = QfFourCC("SWF");
  return true;
}

class SwfVideoSource final : public QfVideoSource {
 public:
  explicit SwfVideoSource(const QfVideoInfo& info) : info_(info) {}
  const QfVideoInfo* Info() override { return &info_; }

 private:
  QfVideoInfo info_;
};

}  // namespace

QF_MEDIA_EXPORT int DecMgrInit() { return 1; }
QF_MEDIA_EXPORT void DecMgrUninit() {}

QF_MEDIA_EXPORT int QFGetMediaFileInfo(const char16_t* fileName, QfMediaFileInfo** info) {
  if (!info) return 0;
  *info = nullptr;
  auto rec = std::make_unique<QfMediaFileInfo>();
  // On failure *info stays null and nothing leaks, because rec is released only on success.
  if (!readSwfHeader(QfNativePath(fileName), rec->Video)) return 0;
  rec->HasVideo = 1;
  rec->Duration = rec->Video.Duration;
  *info = rec.release();
  return 1;
}
QF_MEDIA_EXPORT void QFReleaseMediaFileInfo(QfMediaFileInfo* info) { delete info; }

QF_MEDIA_EXPORT void* QVDCreate(const char16_t* fileName, std::intptr_t, std::intptr_t, QfVideoInfo* info) {
  QfVideoInfo v;
  if (!readSwfHeader(QfNativePath(fileName), v)) return nullptr;
  if (info) *info = v;
  // The handle is a QfVideoSource pointer, and QVDDestroy deletes it through that same base type.
  return static_cast<QfVideoSource*>(new SwfVideoSource(v));
}
QF_MEDIA_EXPORT void QVDDestroy(void* handle) { delete static_cast<QfVideoSource*>(handle); }
QF_MEDIA_EXPORT const QfVideoInfo* QVDGetVideoInfo(void* handle) {
  return handle ? static_cast<QfVideoSource*>(handle)->Info() : nullptr;
}

// No audio source is ever created, so the audio handles passed in are null.
QF_MEDIA_EXPORT void* QADCreate(const char16_t*, std::intptr_t, std::intptr_t, QfAudioInfo*) {
  return nullptr;
}
QF_MEDIA_EXPORT void QADDestroy(void* handle) { delete static_cast<QfAudioSource*>(handle); }
QF_MEDIA_EXPORT const QfAudioInfo* QADGetAudioInfo(void* handle) {
  return handle ? static_cast<QfAudioSource*>(handle)->Info() : nullptr;
}
