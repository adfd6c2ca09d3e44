// Keeps Windows XP able to load the exe. The static libstdc++ of the posix
// toolchain locks mutexes through winpthreads, whose timed waits read the
// clock with GetTickCount64, which XP's kernel32 lacks. Defining the import
// slot here keeps that entry out of the import table; the slot points to a
// stand-in that uses the real function where there is one.

#include <windows.h>

namespace {

ULONGLONG WINAPI TickCount64() {
  using Function = ULONGLONG(WINAPI*)();
  static_assert(sizeof(FARPROC) == sizeof(Function));
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  const FARPROC found = kernel != nullptr ? ::GetProcAddress(kernel, "GetTickCount64") : nullptr;
  if (found != nullptr) {
    Function real = nullptr;
    static_assert(sizeof real == sizeof found);
    __builtin_memcpy(&real, &found, sizeof real);
    return real();
  }
  // XP: wraps after 49.7 days, which only shortens a timed wait.
  return ::GetTickCount();
}

}  // namespace

extern "C" {
// The name the linker gives kernel32's import slot for i686 stdcall.
extern ULONGLONG(WINAPI* const QuillaneTickCount64Slot)() __asm__("__imp__GetTickCount64@0");
ULONGLONG(WINAPI* const QuillaneTickCount64Slot)() = &TickCount64;
}
