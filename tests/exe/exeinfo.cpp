// exeinfo FILE.exe: prints what Windows itself reads from an executable's
// resources, one "key value" line per fact, for test_exe.py to judge.
// It loads the file as data only, so nothing of the program under test runs.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "win/UniqueHandle.h"

namespace {

// The main function opens the file once and lends that handle to Listing, Icon and Manifest, while
// VersionRecord and the activation context start from the path instead. Bytes copies single
// resources out of the module for Icon and Manifest, and every finding leaves through Line. The
// sections do not depend on each other: one that finds nothing prints an empty value, an error
// text or no line, and the next still runs. The exit code therefore tells only about the argument
// count (2) and the loading of the file (1); anything later ends in 0.
inline void CloseModule(HMODULE module) noexcept { ::FreeLibrary(module); }
inline void CloseActCtx(HANDLE context) noexcept { ::ReleaseActCtx(context); }
using UniqueModule = win::UniqueHandle<HMODULE, CloseModule>;
using UniqueBitmap = win::UniqueHandle<HBITMAP, win::CloseGdiObject>;
using UniqueActCtx = win::UniqueHandle<HANDLE, CloseActCtx>;

void Line(const std::string& key, const std::string& value) {
  std::fputs((key + " " + value + "\n").c_str(), stdout);
}

// Fills the digits from the right, so the result always has the asked width: Hex(0x409, 4) gives
// "0409". Higher digits that do not fit are dropped, as in Hex(0x1234, 2), which gives "34".
std::string Hex(unsigned long value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(static_cast<std::size_t>(digits), '0');
  // The counter is unsigned, so it is tested before it is decremented; the body then runs from the
  // last index down to 0.
  for (auto i = out.size(); i-- > 0; value >>= 4) out[i] = kDigits[value & 0xF];
  return out;
}

std::string Dotted(DWORD high, DWORD low) {
  return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
         std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
}

void VersionRecord(const char* path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(path, &ignored);
  std::vector<char> data(size);
  // A size of 0 already means failure; the second call is then skipped and the error printed is
  // that of the size query.
  if (size == 0 || !::GetFileVersionInfoA(path, 0, size, data.data())) {
    Line("error", "no version record, error " + std::to_string(::GetLastError()));
    return;
  }
  // VerQueryValueA sets this to point into `data` and copies nothing, so `data` has to outlive
  // every use of it.
  void* value = nullptr;
  UINT length = 0;
  char root[] = "\\";
  if (::VerQueryValueA(data.data(), root, &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    Line("version.signature", Hex(fixed->dwSignature, 8));
    Line("version.file", Dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
    Line("version.product", Dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
    // The mask says which flag bits are valid; the others carry no meaning and are cleared before
    // printing.
    Line("version.flags", Hex(fixed->dwFileFlags & fixed->dwFileFlagsMask, 8));
    Line("version.os", Hex(fixed->dwFileOS, 8));
    Line("version.type", Hex(fixed->dwFileType, 8));
  }
  char translations[] = "\\VarFileInfo\\Translation";
  if (!::VerQueryValueA(data.data(), translations, &value, &length)) return;
  const auto* pairs = static_cast<const WORD*>(value);
  for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) {
    // A language and a code page, four hex digits each, form the name of the string block: 0x0409
    // and 0x04B0 give "040904B0".
    const std::string block = Hex(pairs[i], 4) + Hex(pairs[i + 1], 4);
    Line("version.translation", block);
    for (const char* name : {"Comments", "CompanyName", "FileDescription", "FileVersion",
                             "InternalName", "LegalCopyright", "LegalTrademarks",
                             "OriginalFilename", "PrivateBuild", "ProductName", "ProductVersion",
                             "SpecialBuild"}) {
      std::string query = "\\StringFileInfo\\" + block + "\\" + name;
      // Strings that the block lacks print no line, so absence is visible as a missing name.
      if (::VerQueryValueA(data.data(), query.data(), &value, &length) && length > 0) {
        Line("version.string", block + " " + name + "=" + static_cast<const char*>(value));
      }
    }
  }
}

// An integer id travels in the pointer value itself and must not be read as text, hence the
// IS_INTRESOURCE test. Each entry is appended with a space before it, which Listing cuts off with
// substr(1). Returning TRUE keeps the enumeration going.
BOOL CALLBACK OnType(HMODULE, LPSTR type, LONG_PTR found) {
  auto& types = *reinterpret_cast<std::string*>(found);
  types += IS_INTRESOURCE(type) ? " " + std::to_string(reinterpret_cast<ULONG_PTR>(type))
                                : std::string(" ") + type;
  return TRUE;
}

BOOL CALLBACK OnName(HMODULE, LPCSTR, LPSTR name, LONG_PTR found) {
  auto& names = *reinterpret_cast<std::string*>(found);
  names += IS_INTRESOURCE(name) ? " " + std::to_string(reinterpret_cast<ULONG_PTR>(name))
                                : std::string(" ") + name;
  return TRUE;
}

BOOL CALLBACK OnLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR found) {
  *reinterpret_cast<std::string*>(found) += " " + Hex(language, 4);
  return TRUE;
}

// The raw bytes of one resource, or nothing.
std::vector<unsigned char> Bytes(HMODULE module, LPCSTR type, LPCSTR name) {
  // FindResourceA wants the name before the type, the reverse of this function's own parameters.
  HRSRC const found = ::FindResourceA(module, name, type);
  HGLOBAL const loaded = found ? ::LoadResource(module, found) : nullptr;
  const auto* bytes = static_cast<const unsigned char*>(loaded ? ::LockResource(loaded) : nullptr);
  if (!bytes) return {};
  // The locked memory belongs to the module and needs no release; the copy lets callers keep the
  // bytes independently of it.
  return {bytes, bytes + ::SizeofResource(module, found)};
}

void Listing(HMODULE module) {
  std::string types;
  ::EnumResourceTypesA(module, OnType, reinterpret_cast<LONG_PTR>(&types));
  Line("resource.types", types.empty() ? "" : types.substr(1));
  for (const auto& [key, type] : {std::pair{"icon", RT_GROUP_ICON}, std::pair{"version", RT_VERSION},
                                  std::pair{"manifest", RT_MANIFEST}}) {
    std::string names;
    ::EnumResourceNamesA(module, type, OnName, reinterpret_cast<LONG_PTR>(&names));
    Line(std::string(key) + ".ids", names.empty() ? "" : names.substr(1));
    // Languages are asked for id 1 alone, so a resource stored under another id appears in ".ids"
    // but leaves ".languages" empty.
    std::string languages;
    ::EnumResourceLanguagesA(module, type, MAKEINTRESOURCEA(1), OnLanguage,
                             reinterpret_cast<LONG_PTR>(&languages));
    Line(std::string(key) + ".languages", languages.empty() ? "" : languages.substr(1));
  }
}

// Each image of icon group 1, as listed and as Windows decodes it.
void Icon(HMODULE module) {
  const auto group = Bytes(module, RT_GROUP_ICON, MAKEINTRESOURCEA(1));
  if (group.size() < 6) return;
  // The count is little-endian at offset 4 of the 6-byte header: bytes 03 00 mean three images.
  const std::size_t count = group[4] | static_cast<std::size_t>(group[5]) << 8;
  constexpr std::size_t kEntry = 14;  // GRPICONDIRENTRY is packed
  // The listed count is not enough by itself: a 34-byte group holds 6 + 2 * 14 bytes, so the loop
  // stops after two entries even if the header says three.
  for (std::size_t i = 0; i < count && 6 + (i + 1) * kEntry <= group.size(); ++i) {
    const unsigned char* entry = group.data() + 6 + i * kEntry;
    // One byte cannot hold 256, so the format writes 0 for it.
    const unsigned width = entry[0] ? entry[0] : 256u;
    const unsigned height = entry[1] ? entry[1] : 256u;
    const unsigned bits = entry[6] | static_cast<unsigned>(entry[7]) << 8;
    const WORD id = static_cast<WORD>(entry[12] | entry[13] << 8);
    // Stays "none" unless the image is found, turned into an icon and has a colour bitmap that can
    // be measured.
    std::string decoded = "none";
    auto image = Bytes(module, RT_ICON, MAKEINTRESOURCEA(id));
    if (!image.empty()) {
      // Zero sizes without LR_DEFAULTSIZE keep the image's own dimensions, so the decoded size can
      // be compared with the listed one.
      const win::UniqueHIcon icon{::CreateIconFromResourceEx(
          image.data(), static_cast<DWORD>(image.size()), TRUE, 0x00030000, 0, 0,
          LR_DEFAULTCOLOR)};
      ICONINFO info{};
      if (icon && ::GetIconInfo(icon.get(), &info)) {
        // GetIconInfo makes new bitmaps that the caller must delete, so both get an owner at once.
        const UniqueBitmap colour{info.hbmColor};
        const UniqueBitmap mask{info.hbmMask};
        BITMAP bitmap{};
        if (colour && ::GetObjectA(colour.get(), sizeof bitmap, &bitmap)) {
          decoded = std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight);
        }
      }
    }
    Line("icon.image", std::to_string(width) + "x" + std::to_string(height) + "x" +
                           std::to_string(bits) + " decoded=" + decoded);
  }
  // The way the window class loads it; a shared icon, not to be destroyed.
  const HICON shared = ::LoadIconA(module, MAKEINTRESOURCEA(1));
  Line("icon.loadicon", shared ? "ok" : "error " + std::to_string(::GetLastError()));
}

void Manifest(HMODULE module, const char* path) {
  const auto bytes = Bytes(module, RT_MANIFEST, MAKEINTRESOURCEA(1));
  std::string hex;
  for (const unsigned char byte : bytes) hex += Hex(byte, 2);
  Line("manifest.hex", hex);

  // What the loader makes of it: the activation context it would run in, and
  // the Common Controls that context resolves to.
  ACTCTXA request{};
  request.cbSize = sizeof request;
  // Without this flag lpResourceName would be ignored.
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = path;
  request.lpResourceName = MAKEINTRESOURCEA(1);
  HANDLE const created = ::CreateActCtxA(&request);
  // CreateActCtxA reports failure as INVALID_HANDLE_VALUE, not null; the conversion makes the test
  // below work and leaves nothing to release.
  const UniqueActCtx context{created == INVALID_HANDLE_VALUE ? nullptr : created};
  if (!context) {
    Line("manifest.actctx", "error " + std::to_string(::GetLastError()));
    return;
  }
  ULONG_PTR cookie = 0;
  if (!::ActivateActCtx(context.get(), &cookie)) return;
  // The load has to happen between activation and deactivation, because the loader consults the
  // active context when it picks the DLL. If the load fails, the line printed below has an empty
  // path.
  const UniqueModule comctl{::LoadLibraryA("comctl32.dll")};
  char loaded[MAX_PATH] = "";
  if (comctl) ::GetModuleFileNameA(comctl.get(), loaded, MAX_PATH);
  ::DeactivateActCtx(0, cookie);
  Line("manifest.comctl32", loaded);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: exeinfo FILE.exe\n", stderr);
    return 2;
  }
  const char* path = argv[1];
  const UniqueModule module{::LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE)};
  if (!module) {
    Line("error", "cannot load " + std::string(path) + ", error " +
                      std::to_string(::GetLastError()));
    return 1;
  }
  VersionRecord(path);
  Listing(module.get());
  Icon(module.get());
  Manifest(module.get(), path);
  return 0;
}
