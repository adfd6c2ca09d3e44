#include "store/RenameLock.h"

namespace store {
namespace {

// "Local\": one lock per session, as profiles belong to the user signed in.
constexpr wchar_t kLockName[] = L"Local\\Quillane-Rename";

}  // namespace

bool RenameLock::TryAcquire() noexcept {
  if (owned_) return true;
  mutex_.reset(::CreateMutexW(nullptr, FALSE, kLockName));
  if (!mutex_) return true;
  const DWORD waited = ::WaitForSingleObject(mutex_.get(), 0);
  owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  if (!owned_) mutex_.reset();
  return owned_;
}

void RenameLock::Release() noexcept {
  if (owned_ && mutex_) ::ReleaseMutex(mutex_.get());
  owned_ = false;
  mutex_.reset();
}

}  // namespace store
