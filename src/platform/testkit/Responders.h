// Scripted answers for message boxes: each box shown takes the next answer and is
// recorded with its text, caption and type. With no answer left a box answers its
// default button.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/user/WinUser.h"

namespace qf::testkit {

struct ShownMessageBox {
  HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;
  UINT type = 0;
};

class MessageBoxResponder {
 public:
  MessageBoxResponder();
  ~MessageBoxResponder();
  MessageBoxResponder(const MessageBoxResponder&) = delete;
  MessageBoxResponder& operator=(const MessageBoxResponder&) = delete;

  // Queues the answers (IDOK, IDYES ...) of the next boxes.
  void Answer(std::initializer_list<int> answers);
  std::vector<ShownMessageBox> Shown() const;

 private:
  mutable std::mutex mutex_;
  std::deque<int> answers_;
  std::vector<ShownMessageBox> shown_;
};

}  // namespace qf::testkit
