// The start-up baseline: one plain window of the main window's size.

#include "bench/startup/BenchWindow.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  return bench::RunBenchWindow(instance, "Baseline", show, nullptr);
}
