// QF_DecMgr: opens any audio or video file FFmpeg reads. Handles are source objects
// (QfMedia.h); the information calls work on every source handle of the media libraries.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "FfmpegAudioSource.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Counts DecMgrInit calls not yet matched by DecMgrUninit.
std::atomic<int> gSessions{0};

// A DVD title: its first VOB file, opened like any other media file.
struct DvdTitle {
  // Both sources open the same VOB separately; either may be null, but QFCreateDVDDecoder never
  // returns a title with both missing.
  std::unique_ptr<FfmpegVideoSource> video;
  std::unique_ptr<FfmpegAudioSource> audio;
};

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The VOB that holds the title an IFO (or its BUP backup) describes: VTS_nn_0.IFO ->
// VTS_nn_1.VOB; VIDEO_TS.IFO -> the first title set's. Names match in any case.
std::filesystem::path titleVob(const std::filesystem::path& ifo) {
  std::string stem = upper(ifo.stem().string());
  // An 8-character stem of the form VTS_nn_0 keeps its 7-character prefix, so VTS_03_0 matches
  // only VTS_03_1.VOB; VIDEO_TS matches any title set; any other name gives an empty path.
  std::string prefix = stem.size() == 8 && stem.rfind("VTS_", 0) == 0 && stem.back() == '0'
                           ? stem.substr(0, 7)
                           : (stem == "VIDEO_TS" ? "VTS_" : "");
  if (prefix.empty()) return {};
  std::vector<std::filesystem::path> vobs;
  std::error_code ec;
  // Passing ec makes an unreadable folder end the loop at once instead of throwing, and the
  // resulting empty path then fails the caller.
  for (const auto& e : std::filesystem::directory_iterator(ifo.parent_path(), ec)) {
    std::string name = upper(e.path().filename().string());
    if (name.size() == 12 && name.rfind(prefix, 0) == 0 && name.substr(6) == "_1.VOB")
      vobs.push_back(e.path());
  }
  std::sort(vobs.begin(), vobs.end());
  return vobs.empty() ? std::filesystem::path() : vobs.front();
}

}  // namespace

QF_MEDIA_EXPORT int DecMgrInit() {
  // A file that cannot be read is an answer (handle 0), not something to print.
  if (gSessions.fetch_add(1) == 0) av_log_set_level(AV_LOG_FATAL);
  return 1;
}

QF_MEDIA_EXPORT void DecMgrUninit() {
  int n = gSessions.load();
  // The compare-exchange loop decrements without going below zero; when another thread changes the
  // count first, n is reloaded and the step retried. The log level is left as it is.
  while (n > 0 && !gSessions.compare_exchange_weak(n, n - 1)) {
  }
}

QF_MEDIA_EXPORT int QFGetMediaFileInfo(const char16_t* fileName, QfMediaFileInfo** info) {
  if (!info) return 0;
  *info = nullptr;
  // The record stays owned by the unique_ptr until probing succeeds, so a failure frees it; on
  // success the caller owns it and must hand it back through QFReleaseMediaFileInfo.
  auto rec = std::make_unique<QfMediaFileInfo>();
  if (!probeMediaFile(QfNativePath(fileName), *rec)) return 0;
  *info = rec.release();
  return 1;
}

QF_MEDIA_EXPORT void QFReleaseMediaFileInfo(QfMediaFileInfo* info) { delete info; }

QF_MEDIA_EXPORT void* QVDCreate(const char16_t* fileName, std::intptr_t, std::intptr_t, QfVideoInfo* info) {
  // The two pointer-sized arguments are ignored. The handle is cast to QfVideoSource before
  // becoming void*, so QVDDestroy and the other libraries cast it back to that same type.
  auto src = FfmpegVideoSource::open(QfNativePath(fileName));
  if (!src) return nullptr;
  if (info) *info = *src->Info();
  return static_cast<QfVideoSource*>(src.release());
}

QF_MEDIA_EXPORT void QVDDestroy(void* handle) { delete static_cast<QfVideoSource*>(handle); }

QF_MEDIA_EXPORT const QfVideoInfo* QVDGetVideoInfo(void* handle) {
  return handle ? static_cast<QfVideoSource*>(handle)->Info() : nullptr;
}

QF_MEDIA_EXPORT void* QADCreate(const char16_t* fileName, std::intptr_t, std::intptr_t, QfAudioInfo* info) {
  auto src = FfmpegAudioSource::open(QfNativePath(fileName));
  if (!src) return nullptr;
  if (info) *info = *src->Info();
  return static_cast<QfAudioSource*>(src.release());
}

QF_MEDIA_EXPORT void QADDestroy(void* handle) { delete static_cast<QfAudioSource*>(handle); }

QF_MEDIA_EXPORT const QfAudioInfo* QADGetAudioInfo(void* handle) {
  return handle ? static_cast<QfAudioSource*>(handle)->Info() : nullptr;
}

QF_MEDIA_EXPORT void* QFCreateDVDDecoder(const char16_t* fileName, std::intptr_t, std::intptr_t,
                                         QfVideoInfo* video, QfAudioInfo* audio) {
  std::filesystem::path vob = titleVob(QfNativePath(fileName));
  if (vob.empty()) return nullptr;
  // The handle is a DvdTitle, not a source; creation succeeds when the VOB yields at least a video
  // or an audio source.
  auto title = std::make_unique<DvdTitle>();
  title->video = FfmpegVideoSource::open(vob.string());
  title->audio = FfmpegAudioSource::open(vob.string());
  if (!title->video && !title->audio) return nullptr;
  if (video && title->video) *video = *title->video->Info();
  if (audio && title->audio) *audio = *title->audio->Info();
  return title.release();
}

// Deleting the title deletes both sources too, so pointers from QFGetVideoDecoder and
// QFGetAudioDecoder must not outlive it.
QF_MEDIA_EXPORT void QFDVDDecoderDestroy(void* handle) { delete static_cast<DvdTitle*>(handle); }

QF_MEDIA_EXPORT void* QFGetVideoDecoder(void* handle) {
  auto* t = static_cast<DvdTitle*>(handle);
  // A borrowed pointer owned by the title, or null when the title has no video.
  return t && t->video ? static_cast<QfVideoSource*>(t->video.get()) : nullptr;
}

QF_MEDIA_EXPORT void* QFGetAudioDecoder(void* handle) {
  auto* t = static_cast<DvdTitle*>(handle);
  return t && t->audio ? static_cast<QfAudioSource*>(t->audio.get()) : nullptr;
}
