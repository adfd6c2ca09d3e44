// Start-up timer: starts each program with CreateProcess and waits until it
// shows a top-level window, timing inside Wine so that nothing the shell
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

struct Search {
  DWORD process;
  bool visible;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == search->process && ::IsWindowVisible(window)) {
    search->visible = true;
    return FALSE;
  }
  return TRUE;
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
    Search search{info.dwProcessId, false};
    ::EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&search));
    ::QueryPerformanceCounter(&now);
    if (search.visible) {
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
