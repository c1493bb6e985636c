// Named mutexes shared between the processes of one user. Internal to the platform layer;
// programs reach them through CreateMutexW/OpenMutexW with a name.
//
// Each name has two lock files in the per-user runtime folder (mode 0700): "<name>.ref",
// on which every process holding the mutex open keeps a shared lock (so "already exists"
// means another live process has it open, not that a file was left behind), and
// "<name>.lock", locked exclusively by the process whose thread owns the mutex. Locks die
// with their process, so a crashed owner never blocks the next one.
#pragma once

#include <memory>

#include "platform/WinDef.h"
#include "platform/kernel/KernelObjects.h"

namespace kernel {

struct NamedMutexState;

class NamedMutexObject final : public Object {
 public:
  explicit NamedMutexObject(std::shared_ptr<NamedMutexState> state) : state_(std::move(state)) {}
  ~NamedMutexObject() override;
  bool Waitable() const override { return true; }
  bool IsSignaled(DWORD threadId) const override;
  void Acquire(DWORD threadId) override;
  NamedMutexState& state() const { return *state_; }

 private:
  std::shared_ptr<NamedMutexState> state_;
};

// openOnly: fail with ERROR_FILE_NOT_FOUND unless some process has the mutex open.
HANDLE CreateNamedMutex(const WCHAR* name, bool initialOwner, bool openOnly);
BOOL ReleaseNamedMutex(NamedMutexObject& m);
DWORD WaitNamedMutex(NamedMutexObject& m, DWORD timeoutMs);

}  // namespace kernel
