#pragma once
// Another instance of the tool in the midst of its rename, as far as the
// lock tells: a thread that holds the rename lock from construction until it
// is let go (at the latest when the holder goes).

#include <windows.h>

#include "store/rename/RenameLock.h"
#include "win/UniqueHandle.h"

namespace renametest {

class OtherInstance {
 public:
  OtherInstance() {
    thread_.reset(::CreateThread(nullptr, 0, &Run, this, 0, nullptr));
    ::WaitForSingleObject(held_.get(), INFINITE);
  }
  ~OtherInstance() {
    LetGo();
    ::WaitForSingleObject(thread_.get(), INFINITE);
  }
  OtherInstance(const OtherInstance&) = delete;
  OtherInstance& operator=(const OtherInstance&) = delete;

  // Its rename is over: the lock is let go. Any thread may call it.
  void LetGo() const { ::SetEvent(done_.get()); }
  [[nodiscard]] bool HeldIt() const { return ours_; }

 private:
  static DWORD WINAPI Run(void* context) {
    auto& self = *static_cast<OtherInstance*>(context);
    store::RenameLock lock;
    self.ours_ = lock.Acquire() == store::LockOutcome::Acquired;
    ::SetEvent(self.held_.get());
    ::WaitForSingleObject(self.done_.get(), INFINITE);
    return 0;
  }
  win::UniqueHandleKernel held_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  win::UniqueHandleKernel done_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  win::UniqueHandleKernel thread_;
  bool ours_ = false;
};

}  // namespace renametest
