#include "win/Session.h"

#include <cstring>

namespace win {

ULONGLONG SessionStart() {
  // NtQuerySystemInformation(SystemTimeOfDayInformation): there since NT 4,
  // looked up as ntdll's calls are; BootTime leads the structure.
  using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto query = ntdll == nullptr ? nullptr
                                      : reinterpret_cast<Query>(reinterpret_cast<void*>(
                                            ::GetProcAddress(ntdll, "NtQuerySystemInformation")));
  if (query == nullptr) return 0;
  constexpr ULONG kSystemTimeOfDayInformation = 3;
  unsigned char info[48] = {};
  ULONG length = 0;
  if (query(kSystemTimeOfDayInformation, info, sizeof info, &length) < 0 || length < 8) return 0;
  ULONGLONG bootTime = 0;
  std::memcpy(&bootTime, info, sizeof bootTime);
  return bootTime;
}

}  // namespace win
