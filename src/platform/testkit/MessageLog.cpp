/*
 * Records posted messages through the post observer hook for as long as the log exists, with every
 * access to the list under mutex_.
 */
#include "platform/testkit/MessageLog.h"

#include "platform/user/UserHooks.h"

namespace qf::testkit {

MessageLog::MessageLog() {
  user::SetPostObserver([this](const MSG& m) {
    std::lock_guard lock(mutex_);
    posted_.push_back(m);
  });
}

// Removes the observer, whose lambda captures this.
MessageLog::~MessageLog() { user::SetPostObserver(nullptr); }

std::vector<MSG> MessageLog::Posted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

std::vector<MSG> MessageLog::Posted(UINT message) const {
  std::lock_guard lock(mutex_);
  std::vector<MSG> out;
  for (auto& m : posted_)
    if (m.message == message) out.push_back(m);
  return out;
}

void MessageLog::Clear() {
  std::lock_guard lock(mutex_);
  posted_.clear();
}

}  // namespace qf::testkit
