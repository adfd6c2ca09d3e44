// qlauto: drives quillane.exe from outside, as a user would, for the
// end-to-end tests. One invocation runs one command and prints one JSON
// object on stdout (ASCII only: everything else as \u escapes, so no code
// page can lose a character). Every wait polls its condition; a command that
// times out prints {"error": ...} and exits with 1.
//
//   qlauto [--pid N] <command> [args]   (timeouts in ms)
//   launch <exe> [args]      find-process <image> [timeout]   wait-window [timeout]
//   dump                     select <index> [timeout]          type <text>|--clear ...
//   key <name>               box [timeout]                     no-box [ms]
//   answer <button text|id|enter|escape|close> [timeout]
//   wait-exit [timeout]      kill                              regdump <key>   regload <file>
//   click <control id>       syserror <code>                   wait-shown [timeout] [quiet]
//   stop <delay us|-> <answer> [<answer> ...]
//   powercut <wineserver's Unix pid> <delay us|record+<us>> <answer> [<answer> ...]   (Wine only)
//   ime <text>               acp
//   launch-stop <exe> <delay us|-> [<mutex>]    hold-mutex <name> <ms>

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/FormIds.h"
#include "ui/MessageBoxes.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"
#include "win/Win32Error.h"

namespace {

using win::UniqueHandleKernel;
using win::UniqueHKey;

constexpr DWORD kPollMs = 20;
// For timings: a box's appearance is seen within about a millisecond.
constexpr DWORD kFinePollMs = 1;
constexpr DWORD kDefaultTimeoutMs = 10000;
constexpr UINT kSendTimeoutMs = 5000;
constexpr int kProfListId = app::kIdProfList;
constexpr int kProfNmId = app::kIdProfNm;

// Window classes by the names the tool and the system give them (ASCII).
const std::wstring kFormClass = win::Widen(app::kFormClassName);
const std::wstring kBoxClass = win::Widen(ui::kBoxClassName);

struct Failure {
  std::wstring message;
};

[[noreturn]] void Fail(std::wstring message) { throw Failure{std::move(message)}; }

// --- JSON output ---------------------------------------------------------

std::string Quote(std::wstring_view text) {
  std::string out = "\"";
  for (const wchar_t c : text) {
    const auto u = static_cast<unsigned>(c);
    if (c == L'"') {
      out += "\\\"";
    } else if (c == L'\\') {
      out += "\\\\";
    } else if (u >= 0x20 && u < 0x7F) {
      out += static_cast<char>(u);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    }
  }
  return out + "\"";
}

std::string Num(long long value) { return std::to_string(value); }
std::string Bool(bool value) { return value ? "true" : "false"; }

class Obj {
 public:
  Obj& Add(std::string_view key, const std::string& json) {
    if (!body_.empty()) body_ += ", ";
    body_ += '"';
    body_ += key;
    body_ += "\": ";
    body_ += json;
    return *this;
  }
  [[nodiscard]] std::string Str() const { return "{" + body_ + "}"; }

 private:
  std::string body_;
};

std::string Array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ", ";
    out += items[i];
  }
  return out + "]";
}

std::string Hwnd(HWND window) { return Num(static_cast<long long>(reinterpret_cast<std::uintptr_t>(window))); }

std::string RectJson(const RECT& r) {
  return Obj()
      .Add("left", Num(r.left))
      .Add("top", Num(r.top))
      .Add("width", Num(r.right - r.left))
      .Add("height", Num(r.bottom - r.top))
      .Str();
}

void Print(const std::string& json) {
  const std::string line = json + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// --- small helpers ----------------------------------------------------------

template <typename Condition>
bool WaitFor(DWORD timeoutMs, Condition condition, DWORD pollMs = kPollMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(pollMs);
  }
}

DWORD ParseNumber(const std::wstring& text, const wchar_t* what) {
  wchar_t* end = nullptr;
  const unsigned long value = std::wcstoul(text.c_str(), &end, 0);
  if (text.empty() || *end != L'\0') Fail(std::wstring(L"not a number for ") + what + L": " + text);
  return static_cast<DWORD>(value);
}

std::wstring ClassOf(HWND window) {
  wchar_t buf[256] = {};
  GetClassNameW(window, buf, 256);
  return buf;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs, &result)) {
    if (!IsWindow(window)) Fail(L"the window " + std::to_wstring(reinterpret_cast<std::uintptr_t>(window)) + L" is gone");
    Fail(L"the tool did not answer a message within 5 s");
  }
  return static_cast<LRESULT>(result);
}

// Text through WM_GETTEXT, so that controls answer with their live contents
// (GetWindowText of a foreign window reads only the cached title).
std::wstring TextOf(HWND window) {
  const auto length = static_cast<std::size_t>(Send(window, WM_GETTEXTLENGTH));
  std::vector<wchar_t> buf(length + 2);
  const auto copied = Send(window, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
  return std::wstring(buf.data(), static_cast<std::size_t>(copied));
}

// Sent messages are handled only between posted ones, so a few round trips
// let the tool work through what was posted before them.
void Settle(HWND window, int rounds = 6) {
  for (int i = 0; i < rounds; ++i) Send(window, WM_NULL);
}

DWORD ProcessOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

DWORD ThreadOf(HWND window) { return GetWindowThreadProcessId(window, nullptr); }

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

// Both lists come in z-order, topmost first.
std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> windows;
  EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::optional<HWND> FindTopLevel(const std::wstring& className, std::optional<DWORD> pid, bool visibleOnly) {
  for (HWND window : TopLevelWindows()) {
    if (ClassOf(window) != className) continue;
    if (pid && ProcessOf(window) != *pid) continue;
    if (visibleOnly && !IsWindowVisible(window)) continue;
    return window;
  }
  return std::nullopt;
}

HWND FindControl(HWND parent, int id) {
  for (HWND child : Descendants(parent))
    if (GetDlgCtrlID(child) == id) return child;
  Fail(L"control " + std::to_wstring(id) + L" not found");
}

struct Args {
  std::optional<DWORD> pid;
  std::wstring command;
  std::vector<std::wstring> rest;

  [[nodiscard]] DWORD Timeout(std::size_t index, DWORD fallback = kDefaultTimeoutMs) const {
    return index < rest.size() ? ParseNumber(rest[index], L"timeout") : fallback;
  }
  [[nodiscard]] const std::wstring& At(std::size_t index, const wchar_t* what) const {
    if (index >= rest.size()) Fail(std::wstring(L"missing argument: ") + what);
    return rest[index];
  }
};

HWND MainWindow(const Args& args) {
  const auto window = FindTopLevel(kFormClass, args.pid, false);
  if (!window) Fail(L"no " + kFormClass + L" window");
  return *window;
}

std::optional<HWND> FindBox(std::optional<DWORD> pid) { return FindTopLevel(kBoxClass, pid, true); }

std::optional<HWND> FocusOf(DWORD thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(thread, &info) || info.hwndFocus == nullptr) return std::nullopt;
  return info.hwndFocus;
}

// SetFocus works only on windows of the caller's input queue; attaching to
// the tool's thread for the call makes it ours for a moment.
void FocusControl(HWND control) {
  const DWORD thread = ThreadOf(control);
  if (FocusOf(thread) == control) return;
  const DWORD self = GetCurrentThreadId();
  AttachThreadInput(self, thread, TRUE);
  SetFocus(control);
  AttachThreadInput(self, thread, FALSE);
  if (!WaitFor(2000, [&] { return FocusOf(thread) == control; })) Fail(L"could not focus the control");
}

struct Key {
  const wchar_t* name;
  UINT vk;
};
constexpr Key kKeys[] = {
    {L"enter", VK_RETURN}, {L"escape", VK_ESCAPE}, {L"tab", VK_TAB},     {L"down", VK_DOWN},
    {L"up", VK_UP},        {L"home", VK_HOME},     {L"end", VK_END},     {L"left", VK_LEFT},
    {L"right", VK_RIGHT},  {L"space", VK_SPACE},   {L"back", VK_BACK},   {L"delete", VK_DELETE},
    {L"f4", VK_F4},        {L"pgdn", VK_NEXT},     {L"pgup", VK_PRIOR},
};

UINT VirtualKey(const std::wstring& name) {
  for (const Key& key : kKeys)
    if (_wcsicmp(key.name, name.c_str()) == 0) return key.vk;
  Fail(L"unknown key: " + name);
}

void PostKey(HWND window, UINT vk) {
  const auto scan = static_cast<LPARAM>(MapVirtualKeyW(vk, 0)) << 16;
  PostMessageW(window, WM_KEYDOWN, vk, 1 | scan);
  PostMessageW(window, WM_KEYUP, vk, static_cast<LPARAM>(1 | scan | (1L << 30) | static_cast<long>(1UL << 31)));
}

// --- commands -------------------------------------------------------------

std::string CmdLaunch(const Args& args) {
  std::wstring commandLine;
  for (const auto& part : args.rest) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += L'"' + part + L'"';
  }
  if (commandLine.empty()) Fail(L"launch needs a program");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    Fail(L"CreateProcess failed: " + std::to_wstring(GetLastError()));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return Obj().Add("pid", Num(info.dwProcessId)).Str();
}

std::string CmdFindProcess(const Args& args) {
  const std::wstring& image = args.At(0, L"image name");
  DWORD found = 0;
  const bool ok = WaitFor(args.Timeout(1), [&] {
    const UniqueHandleKernel snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
      if (_wcsicmp(entry.szExeFile, image.c_str()) == 0) {
        found = entry.th32ProcessID;
        return true;
      }
    }
    return false;
  });
  if (!ok) Fail(L"no process " + image);
  return Obj().Add("pid", Num(found)).Str();
}

std::string CmdWaitWindow(const Args& args) {
  std::optional<HWND> window;
  if (!WaitFor(args.Timeout(0), [&] { return (window = FindTopLevel(kFormClass, args.pid, true)).has_value(); }))
    Fail(L"no visible " + kFormClass + L" window");
  return Obj().Add("hwnd", Hwnd(*window)).Add("pid", Num(ProcessOf(*window))).Str();
}

std::string ControlJson(HWND main, HWND control) {
  const std::wstring cls = ClassOf(control);
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(HWND_DESKTOP, main, reinterpret_cast<POINT*>(&rect), 2);
  const auto style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  Obj obj;
  obj.Add("id", Num(GetDlgCtrlID(control)))
      .Add("class", Quote(cls))
      .Add("text", Quote(TextOf(control)))
      .Add("rect", RectJson(rect))
      .Add("parent_id", Num(GetParent(control) == main ? 0 : GetDlgCtrlID(GetParent(control))))
      .Add("style", Num(style))
      .Add("exstyle", Num(static_cast<DWORD>(GetWindowLongW(control, GWL_EXSTYLE))))
      .Add("enabled", Bool(IsWindowEnabled(control) != FALSE))
      .Add("visible", Bool(IsWindowVisible(control) != FALSE));
  if (_wcsicmp(cls.c_str(), L"ComboBox") == 0) {
    const auto count = Send(control, CB_GETCOUNT);
    std::vector<std::string> items;
    for (LRESULT i = 0; i < count; ++i) {
      const auto length = Send(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(i));
      std::vector<wchar_t> buf(static_cast<std::size_t>(length > 0 ? length : 0) + 2);
      const auto copied = Send(control, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
      items.push_back(Quote(std::wstring(buf.data(), static_cast<std::size_t>(copied > 0 ? copied : 0))));
    }
    // CB_GETCURSEL answers CB_ERR (-1) when nothing is selected.
    obj.Add("items", Array(items)).Add("count", Num(count)).Add("selection", Num(Send(control, CB_GETCURSEL)));
    obj.Add("dropped", Bool(Send(control, CB_GETDROPPEDSTATE) != FALSE));
  } else if (_wcsicmp(cls.c_str(), L"Edit") == 0) {
    obj.Add("limit", Num(Send(control, EM_GETLIMITTEXT)));
  }
  return obj.Str();
}

// Where the client area starts on the screen, to crop screenshots by.
std::string ClientOrigin(HWND main) {
  POINT origin{0, 0};
  ClientToScreen(main, &origin);
  return Obj().Add("left", Num(origin.x)).Add("top", Num(origin.y)).Str();
}

std::string CmdDump(const Args& args) {
  const HWND main = MainWindow(args);
  RECT outer{};
  RECT client{};
  GetWindowRect(main, &outer);
  GetClientRect(main, &client);
  std::vector<std::string> controls;
  for (HWND child : Descendants(main)) controls.push_back(ControlJson(main, child));
  const auto focus = FocusOf(ThreadOf(main));
  return Obj()
      .Add("hwnd", Hwnd(main))
      .Add("pid", Num(ProcessOf(main)))
      .Add("caption", Quote(TextOf(main)))
      .Add("rect", RectJson(outer))
      .Add("client", RectJson(client))
      .Add("client_origin", ClientOrigin(main))
      .Add("style", Num(static_cast<DWORD>(GetWindowLongW(main, GWL_STYLE))))
      .Add("enabled", Bool(IsWindowEnabled(main) != FALSE))
      .Add("visible", Bool(IsWindowVisible(main) != FALSE))
      .Add("focus_id", focus ? Num(*focus == main ? 0 : GetDlgCtrlID(*focus)) : "null")
      .Add("focus_class", focus ? Quote(ClassOf(*focus)) : "null")
      .Add("controls", Array(controls))
      .Str();
}

// Keys, as a user would press them, so that the list sends CBN_SELCHANGE.
std::string CmdSelect(const Args& args) {
  const HWND main = MainWindow(args);
  const HWND list = FindControl(main, kProfListId);
  const auto target = static_cast<LRESULT>(ParseNumber(args.At(0, L"index"), L"index"));
  const auto count = Send(list, CB_GETCOUNT);
  if (target < 0 || target >= count) Fail(L"index out of range");
  FocusControl(list);
  const auto current = Send(list, CB_GETCURSEL);
  int posted = 0;
  if (current < 0 && target == count - 1) {
    // With nothing selected, Wine's list takes End to the first entry.
    PostKey(list, VK_HOME);
    PostKey(list, VK_END);
    posted = 2;
  } else if (current < 0) {
    PostKey(list, VK_HOME);
    for (LRESULT i = 0; i < target; ++i) PostKey(list, VK_DOWN);
    posted = static_cast<int>(target) + 1;
  } else {
    const UINT vk = target > current ? VK_DOWN : VK_UP;
    for (LRESULT i = current; i != target; i += (target > current ? 1 : -1)) PostKey(list, vk);
    posted = static_cast<int>(target > current ? target - current : current - target);
  }
  if (!WaitFor(args.Timeout(1), [&] { return Send(list, CB_GETCURSEL) == target; }))
    Fail(L"selection did not reach the index");
  Settle(list, 2 * posted + 2);
  return Obj().Add("selection", Num(target)).Add("text", Quote(TextOf(FindControl(main, kProfNmId)))).Str();
}

// Typing replaces the selection; characters beyond the limit are dropped,
// as the edit control does for a user.
std::string CmdType(const Args& args) {
  const HWND main = MainWindow(args);
  const HWND edit = FindControl(main, kProfNmId);
  std::wstring keys;
  for (const auto& part : args.rest) {
    if (part == L"--clear")
      keys += L'\b';
    else
      keys += part;
  }
  FocusControl(edit);
  Send(edit, EM_SETSEL, 0, -1);
  const auto limit = static_cast<std::size_t>(Send(edit, EM_GETLIMITTEXT));
  std::wstring expected;
  for (const wchar_t c : keys) {
    if (c == L'\b') {
      if (!expected.empty()) expected.pop_back();
    } else if (expected.size() < limit) {
      expected += c;
    }
    PostMessageW(edit, WM_CHAR, static_cast<WPARAM>(c), 1);
  }
  std::wstring text;
  if (!WaitFor(kDefaultTimeoutMs, [&] { return (text = TextOf(edit)) == expected; }))
    Fail(L"the name box shows \"" + text + L"\", expected \"" + expected + L"\"");
  Settle(edit);
  return Obj().Add("text", Quote(text)).Str();
}

// The name box typed into as an input method does it: one WM_IME_CHAR per
// UTF-16 unit, which the edit box (or DefWindowProc) turns into characters.
std::string CmdIme(const Args& args) {
  const HWND main = MainWindow(args);
  const HWND edit = FindControl(main, kProfNmId);
  const std::wstring& text = args.At(0, L"text");
  FocusControl(edit);
  Send(edit, EM_SETSEL, 0, -1);
  for (const wchar_t c : text) PostMessageW(edit, WM_IME_CHAR, static_cast<WPARAM>(c), 1);
  std::wstring shown;
  if (!WaitFor(kDefaultTimeoutMs, [&] { return (shown = TextOf(edit)) == text; }))
    Fail(L"the name box shows \"" + shown + L"\", expected \"" + text + L"\"");
  Settle(edit);
  return Obj().Add("text", Quote(shown)).Str();
}

// The code pages that this prefix's locale gives, and whether this 32-bit
// program runs under WoW64 (a 64-bit prefix).
std::string CmdAcp(const Args&) {
  BOOL wow64 = FALSE;
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  // Exported only from XP SP2 on.
  if (const auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void (*)()>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")))) {
    isWow64(GetCurrentProcess(), &wow64);
  }
  return Obj()
      .Add("acp", Num(GetACP()))
      .Add("oemcp", Num(GetOEMCP()))
      .Add("wow64", Bool(wow64 != FALSE))
      .Str();
}

std::string CmdKey(const Args& args) {
  const HWND main = MainWindow(args);
  const UINT vk = VirtualKey(args.At(0, L"key name"));
  const auto focus = FocusOf(ThreadOf(main));
  if (focus && !IsWindow(*focus)) Fail(L"the focused window is gone");
  const HWND target = focus ? *focus : main;
  PostKey(target, vk);
  Settle(target);
  return Obj().Add("sent_to", Num(target == main ? 0 : GetDlgCtrlID(target))).Str();
}

// BM_CLICK is posted, so the tool runs the click (and any box it opens) in
// its own loop while this program returns.
std::string CmdClick(const Args& args) {
  const HWND main = MainWindow(args);
  const HWND control = FindControl(main, static_cast<int>(ParseNumber(args.At(0, L"control id"), L"control id")));
  if (!IsWindowEnabled(control)) Fail(L"the control is disabled");
  PostMessageW(control, BM_CLICK, 0, 0);
  Settle(main);
  return Obj().Add("clicked", Num(GetDlgCtrlID(control))).Str();
}

// The system's text for an error code exactly as the tool asks for it, so
// that tests compare with this machine's texts instead of copied strings.
std::string CmdSysError(const Args& args) {
  const DWORD code = ParseNumber(args.At(0, L"error code"), L"error code");
  return Obj().Add("code", Num(code)).Add("text", Quote(win::SystemErrorTextW(code))).Str();
}

std::string BoxJson(HWND box) {
  std::vector<std::string> buttons;
  std::wstring text;
  // Which icon is not visible from outside: icon handles are per process.
  bool icon = false;
  const auto focus = FocusOf(ThreadOf(box));
  for (HWND child : Descendants(box)) {
    if (!IsWindowVisible(child)) continue;
    const std::wstring cls = ClassOf(child);
    const int id = GetDlgCtrlID(child);
    const auto style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
    if (_wcsicmp(cls.c_str(), L"Button") == 0) {
      buttons.push_back(Obj()
                            .Add("id", Num(id))
                            .Add("text", Quote(TextOf(child)))
                            .Add("default", Bool((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON))
                            .Add("focused", Bool(focus == child))
                            .Str());
    } else if (_wcsicmp(cls.c_str(), L"Static") == 0) {
      if (id == ui::kBoxTextId) text = TextOf(child);
      if ((style & SS_TYPEMASK) == SS_ICON) icon = true;
    }
  }
  return Obj()
      .Add("hwnd", Hwnd(box))
      .Add("caption", Quote(TextOf(box)))
      .Add("text", Quote(text))
      .Add("buttons", Array(buttons))
      .Add("icon", Bool(icon))
      .Str();
}

HWND WaitBox(const Args& args, DWORD timeout, DWORD pollMs = kPollMs) {
  std::optional<HWND> box;
  if (!WaitFor(timeout, [&] { return (box = FindBox(args.pid)).has_value(); }, pollMs))
    Fail(L"no message box appeared");
  return *box;
}

std::string CmdBox(const Args& args) { return BoxJson(WaitBox(args, args.Timeout(0))); }

std::string CmdNoBox(const Args& args) {
  const DWORD window = args.Timeout(0, 500);
  if (const auto main = FindTopLevel(kFormClass, args.pid, false)) Settle(*main);
  std::optional<HWND> box;
  WaitFor(window, [&] { return (box = FindBox(args.pid)).has_value(); });
  if (box) Fail(L"a message box appeared: " + TextOf(*box));
  return Obj().Add("box", "null").Str();
}

std::wstring WithoutAmpersands(const std::wstring& text) {
  std::wstring out;
  for (const wchar_t c : text)
    if (c != L'&') out += c;
  return out;
}

// Presses a box's button (by text or id), Enter, Escape or its close box;
// returns the box as it was shown. The press is the last thing it does.
std::string PostAnswer(HWND box, const std::wstring& how) {
  // Input sent before the box runs its own loop can be lost: wait until it
  // answers messages, i.e. until it is idle.
  if (const UniqueHandleKernel process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, ProcessOf(box)));
      process)
    WaitForInputIdle(process.get(), 2000);
  Settle(box);
  const std::string shown = BoxJson(box);
  if (how == L"enter" || how == L"escape") {
    const auto focus = FocusOf(ThreadOf(box));
    PostKey(focus ? *focus : box, how == L"enter" ? VK_RETURN : VK_ESCAPE);
  } else if (how == L"close") {
    PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else {
    std::optional<HWND> button;
    for (HWND child : Descendants(box)) {
      if (_wcsicmp(ClassOf(child).c_str(), L"Button") != 0 || !IsWindowVisible(child)) continue;
      const std::wstring label = TextOf(child);
      const bool byId = iswdigit(how[0]) && static_cast<DWORD>(GetDlgCtrlID(child)) == ParseNumber(how, L"button id");
      if (byId || _wcsicmp(label.c_str(), how.c_str()) == 0 ||
          _wcsicmp(WithoutAmpersands(label).c_str(), WithoutAmpersands(how).c_str()) == 0)
        button = child;
    }
    if (!button) Fail(L"no button " + how);
    PostMessageW(*button, BM_CLICK, 0, 0);
  }
  return shown;
}

bool BoxClosed(HWND box) { return !IsWindow(box) || !IsWindowVisible(box); }

std::string CmdAnswer(const Args& args) {
  const HWND box = WaitBox(args, args.Timeout(1));
  const std::string shown = PostAnswer(box, args.At(0, L"answer"));
  if (!WaitFor(args.Timeout(1), [&] { return BoxClosed(box); })) Fail(L"the box is still open");
  return Obj().Add("answered", shown).Str();
}

std::string CmdWaitExit(const Args& args) {
  if (!args.pid) Fail(L"wait-exit needs --pid");
  const UniqueHandleKernel process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, *args.pid));
  if (!process) return Obj().Add("exited", "true").Add("code", "null").Str();
  if (WaitForSingleObject(process.get(), args.Timeout(0)) != WAIT_OBJECT_0) Fail(L"the process is still running");
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return Obj().Add("exited", "true").Add("code", Num(code)).Str();
}

std::string CmdKill(const Args& args) {
  if (!args.pid) Fail(L"kill needs --pid");
  const UniqueHandleKernel process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, *args.pid));
  if (!process) return Obj().Add("killed", "false").Str();
  TerminateProcess(process.get(), 9);
  WaitForSingleObject(process.get(), 5000);
  return Obj().Add("killed", "true").Str();
}

// Start-up as the user first sees it: the main window, or a box before it;
// once the window is there, a box that follows within <quiet> ms counts too.
std::string CmdWaitShown(const Args& args) {
  std::optional<HWND> box;
  std::optional<HWND> window;
  if (!WaitFor(args.Timeout(0), [&] {
        box = FindBox(args.pid);
        if (!box) window = FindTopLevel(kFormClass, args.pid, true);
        return box || window;
      }))
    Fail(L"neither the window nor a message box appeared");
  if (!box) WaitFor(args.Timeout(1, 0), [&] { return (box = FindBox(args.pid)).has_value(); });
  return Obj().Add("box", box ? BoxJson(*box) : "null").Add("window", window ? Hwnd(*window) : "null").Str();
}

// --- stops at a chosen instant ---------------------------------------------

// Microseconds of the performance counter, which is what the delays of a
// stop are timed with.
class Clock {
 public:
  Clock() { QueryPerformanceFrequency(&frequency_); }
  [[nodiscard]] long long Now() const {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // Split, so that a long uptime cannot overflow the product.
    const long long ticks = now.QuadPart;
    const long long perSecond = frequency_.QuadPart;
    return ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
  }
  // Sleeps most of the way, then yields until the instant: Sleep alone
  // overshoots by up to a scheduler tick.
  void WaitUntil(long long instant) const {
    for (long long left = instant - Now(); left > 0; left = instant - Now()) {
      if (left > 2000)
        Sleep(static_cast<DWORD>((left - 1500) / 1000));
      else
        Sleep(0);
    }
  }

 private:
  LARGE_INTEGER frequency_{};
};

// The boxes a stop answers, each as soon as it can take input: rest[first]
// onwards, one answer for each box in turn.
struct Answered {
  std::vector<std::string> boxes;
  std::optional<HWND> last;
  long long pressed = 0;  // the last press, on the stop's clock
};

Answered AnswerInTurn(const Args& args, std::size_t first, const Clock& clock) {
  if (args.rest.size() <= first) Fail(L"missing argument: answer");
  Answered answered;
  for (std::size_t i = first; i < args.rest.size(); ++i) {
    const std::optional<HWND> previous = answered.last;
    if (previous && !WaitFor(kDefaultTimeoutMs, [&] { return BoxClosed(*previous); }, kFinePollMs))
      Fail(L"the box is still open");
    const HWND box = WaitBox(args, 3 * kDefaultTimeoutMs, kFinePollMs);
    const long long shown = clock.Now();
    const std::string json = PostAnswer(box, args.rest[i]);
    const long long now = clock.Now();
    answered.boxes.push_back(Obj()
                                 .Add("answered", json)
                                 .Add("shown_us", previous ? Num(shown - answered.pressed) : "null")
                                 .Add("pressed_us", previous ? Num(now - answered.pressed) : "0")
                                 .Str());
    answered.pressed = now;
    answered.last = box;
  }
  return answered;
}

// Answers the boxes in turn, then ends the tool as Task Manager would
// (TerminateProcess) <delay> microseconds after the last press. Press and
// stop are timed in this one process, so no process start lies between them.
// With "-" for the delay nothing is ended: it waits until the tool is idle
// again after the last press and says how long that took. Each box reports
// when it appeared after the press before.
std::string CmdStop(const Args& args) {
  if (!args.pid) Fail(L"stop needs --pid");
  const std::wstring& delayText = args.At(0, L"delay");
  const bool stops = delayText != L"-";
  const DWORD delay = stops ? ParseNumber(delayText, L"delay") : 0;
  // Opened before the first press, so that the stop needs no further call.
  const UniqueHandleKernel process(
      OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, *args.pid));
  if (!process) Fail(L"cannot open the process: " + std::to_wstring(GetLastError()));
  const Clock clock;
  const Answered answered = AnswerInTurn(args, 1, clock);
  Obj result;
  result.Add("boxes", Array(answered.boxes));
  if (stops) {
    clock.WaitUntil(answered.pressed + delay);
    const long long at = clock.Now();
    if (!TerminateProcess(process.get(), 9)) Fail(L"TerminateProcess failed: " + std::to_wstring(GetLastError()));
    if (WaitForSingleObject(process.get(), 5000) != WAIT_OBJECT_0) Fail(L"the tool still runs after the stop");
    return result.Add("stopped_us", Num(at - answered.pressed)).Str();
  }
  // Idle: the box is gone and the main window answers a message, which it
  // does only once the handler that showed the box has returned.
  if (!WaitFor(kDefaultTimeoutMs, [&] { return BoxClosed(*answered.last); }, kFinePollMs))
    Fail(L"the box is still open");
  Send(MainWindow(args), WM_NULL);
  return result.Add("idle_us", Num(clock.Now() - answered.pressed)).Str();
}

// A Linux system call with two arguments. Under Wine a Windows program is a
// Linux process, and "int 0x80" enters the Linux kernel of a 32-bit one
// directly, past Wine and its server.
long LinuxCall(long number, long first, long second) {
  long result = 0;
  asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(first), "c"(second) : "memory");
  return result;
}

constexpr long kLinuxKill = 37;        // kill(pid, signal), i386
constexpr long kLinuxExitGroup = 252;  // exit_group(status), i386
constexpr long kSigKill = 9;

// Answers the boxes in turn, then cuts the power of the prefix <delay>
// microseconds after the last press (or after the rename's record is first
// seen): SIGKILL of its wineserver, whose Unix process id is <server pid>.
// The registry falls back to the server's last save; the files stay as they
// are; every Windows process of the prefix loses its server. The answer is
// printed right after the cut, through a file Wine knew before it, and this
// process then ends at once through the kernel. Wine only, and only for a
// 32-bit qlauto.
std::string CmdPowerCut(const Args& args) {
  if (!args.pid) Fail(L"powercut needs --pid");
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr)
    Fail(L"powercut runs under Wine only");
  const long server = static_cast<long>(ParseNumber(args.At(0, L"server pid"), L"server pid"));
  // "record+<us>": counted from the first sight of the tool's record of the
  // rename, not from the press. Before the record comes the first fsync of
  // the rename, which on a loaded machine takes anything from milliseconds
  // to a second; counted from after it, the steps come at one pace.
  const std::wstring& delayText = args.At(1, L"delay");
  constexpr std::wstring_view kAfterRecord = L"record+";
  const bool afterRecord = delayText.rfind(kAfterRecord, 0) == 0;
  const DWORD delay =
      ParseNumber(afterRecord ? delayText.substr(kAfterRecord.size()) : delayText, L"delay");
  const Clock clock;
  // Wine asks its server for a handle's file the first time it is written
  // to: asked now, so that the write after the cut needs no server. The
  // server may be busy for long (it makes the fsyncs of a flush), and a
  // write that waited for it would put the cut off until then.
  DWORD none = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "", 0, &none, nullptr);
  const Answered answered = AnswerInTurn(args, 2, clock);
  long long from = answered.pressed;
  if (afterRecord) {
    for (;;) {
      HKEY record = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quillane\\Rename", 0, KEY_QUERY_VALUE,
                        &record) == ERROR_SUCCESS) {
        RegCloseKey(record);
        break;
      }
      if (clock.Now() - answered.pressed > 1000LL * 3 * kDefaultTimeoutMs)
        Fail(L"the rename wrote no record");
      Sleep(1);
    }
    from = clock.Now();
  }
  clock.WaitUntil(from + delay);
  const long long at = clock.Now();
  const long rc = LinuxCall(kLinuxKill, server, kSigKill);
  Print(Obj()
            .Add("boxes", Array(answered.boxes))
            .Add("record_us", afterRecord ? Num(from - answered.pressed) : "null")
            .Add("cut_us", Num(at - from))
            .Str());
  if (rc != 0) Fail(L"kill of the wineserver failed: errno " + std::to_wstring(-rc));
  LinuxCall(kLinuxExitGroup, 0, 0);
  Fail(L"still running after exit_group");
}

bool MutexExists(const std::wstring& name) {
  // Opened for nothing but its existence: a handle that could wait on it
  // must never take it from the tool.
  const UniqueHandleKernel mutex(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
  return static_cast<bool>(mutex);
}

// Starts <exe> and ends it as Task Manager would <delay> microseconds later:
// counted from the launch, or, with a mutex name, from the instant that
// mutex is first seen (the tool takes it before it changes anything),
// so that the time the system takes to start a process is not part of it.
// Should a box or the window show before the mutex, the program is ended
// then ("shown_first"). With "-" nothing is ended: it waits for the
// program's first box or window and says when the mutex appeared and went,
// all from the launch.
std::string CmdLaunchStop(const Args& args) {
  const std::wstring& exe = args.At(0, L"program");
  const std::wstring& delayText = args.At(1, L"delay");
  const bool stops = delayText != L"-";
  const DWORD delay = stops ? ParseNumber(delayText, L"delay") : 0;
  const std::wstring mutex = args.rest.size() > 2 ? args.rest[2] : L"";
  std::wstring commandLine = L'"' + exe + L'"';
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const Clock clock;
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    Fail(L"CreateProcess failed: " + std::to_wstring(GetLastError()));
  const long long launched = clock.Now();
  CloseHandle(info.hThread);
  const UniqueHandleKernel process(info.hProcess);
  const DWORD pid = info.dwProcessId;
  // Looked for about every millisecond: often enough to time a stop within
  // a span of tens of milliseconds, seldom enough not to slow the tool.
  std::optional<long long> seen, gone;
  std::optional<HWND> box, window;
  for (;;) {
    const long long now = clock.Now();
    if (!mutex.empty()) {
      const bool exists = MutexExists(mutex);
      if (exists && !seen) seen = now;
      if (!exists && seen && !gone) gone = now;
    }
    if (stops && (mutex.empty() || seen)) break;
    box = FindBox(pid);
    if (!box) window = FindTopLevel(kFormClass, pid, true);
    // A stop without its mutex then comes at once: the start had nothing to
    // change, and the answer says so.
    if (box || window) break;
    if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) Fail(L"the program ended by itself");
    if (now - launched > 1000LL * 3 * kDefaultTimeoutMs) Fail(L"neither the mutex nor a box nor the window appeared");
    Sleep(1);
  }
  const auto since = [&](const std::optional<long long>& instant) {
    return instant ? Num(*instant - launched) : std::string("null");
  };
  Obj result;
  result.Add("pid", Num(pid)).Add("mutex_us", since(seen));
  if (!stops) {
    return result.Add("released_us", since(gone))
        .Add("shown_us", Num(clock.Now() - launched))
        .Add("box", box ? BoxJson(*box) : "null")
        .Str();
  }
  const long long from = seen ? *seen : launched;
  if (seen || mutex.empty()) clock.WaitUntil(from + delay);
  const long long at = clock.Now();
  const bool running = WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
  if (running && !TerminateProcess(process.get(), 9))
    Fail(L"TerminateProcess failed: " + std::to_wstring(GetLastError()));
  if (WaitForSingleObject(process.get(), 5000) != WAIT_OBJECT_0) Fail(L"the program still runs after the stop");
  return result.Add("stopped_us", Num(at - from))
      .Add("shown_first", Bool(box || window))
      .Add("ran_until_stop", Bool(running))
      .Str();
}

struct KeyPath {
  HKEY root;
  std::wstring sub;
};
KeyPath ParseKeyPath(const std::wstring& path);

// Holds the named mutex, as an instance of the tool does while it renames,
// for <ms> or until this process is ended. It says so on a line of its own
// as soon as it holds it, with its pid, so that a test can go on meanwhile
// and end it by that pid. A kind after the time holds the name otherwise:
// "event", an event of that name (no mutex can then be made under it);
// "handle", a handle to the mutex without taking it, which keeps the mutex
// in being, abandoned, once its owner is ended. Registry key paths after
// that are deleted at the end of the time, before the mutex is released: the
// last step of a rename and its record's removal.
std::string CmdHoldMutex(const Args& args) {
  const std::wstring& name = args.At(0, L"mutex name");
  const DWORD ms = ParseNumber(args.At(1, L"ms"), L"ms");
  const std::wstring kind = args.rest.size() > 2 ? args.rest[2] : L"mutex";
  UniqueHandleKernel object;
  if (kind == L"event") {
    object.reset(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    if (!object) Fail(L"CreateEvent failed: " + std::to_wstring(GetLastError()));
  } else {
    object.reset(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!object) Fail(L"CreateMutex failed: " + std::to_wstring(GetLastError()));
    if (kind == L"mutex") {
      const DWORD got = WaitForSingleObject(object.get(), 0);
      if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) Fail(L"the mutex is held by another process");
    } else if (kind != L"handle") {
      Fail(L"unknown kind: " + kind);
    }
  }
  Print(Obj().Add("held", Quote(name)).Add("pid", Num(GetCurrentProcessId())).Str());
  Sleep(ms);
  for (std::size_t i = 3; i < args.rest.size(); ++i) {
    const KeyPath key = ParseKeyPath(args.rest[i]);
    const DWORD rc = SHDeleteKeyW(key.root, key.sub.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) Fail(L"SHDeleteKey failed: " + std::to_wstring(rc));
  }
  if (kind == L"mutex") ReleaseMutex(object.get());
  return Obj().Add("released", Quote(name)).Str();
}

// --- registry --------------------------------------------------------------

KeyPath ParseKeyPath(const std::wstring& path) {
  const auto slash = path.find(L'\\');
  const std::wstring root = path.substr(0, slash);
  std::wstring sub = slash == std::wstring::npos ? L"" : path.substr(slash + 1);
  while (!sub.empty() && sub.back() == L'\\') sub.pop_back();
  if (_wcsicmp(root.c_str(), L"HKCU") == 0 || _wcsicmp(root.c_str(), L"HKEY_CURRENT_USER") == 0)
    return {HKEY_CURRENT_USER, sub};
  if (_wcsicmp(root.c_str(), L"HKLM") == 0 || _wcsicmp(root.c_str(), L"HKEY_LOCAL_MACHINE") == 0)
    return {HKEY_LOCAL_MACHINE, sub};
  Fail(L"unknown root key: " + root);
}

std::string Hex(const BYTE* data, DWORD size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (DWORD i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return '"' + out + '"';
}

std::string KeyJson(HKEY key, const std::wstring& name) {
  DWORD subkeys = 0, maxSubkey = 0, values = 0, maxValueName = 0, maxData = 0;
  if (const LONG rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &maxSubkey, nullptr, &values,
                                       &maxValueName, &maxData, nullptr, nullptr);
      rc != ERROR_SUCCESS)
    Fail(L"RegQueryInfoKey failed: " + std::to_wstring(rc));
  std::vector<std::string> valueList;
  for (DWORD i = 0;; ++i) {
    std::vector<wchar_t> valueName(maxValueName + 2);
    std::vector<BYTE> data(maxData + 2);
    DWORD nameLength = static_cast<DWORD>(valueName.size());
    DWORD dataSize = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LONG rc = RegEnumValueW(key, i, valueName.data(), &nameLength, nullptr, &type, data.data(), &dataSize);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) Fail(L"RegEnumValue failed: " + std::to_wstring(rc));
    valueList.push_back(Obj()
                            .Add("name", Quote(std::wstring(valueName.data(), nameLength)))
                            .Add("type", Num(type))
                            .Add("data", Hex(data.data(), dataSize))
                            .Str());
  }
  std::vector<std::string> subkeyList;
  for (DWORD i = 0;; ++i) {
    std::vector<wchar_t> subName(maxSubkey + 2);
    DWORD length = static_cast<DWORD>(subName.size());
    const LONG rc = RegEnumKeyExW(key, i, subName.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) Fail(L"RegEnumKeyEx failed: " + std::to_wstring(rc));
    const std::wstring child(subName.data(), length);
    UniqueHKey sub;
    if (const LONG open = RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, sub.put()); open != ERROR_SUCCESS)
      Fail(L"RegOpenKeyEx failed: " + std::to_wstring(open));
    subkeyList.push_back(KeyJson(sub.get(), child));
  }
  (void)subkeys;
  (void)values;
  return Obj()
      .Add("name", Quote(name))
      .Add("values", Array(valueList))
      .Add("subkeys", Array(subkeyList))
      .Str();
}

std::string CmdRegDump(const Args& args) {
  const KeyPath path = ParseKeyPath(args.At(0, L"key path"));
  UniqueHKey key;
  if (RegOpenKeyExW(path.root, path.sub.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    return Obj().Add("exists", "false").Str();
  const auto leaf = path.sub.rfind(L'\\');
  return Obj()
      .Add("exists", "true")
      .Add("key", KeyJson(key.get(), leaf == std::wstring::npos ? path.sub : path.sub.substr(leaf + 1)))
      .Str();
}

std::vector<BYTE> FromHex(const std::string& hex) {
  std::vector<BYTE> out;
  if (hex == "-") return out;
  if (hex.size() % 2 != 0) Fail(L"odd hex string");
  const auto nibble = [](char c) -> unsigned {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    Fail(L"not a hex digit");
  };
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2)
    out.push_back(static_cast<BYTE>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  return out;
}

std::wstring FromHexUtf8(const std::string& hex) {
  const std::vector<BYTE> bytes = FromHex(hex);
  if (bytes.empty()) return L"";
  const int length = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                      out.data(), length);
  return out;
}

UniqueHKey CreateKey(const std::wstring& fullPath) {
  const KeyPath path = ParseKeyPath(fullPath);
  UniqueHKey key;
  if (const LONG rc = RegCreateKeyExW(path.root, path.sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      key.put(), nullptr);
      rc != ERROR_SUCCESS)
    Fail(L"RegCreateKeyEx failed: " + std::to_wstring(rc));
  return key;
}

// Lines of the load file, every string as hex of its UTF-8 bytes ("-" for
// empty) so that any name or byte survives:
//   D <path>                        delete the key with everything below it
//   K <path>                        create the key
//   V <path> <name> <type> <data>   set a value; data is raw bytes
std::string CmdRegLoad(const Args& args) {
  const UniqueHandleKernel file(CreateFileW(args.At(0, L"file").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) Fail(L"cannot read " + args.rest[0]);
  std::string content;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(file.get(), buf, sizeof buf, &got, nullptr) && got > 0) content.append(buf, got);
  std::istringstream in(content);
  int lines = 0;
  // Values of one key come in a run: the key stays open for the run, which
  // halves the calls of a large load.
  std::string openPath;
  UniqueHKey openKey;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string op, path;
    if (!(fields >> op >> path)) continue;
    ++lines;
    if (op != "V") {
      openKey.reset();
      openPath.clear();
    }
    if (op == "D") {
      const KeyPath key = ParseKeyPath(FromHexUtf8(path));
      const DWORD rc = SHDeleteKeyW(key.root, key.sub.c_str());
      if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) Fail(L"SHDeleteKey failed: " + std::to_wstring(rc));
    } else if (op == "K") {
      CreateKey(FromHexUtf8(path));
    } else if (op == "V") {
      std::string name, type, data;
      if (!(fields >> name >> type >> data)) Fail(L"bad V line");
      if (!openKey || path != openPath) {
        openKey = CreateKey(FromHexUtf8(path));
        openPath = path;
      }
      const std::vector<BYTE> bytes = FromHex(data);
      if (const LONG rc = RegSetValueExW(openKey.get(), FromHexUtf8(name).c_str(), 0, static_cast<DWORD>(std::stoul(type)),
                                         bytes.empty() ? nullptr : bytes.data(), static_cast<DWORD>(bytes.size()));
          rc != ERROR_SUCCESS)
        Fail(L"RegSetValueEx failed: " + std::to_wstring(rc));
    } else {
      Fail(L"bad line in load file");
    }
  }
  return Obj().Add("lines", Num(lines)).Str();
}

// --- main -------------------------------------------------------------------

struct Command {
  const wchar_t* name;
  std::string (*run)(const Args&);
};
constexpr Command kCommands[] = {
    {L"launch", CmdLaunch}, {L"find-process", CmdFindProcess}, {L"wait-window", CmdWaitWindow},
    {L"dump", CmdDump},     {L"select", CmdSelect},            {L"type", CmdType},
    {L"key", CmdKey},       {L"box", CmdBox},                  {L"no-box", CmdNoBox},
    {L"answer", CmdAnswer}, {L"wait-exit", CmdWaitExit},       {L"kill", CmdKill},
    {L"regdump", CmdRegDump}, {L"regload", CmdRegLoad},     {L"click", CmdClick},
    {L"syserror", CmdSysError}, {L"wait-shown", CmdWaitShown}, {L"stop", CmdStop},
    {L"ime", CmdIme},       {L"acp", CmdAcp},
    {L"launch-stop", CmdLaunchStop}, {L"hold-mutex", CmdHoldMutex}, {L"powercut", CmdPowerCut},
};

Args ParseArgs() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) Fail(L"CommandLineToArgvW failed");
  std::vector<std::wstring> words(argv + 1, argv + argc);
  LocalFree(argv);
  Args args;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (args.command.empty() && words[i] == L"--pid" && i + 1 < words.size()) {
      args.pid = ParseNumber(words[++i], L"--pid");
    } else if (args.command.empty()) {
      args.command = words[i];
    } else {
      args.rest.push_back(words[i]);
    }
  }
  return args;
}

}  // namespace

int main() {
  try {
    const Args args = ParseArgs();
    for (const Command& command : kCommands) {
      if (args.command == command.name) {
        Print(command.run(args));
        return 0;
      }
    }
    Fail(L"unknown command: " + args.command);
  } catch (const Failure& failure) {
    Print(Obj().Add("error", Quote(failure.message)).Str());
  } catch (const std::exception& error) {
    Print(Obj().Add("error", Quote(std::wstring(error.what(), error.what() + std::strlen(error.what())))).Str());
  }
  return 1;
}
