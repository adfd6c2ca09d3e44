#pragma once
// One rename at a time in the user's session: a named mutex, held while a
// rename runs, while a cut-off rename is settled, and while the profiles are
// listed; never while a box waits for the player. A process that ends
// holding it leaves it abandoned, and the next to take it is told so.

#include <windows.h>

#include "win/UniqueHandle.h"

namespace store {

enum class LockOutcome {
  Acquired,   // no other instance renames: the lock is ours
  Abandoned,  // ours, from an instance that ended holding it: its record may be
              // left, and must be settled before anything else
  Busy,       // not ours: another instance renames, or the name is held by an
              // object that is not this lock, or we may not take it; nothing
              // may be renamed or settled meanwhile
};

class RenameLock {
 public:
  RenameLock() noexcept = default;
  RenameLock(const RenameLock&) = delete;
  RenameLock& operator=(const RenameLock&) = delete;
  ~RenameLock() { Release(); }

  // Takes the lock without waiting. Taken again by the thread that holds it,
  // it counts as acquired (the mutex counts, and each owner releases once).
  [[nodiscard]] LockOutcome Acquire() noexcept { return Take(0); }
  // As Acquire, but waits up to `milliseconds` while another instance holds it.
  [[nodiscard]] LockOutcome Wait(DWORD milliseconds) noexcept { return Take(milliseconds); }
  void Release() noexcept;

 private:
  [[nodiscard]] LockOutcome Take(DWORD milliseconds) noexcept;
  win::UniqueHandleKernel mutex_;
  bool owned_ = false;
};

}  // namespace store
