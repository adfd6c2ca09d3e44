// The rename lock, against the real kernel objects of a Wine prefix: whose
// it is, left by an owner that ended, held by an object of another kind, and
// a wait for it that ends with its holder's rename.

#include <windows.h>

#include <gtest/gtest.h>

#include "store/rename/RenameLock.h"
#include "tests/store/rename/OtherInstance.h"
#include "win/UniqueHandle.h"

namespace {

using renametest::OtherInstance;

constexpr wchar_t kLockName[] = L"Local\\Quillane-Rename";

// A thread that takes the mutex and ends, holding it or having let it go.
DWORD WINAPI TakeAndEnd(void* release) {
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, kLockName);
  ::WaitForSingleObject(mutex, 0);
  if (release != nullptr) ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
  return 0;
}

void RunThread(LPTHREAD_START_ROUTINE routine, void* argument) {
  const win::UniqueHandleKernel thread(::CreateThread(nullptr, 0, routine, argument, 0, nullptr));
  ASSERT_TRUE(thread);
  ASSERT_EQ(::WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
}

TEST(RenameLock, SaysWhetherItIsOursLeftByAnEndedOwnerOrNot) {
  using store::LockOutcome;
  {
    store::RenameLock lock;
    EXPECT_EQ(lock.Acquire(), LockOutcome::Acquired);
    // The same thread again, as a rename's reloaded list does.
    store::RenameLock again;
    EXPECT_EQ(again.Acquire(), LockOutcome::Acquired);
  }
  {
    const OtherInstance live;
    store::RenameLock lock;
    EXPECT_EQ(lock.Acquire(), LockOutcome::Busy);
  }
  {
    store::RenameLock lock;
    EXPECT_EQ(lock.Acquire(), LockOutcome::Acquired);  // let go by its holder
  }
  {
    // Ended holding it; a handle of ours keeps the mutex in being.
    const win::UniqueHandleKernel keep(::CreateMutexW(nullptr, FALSE, kLockName));
    RunThread(&TakeAndEnd, nullptr);
    store::RenameLock lock;
    EXPECT_EQ(lock.Acquire(), LockOutcome::Abandoned);
    lock.Release();
    EXPECT_EQ(lock.Acquire(), LockOutcome::Acquired);
    lock.Release();
    int release = 1;
    RunThread(&TakeAndEnd, &release);
    EXPECT_EQ(lock.Acquire(), LockOutcome::Acquired);
  }
  {
    // The name held by an object that is not a mutex: never ours.
    const win::UniqueHandleKernel event(::CreateEventW(nullptr, TRUE, FALSE, kLockName));
    ASSERT_TRUE(event);
    store::RenameLock lock;
    EXPECT_EQ(lock.Acquire(), LockOutcome::Busy);
  }
  {
    const win::UniqueHandleKernel semaphore(::CreateSemaphoreW(nullptr, 1, 1, kLockName));
    ASSERT_TRUE(semaphore);
    store::RenameLock lock;
    EXPECT_EQ(lock.Acquire(), LockOutcome::Busy);
  }
  store::RenameLock lock;
  EXPECT_EQ(lock.Acquire(), LockOutcome::Acquired);
}

DWORD WINAPI LetGoLater(void* other) {
  ::Sleep(200);
  static_cast<const OtherInstance*>(other)->LetGo();
  return 0;
}

TEST(RenameLock, AWaitEndsWhenTheHolderLetsGoOrWhenItsTimeIsUp) {
  using store::LockOutcome;
  {
    const OtherInstance live;
    store::RenameLock lock;
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(lock.Wait(200), LockOutcome::Busy);
    EXPECT_GE(::GetTickCount() - start, 150U);  // it did wait
  }
  // Let go while the wait runs: the lock is then ours.
  OtherInstance late;
  EXPECT_TRUE(late.HeldIt());
  const win::UniqueHandleKernel letGo(
      ::CreateThread(nullptr, 0, &LetGoLater, &late, 0, nullptr));
  store::RenameLock lock;
  EXPECT_EQ(lock.Wait(10000), LockOutcome::Acquired);
  ::WaitForSingleObject(letGo.get(), INFINITE);
}

}  // namespace
