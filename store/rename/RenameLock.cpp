#include "store/rename/RenameLock.h"

namespace store {
namespace {

// "Local\": one lock per session, as profiles belong to the user signed in.
constexpr wchar_t kLockName[] = L"Local\\Quillane-Rename";

}  // namespace

LockOutcome RenameLock::Take(DWORD milliseconds) noexcept {
  if (owned_) return LockOutcome::Acquired;
  // A handle to the mutex, made now or by another instance before
  // (GetLastError() then ERROR_ALREADY_EXISTS, which changes nothing here).
  // NULL with ERROR_INVALID_HANDLE: the name belongs to an event, a semaphore
  // or another object that is not a mutex, so no instance can ever hold the
  // lock and none can be known to be idle. NULL with ERROR_ACCESS_DENIED: a
  // mutex of this name whose security denies us full access, as one made by
  // an elevated instance does to a normal one.
  mutex_.reset(::CreateMutexW(nullptr, FALSE, kLockName));
  if (!mutex_) {
    if (::GetLastError() != ERROR_ACCESS_DENIED) return LockOutcome::Busy;
    // Waiting needs SYNCHRONIZE alone, which such a mutex may still grant;
    // NULL with ERROR_ACCESS_DENIED when not even that is granted.
    mutex_.reset(::OpenMutexW(SYNCHRONIZE, FALSE, kLockName));
    if (!mutex_) return LockOutcome::Busy;
  }
  switch (::WaitForSingleObject(mutex_.get(), milliseconds)) {
    case WAIT_OBJECT_0:  // free, or already this thread's: now ours
      owned_ = true;
      return LockOutcome::Acquired;
    case WAIT_ABANDONED:  // ours; the thread that held it ended without releasing it
      owned_ = true;
      return LockOutcome::Abandoned;
    default:  // WAIT_TIMEOUT: another instance holds it; WAIT_FAILED: it cannot be waited on
      break;
  }
  mutex_.reset();
  return LockOutcome::Busy;
}

void RenameLock::Release() noexcept {
  // Should ReleaseMutex fail (a handle of SYNCHRONIZE alone), the mutex is
  // released abandoned when this process ends, and the next instance settles
  // whatever record there is.
  if (owned_ && mutex_) ::ReleaseMutex(mutex_.get());
  owned_ = false;
  mutex_.reset();
}

}  // namespace store
