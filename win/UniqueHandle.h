/*
 * Holds one system handle and closes it exactly when the owner dies, is given another handle or is
 * reset. Closing goes through reset, which compares with the kind's "no handle" value first, so an
 * empty or moved-from owner closes nothing. Moving goes through release, which empties the source
 * and leaves a single owner. The closing function and the empty value are template arguments, so
 * an owner stores nothing but the handle.
 */
#pragma once
// One move-only owner per handle kind: each kind is a one-line alias that
// names its closing function.

#include <windows.h>

#include <utility>

namespace win {

template <typename Handle>
constexpr Handle NullHandle() noexcept {
  return Handle{};
}

// `Invalid` gives the value that means "no handle": null for most kinds.
template <typename Handle, auto Close, auto Invalid = NullHandle<Handle>>
class UniqueHandle {
 public:
  UniqueHandle() noexcept = default;
  explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  // Moving an owner onto itself keeps the handle: release empties it first, so reset finds nothing
  // to close and puts the handle back.
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  [[nodiscard]] Handle get() const noexcept { return handle_; }
  [[nodiscard]] explicit operator bool() const noexcept { return handle_ != Invalid(); }
  [[nodiscard]] Handle release() noexcept { return std::exchange(handle_, Invalid()); }
  void reset(Handle handle = Invalid()) noexcept {
    // The new handle is stored before the old one is closed. It must not be the one already held,
    // which would be closed and kept.
    const Handle old = std::exchange(handle_, handle);
    if (old != Invalid()) Close(old);
  }
  // For calls that return a handle through a pointer.
  [[nodiscard]] Handle* put() noexcept {
    // The call overwrites the variable directly, so a handle still in it would never be closed.
    reset();
    return &handle_;
  }

 private:
  Handle handle_ = Invalid();
};

inline void CloseRegKey(HKEY key) noexcept { ::RegCloseKey(key); }
// HGDIOBJ accepts fonts, brushes and pens alike, so one function serves all three aliases.
inline void CloseGdiObject(HGDIOBJ object) noexcept { ::DeleteObject(object); }
inline void CloseWindowHandle(HWND window) noexcept { ::DestroyWindow(window); }
inline void CloseKernelHandle(HANDLE handle) noexcept { ::CloseHandle(handle); }
inline void CloseHook(HHOOK hook) noexcept { ::UnhookWindowsHookEx(hook); }
inline void CloseIcon(HICON icon) noexcept { ::DestroyIcon(icon); }
inline void CloseFind(HANDLE find) noexcept { ::FindClose(find); }
// FindFirstFile's and CreateFile's failure value is not null.
inline HANDLE NoFindHandle() noexcept { return INVALID_HANDLE_VALUE; }
// A function, because INVALID_HANDLE_VALUE is a cast from an integer and cannot itself be a
// template argument.
inline HANDLE NoFileHandle() noexcept { return INVALID_HANDLE_VALUE; }

using UniqueHKey = UniqueHandle<HKEY, CloseRegKey>;
using UniqueHFont = UniqueHandle<HFONT, CloseGdiObject>;
using UniqueHBrush = UniqueHandle<HBRUSH, CloseGdiObject>;
using UniqueHPen = UniqueHandle<HPEN, CloseGdiObject>;
using UniqueHwnd = UniqueHandle<HWND, CloseWindowHandle>;
using UniqueHandleKernel = UniqueHandle<HANDLE, CloseKernelHandle>;
using UniqueHHook = UniqueHandle<HHOOK, CloseHook>;
using UniqueHIcon = UniqueHandle<HICON, CloseIcon>;
using UniqueFindHandle = UniqueHandle<HANDLE, CloseFind, NoFindHandle>;
using UniqueFile = UniqueHandle<HANDLE, CloseKernelHandle, NoFileHandle>;

}  // namespace win
