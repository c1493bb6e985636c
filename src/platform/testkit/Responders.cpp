/*
 * Installs scripted responders into the user hooks for message boxes, standard dialogs and popup
 * menus; each records what was shown and takes its answers from a queue the test fills beforehand.
 * Each destructor removes its hook, whose lambda captures this.
 */
#include "platform/testkit/Responders.h"

#include "platform/user/UserHooks.h"

namespace qf::testkit {

MessageBoxResponder::MessageBoxResponder() {
  user::SetMessageBoxResponder(
      [this](HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) {
        // 0 means no queued answer, so a queued 0 also falls back to the default button.
        int answer = 0;
        {
          std::lock_guard lock(mutex_);
          shown_.push_back(ShownMessageBox{owner, text, caption, type});
          if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
          }
        }
        if (answer) return answer;
        // The default-button bits choose between the first and second button of the set: MB_YESNO
        // with MB_DEFBUTTON2 answers IDNO.
        bool second = (type & 0xF00) == MB_DEFBUTTON2;
        switch (type & 0xF) {
          case MB_OKCANCEL:
            return second ? IDCANCEL : IDOK;
          case MB_YESNO:
          case MB_YESNOCANCEL:
            return second ? IDNO : IDYES;
          case MB_RETRYCANCEL:
            return second ? IDCANCEL : IDRETRY;
          case MB_ABORTRETRYIGNORE:
            return second ? IDRETRY : IDABORT;
          default:
            return IDOK;
        }
      });
}

MessageBoxResponder::~MessageBoxResponder() { user::SetMessageBoxResponder(nullptr); }

void MessageBoxResponder::Answer(std::initializer_list<int> answers) {
  std::lock_guard lock(mutex_);
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

std::vector<ShownMessageBox> MessageBoxResponder::Shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace qf::testkit

namespace qf::testkit {

DialogResponder::DialogResponder() {
  user::SetCommonDialogResponder([this](user::CommonDialogRequest& r) {
    std::function<bool(user::CommonDialogRequest&)> answer;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer fills it, so Shown keeps the request as it was shown.
      shown_.push_back(r);
      if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
      }
    }
    // The answer runs outside the lock, so it may call Answer or Shown without deadlocking; with
    // no answer queued the dialog counts as cancelled.
    return answer ? answer(r) : false;
  });
}

DialogResponder::~DialogResponder() { user::SetCommonDialogResponder(nullptr); }

void DialogResponder::Answer(std::function<bool(user::CommonDialogRequest&)> answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

void DialogResponder::AnswerFile(const std::u16string& path) {
  Answer([path](user::CommonDialogRequest& r) {
    r.fileName = path;
    // Clears files so that fileName alone carries the answer.
    r.files.clear();
    return true;
  });
}

void DialogResponder::AnswerCancel() {
  Answer([](user::CommonDialogRequest&) { return false; });
}

std::vector<user::CommonDialogRequest> DialogResponder::Shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

MenuResponder::MenuResponder() {
  user::SetMenuResponder([this](HMENU menu, POINT pt) {
    std::lock_guard lock(mutex_);
    shown_.emplace_back(menu, pt);
    // Without a queued command the menu answers 0.
    if (commands_.empty()) return 0u;
    UINT c = commands_.front();
    commands_.pop_front();
    return c;
  });
}

MenuResponder::~MenuResponder() { user::SetMenuResponder(nullptr); }

void MenuResponder::Choose(UINT command) {
  std::lock_guard lock(mutex_);
  commands_.push_back(command);
}

std::vector<std::pair<HMENU, POINT>> MenuResponder::Shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace qf::testkit
