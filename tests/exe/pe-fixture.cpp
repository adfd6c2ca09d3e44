// A program that breaks every rule check_pe.py enforces: a console program
// that imports a DLL outside the allowed list and a Vista-only function.
// The exe tests run the checker on it to show that it catches each of them.

#include <winsock2.h>
#include <windows.h>

extern "C" __declspec(dllimport) ULONGLONG WINAPI GetTickCount64();

int main() { return static_cast<int>(GetTickCount64() % 2) + WSAGetLastError(); }
