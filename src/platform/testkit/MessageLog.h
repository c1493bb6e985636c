// A log of every message posted to any window or thread queue while it exists, for tests
// that check what was posted (and to whom) without running the receiver.
#pragma once

#include <mutex>
#include <vector>

#include "platform/user/WinUser.h"

namespace qf::testkit {

class MessageLog {
 public:
  MessageLog();
  ~MessageLog();
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  std::vector<MSG> Posted() const;
  // The posted messages with this id, oldest first.
  std::vector<MSG> Posted(UINT message) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<MSG> posted_;
};

}  // namespace qf::testkit
