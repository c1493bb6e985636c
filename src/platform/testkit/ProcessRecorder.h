// A process launcher for tests: records every start (program, arguments, folder) instead
// of running anything, and answers finished processes with a scripted exit code.
#pragma once

#include <mutex>
#include <vector>

#include "platform/kernel/Process.h"

namespace testkit {

class ProcessRecorder final : public IProcessLauncher {
 public:
  struct Launch {
    WideString program;
    std::vector<WideString> args;
    WideString folder;
  };

  ProcessRecorder() : previous_(SetProcessLauncher(this)) {}
  ~ProcessRecorder() override { SetProcessLauncher(previous_); }

  HANDLE Launch(const WideString& program, const std::vector<WideString>& args, const WideString& folder,
                DWORD* processId) override;
  std::vector<struct Launch> Launches() const;
  void SetExitCode(DWORD code) { exitCode_ = code; }
  // When set, every launch fails with this Windows error code.
  void SetFailure(DWORD errorCode) { failure_ = errorCode; }

 private:
  IProcessLauncher* previous_;
  mutable std::mutex mutex_;
  std::vector<struct Launch> launches_;
  DWORD exitCode_ = 0;
  DWORD failure_ = 0;
};

}  // namespace testkit
