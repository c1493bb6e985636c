// QF_DecMgr: opens any audio or video file FFmpeg reads. Handles are source objects
// (QfMedia.h); the information calls work on every source handle of the media libraries.
#include <atomic>
#include <cstdint>

#include "FfmpegAudioSource.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {
std::atomic<int> gSessions{0};
}

QF_MEDIA_EXPORT int DecMgrInit() {
  // A file that cannot be read is an answer (handle 0), not something to print.
  if (gSessions.fetch_add(1) == 0) av_log_set_level(AV_LOG_FATAL);
  return 1;
}

QF_MEDIA_EXPORT void DecMgrUninit() {
  int n = gSessions.load();
  while (n > 0 && !gSessions.compare_exchange_weak(n, n - 1)) {
  }
}

QF_MEDIA_EXPORT int QFGetMediaFileInfo(const char16_t* fileName, QfMediaFileInfo** info) {
  if (!info) return 0;
  *info = nullptr;
  auto rec = std::make_unique<QfMediaFileInfo>();
  if (!probeMediaFile(QfNativePath(fileName), *rec)) return 0;
  *info = rec.release();
  return 1;
}

QF_MEDIA_EXPORT void QFReleaseMediaFileInfo(QfMediaFileInfo* info) { delete info; }

QF_MEDIA_EXPORT void* QVDCreate(const char16_t* fileName, std::intptr_t, std::intptr_t, QfVideoInfo* info) {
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
