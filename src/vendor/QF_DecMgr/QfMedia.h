// The media libraries' shared model: the information records handed to callers, and the
// source objects behind every handle. A handle made by one media library (a decoder, a
// processor, a time line) is passed to the others, so they all agree on these types.
// Audio flows between them as interleaved 32-bit float samples at the source's own rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(__GNUC__)
#define QF_MEDIA_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define QF_MEDIA_EXPORT extern "C"
#endif

// Audio information record (32 bytes): the format a source delivers and how long it lasts.
struct QfAudioInfo {
  std::int32_t SampleRate = 0;
  std::int32_t Channels = 0;
  std::int32_t BitsPerSample = 0;
  std::uint32_t CodecFourCC = 0;
  double Duration = 0;  // seconds
  std::int32_t BitRate = 0;
  std::int32_t Reserved = 0;
};
static_assert(sizeof(QfAudioInfo) == 32);

// Video information record (40 bytes).
struct QfVideoInfo {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  double FrameRate = 0;
  double Duration = 0;  // seconds
  std::uint32_t CodecFourCC = 0;
  std::int32_t BitRate = 0;
  std::int32_t FrameCount = 0;
  std::int32_t Reserved = 0;
};
static_assert(sizeof(QfVideoInfo) == 40);

// What a media-file query answers (QFGetMediaFileInfo).
struct QfMediaFileInfo {
  double Duration = 0;
  std::int32_t HasVideo = 0;
  std::int32_t HasAudio = 0;
  QfVideoInfo Video;
  QfAudioInfo Audio;
};

// An audio source: a decoder, a processor or a time line. Read returns frames (one
// sample per channel), 0 at the end; positions are seconds of the source's own time.
class QfAudioSource {
 public:
  virtual ~QfAudioSource() = default;
  virtual const QfAudioInfo* Info() = 0;
  virtual int Read(float* dst, int frames) = 0;
  virtual bool Seek(double seconds) = 0;
};

// A video source: only its description is used; frames are never asked for.
class QfVideoSource {
 public:
  virtual ~QfVideoSource() = default;
  virtual const QfVideoInfo* Info() = 0;
};

// Exported ordinals: each library that binds by ordinal exports "qf_ordinal_map", a
// table from ordinal to the name of the exported function, ended by an entry whose name
// is null. The platform's GetProcAddress looks ordinals up there.
struct QfMediaOrdinal {
  std::uint16_t ordinal;
  const char* name;
};
extern "C" {
__attribute__((visibility("default"))) extern const QfMediaOrdinal qf_ordinal_map[];
}

// Progress record whose address the encoder passes with every report.
struct QfEncodeProgress {
  std::int32_t Size = sizeof(QfEncodeProgress);
  std::int32_t Code = 0;
  std::int32_t SubCode = 0;
  std::int32_t Reserved = 0;
  std::int32_t Percent = 0;  // byte offset 16: the percentage callers show
  std::int32_t Reserved2 = 0;
  double Seconds = 0;  // encoded so far
  double Total = 0;    // length of the source
};
static_assert(offsetof(QfEncodeProgress, Percent) == 16);

// Packs up to four characters, blank padded: "MP3" and "MP3 " give the same code.
constexpr std::uint32_t QfFourCC(const char* s) {
  std::uint32_t v = 0;
  int i = 0;
  for (; i < 4 && s[i]; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << (8 * i);
  for (; i < 4; ++i) v |= 0x20u << (8 * i);
  return v;
}

// A file name handed over as UTF-16 text, as a native path: UTF-8, '\' read as '/'.
inline std::string QfNativePath(const char16_t* name) {
  std::string out;
  if (!name) return out;
  for (const char16_t* p = name; *p; ++p) {
    std::uint32_t c = *p;
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    }
    if (c == '\\') c = '/';
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}
