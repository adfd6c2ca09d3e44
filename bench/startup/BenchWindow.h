#pragma once
// The window of the start-up programs: the main window's class name (so that
// the same automation finds them all) and outer size, shown as soon as it
// exists; `fill` may add content first.

#include <windows.h>

namespace bench {

inline LRESULT CALLBACK BenchWindowProc(HWND window, UINT message, WPARAM wParam,
                                        LPARAM lParam) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

inline int RunBenchWindow(HINSTANCE instance, const char* caption, int show,
                          bool (*fill)(HINSTANCE, HWND)) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = BenchWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = "TForm1";
  if (::RegisterClassA(&windowClass) == 0) return 1;
  const HWND window = ::CreateWindowExA(0, "TForm1", caption, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                        CW_USEDEFAULT, 341, 196, nullptr, nullptr, instance,
                                        nullptr);
  if (window == nullptr) return 1;
  if (fill != nullptr && !fill(instance, window)) return 1;
  ::ShowWindow(window, show);
  ::UpdateWindow(window);
  MSG message;
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return 0;
}

}  // namespace bench
