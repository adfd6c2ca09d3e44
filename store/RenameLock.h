#pragma once
// One rename at a time in the user's session: a named mutex, held from the
// confirmation of a rename to its reloaded list, and while a cut-off rename
// is settled. A process that ends holding it releases it with its end.

#include <windows.h>

#include "win/UniqueHandle.h"

namespace store {

class RenameLock {
 public:
  RenameLock() noexcept = default;
  RenameLock(const RenameLock&) = delete;
  RenameLock& operator=(const RenameLock&) = delete;
  ~RenameLock() { Release(); }

  // Takes the lock unless another process holds it. A lock left by a process
  // that was ended counts as free. Where the mutex cannot be made at all, no
  // other instance can hold it either: the lock counts as ours.
  [[nodiscard]] bool TryAcquire() noexcept;
  void Release() noexcept;

 private:
  win::UniqueHandleKernel mutex_;
  bool owned_ = false;
};

}  // namespace store
