// QF_EncMgr: the encoding session. Opening it registers FFmpeg's codecs for the process
// (nothing to do with current FFmpeg) and hands out a non-zero session value.
#include <atomic>
#include <cstdint>

#include "QfMedia.h"

namespace {
std::atomic<std::int32_t> gOpen{0};
constexpr std::intptr_t kSession = 0x5153;  // any non-zero value identifies the session
}  // namespace

QF_MEDIA_EXPORT std::intptr_t EMOpenSession() {
  gOpen.fetch_add(1);
  return kSession;
}

QF_MEDIA_EXPORT void EMCloseSession() {
  std::int32_t n = gOpen.load();
  while (n > 0 && !gOpen.compare_exchange_weak(n, n - 1)) {
  }
}

// Bound by callers for completeness; they answer the session state only.
QF_MEDIA_EXPORT std::int32_t EMIsSessionOpen() { return gOpen.load() > 0 ? 1 : 0; }

const QfMediaOrdinal qf_ordinal_map[] = {
    {5, "EMOpenSession"}, {6, "EMCloseSession"}, {7, "EMIsSessionOpen"}, {0, nullptr}};
