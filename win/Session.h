#pragma once
// Which run of the system this is, and a clock no one sets.

#include <windows.h>

namespace win {

// When the system started, as the kernel tells it: a new value after a
// reboot, and under Wine after each start of the prefix's wineserver (which
// loads the registry from disk then). 0 where it cannot be asked.
[[nodiscard]] ULONGLONG SessionStart();

// Milliseconds from a fixed moment, steady whatever the wall clock does
// (GetTickCount: it wraps after 49.7 days, so only differences count).
[[nodiscard]] inline DWORD SteadyMilliseconds() { return ::GetTickCount(); }

}  // namespace win
