/*
 * Records each launch under the mutex and answers an already finished process, or fails with the
 * scripted error.
 */
#include "platform/testkit/ProcessRecorder.h"

#include "platform/kernel/WinError.h"

namespace testkit {

HANDLE ProcessRecorder::Launch(const WideString& program, const std::vector<WideString>& args,
                               const WideString& folder, DWORD* processId) {
  std::lock_guard lock(mutex_);
  launches_.push_back({program, args, folder});
  if (failure_) {
    SetLastError(failure_);
    return nullptr;
  }
  // Ids follow the launch count, so the first is 100001 and failed launches still use up a number.
  const DWORD pid = 100000 + static_cast<DWORD>(launches_.size());
  if (processId) *processId = pid;
  return MakeFinishedProcessHandle(exitCode_, pid);
}

std::vector<struct ProcessRecorder::Launch> ProcessRecorder::Launches() const {
  std::lock_guard lock(mutex_);
  return launches_;
}

}  // namespace testkit
