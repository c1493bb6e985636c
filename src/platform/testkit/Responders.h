// Scripted answers for message boxes: each box shown takes the next answer and is
// recorded with its text, caption and type. With no answer left a box answers its
// default button.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/user/UserHooks.h"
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

// Scripted standard dialogs and popup menus: each dialog shown takes the next answer
// (a function that fills the request and says whether the user confirmed); each menu
// takes the next command id. Requests are recorded.
class DialogResponder {
 public:
  DialogResponder();
  ~DialogResponder();
  DialogResponder(const DialogResponder&) = delete;
  DialogResponder& operator=(const DialogResponder&) = delete;

  void Answer(std::function<bool(user::CommonDialogRequest&)> answer);
  // Confirms with a file name (or folder) for the next dialog.
  void AnswerFile(const std::u16string& path);
  void AnswerCancel();
  std::vector<user::CommonDialogRequest> Shown() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<bool(user::CommonDialogRequest&)>> answers_;
  std::vector<user::CommonDialogRequest> shown_;
};

class MenuResponder {
 public:
  MenuResponder();
  ~MenuResponder();
  MenuResponder(const MenuResponder&) = delete;
  MenuResponder& operator=(const MenuResponder&) = delete;
  void Choose(UINT command);
  // The menus shown: their handles, at the screen points given.
  std::vector<std::pair<HMENU, POINT>> Shown() const;

 private:
  mutable std::mutex mutex_;
  std::deque<UINT> commands_;
  std::vector<std::pair<HMENU, POINT>> shown_;
};

}  // namespace qf::testkit
