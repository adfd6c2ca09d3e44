// Start-up timer: starts each program with CreateProcess and waits until its
// top-level window of class "TForm1" is visible, timing inside Wine so that nothing the shell
// starts around a program is counted.
//
// usage: startup_launch ROUNDS PROGRAM...
// Every program runs once untimed first (file cache, server); then the
// programs take turns ROUNDS times. One line per timed start:
// "<program index> <seconds>".

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "win/UniqueHandle.h"

namespace {

// The started program's main window is visible. All three programs use the
// main window's class name; looking it up by class costs the server far fewer
// requests than walking every top-level window each millisecond.
bool WindowVisible(DWORD process) {
  for (HWND window = nullptr;
       (window = ::FindWindowExA(nullptr, window, "TForm1", nullptr)) != nullptr;) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == process && ::IsWindowVisible(window)) return true;
  }
  return false;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

// Seconds from CreateProcess until the program's window is visible; < 0 when
// it could not be started or ended without showing one within a minute.
double TimeStart(const std::string& program) {
  LARGE_INTEGER frequency{}, start{}, now{};
  ::QueryPerformanceFrequency(&frequency);
  std::string commandLine = "\"" + program + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ::QueryPerformanceCounter(&start);
  if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
    return -1;
  }
  const win::UniqueHandleKernel process(info.hProcess);
  const win::UniqueHandleKernel thread(info.hThread);
  double elapsed = -1;
  for (;;) {
    const bool visible = WindowVisible(info.dwProcessId);
    ::QueryPerformanceCounter(&now);
    if (visible) {
      elapsed = Seconds(start, now, frequency);
      break;
    }
    if (Seconds(start, now, frequency) > 60) break;
    if (::WaitForSingleObject(process.get(), 1) == WAIT_OBJECT_0) break;  // ended
  }
  ::TerminateProcess(process.get(), 0);
  ::WaitForSingleObject(process.get(), 30000);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: startup_launch ROUNDS PROGRAM...\n", stderr);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  for (int p = 2; p < argc; ++p) {
    if (TimeStart(argv[p]) < 0) {
      std::fprintf(stderr, "%s showed no window\n", argv[p]);
      return 1;
    }
  }
  for (int round = 0; round < rounds; ++round) {
    for (int p = 2; p < argc; ++p) {
      const double seconds = TimeStart(argv[p]);
      if (seconds < 0) {
        std::fprintf(stderr, "%s showed no window\n", argv[p]);
        return 1;
      }
      std::printf("%d %.6f\n", p - 2, seconds);
      std::fflush(stdout);
    }
  }
  return 0;
}
