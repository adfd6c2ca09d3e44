#pragma once
// A power cut as every pair of what the registry and the disk kept: the
// moments of both noted while renames run, each pair laid out afresh.

#include <algorithm>
#include <functional>

#include "tests/store/rename/RenameFixture.h"
#include "win/Flush.h"

namespace renametest {

class CrashStateTest : public RecoveryTest {
 protected:
  static void WriteFiles(const fs::path& dir, const Files& files) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& [path, contents] : files) {
      if (contents == "<dir>") {
        fs::create_directories(dir / path);
      } else {
        fs::create_directories((dir / path).parent_path());
        std::ofstream(dir / path, std::ios::binary) << contents;
      }
    }
  }

  // What the disk holds: the profile directory and the record copies.
  struct Disk {
    Files profiles;
    Files records;
    bool operator==(const Disk&) const = default;
  };
  Disk DiskNow() const { return {FilesBelow(profileDir_), FilesBelow(recordDir_)}; }
  void Restore(const Tree& registry, const Disk& disk) {
    Wipe();
    for (const auto& [name, key] : registry.keys) Load(name, key);
    WriteFiles(profileDir_, disk.profiles);
    if (disk.records.empty()) {
      fs::remove_all(recordDir_);
    } else {
      WriteFiles(recordDir_, disk.records);
    }
  }

  // The records' profile directory as another spelling of the same one
  // (GameDir set again in other letters): in the registry record and in
  // every file copy alike.
  template <typename Container>
  static void Replace(Container& bytes, const std::string& from, const std::string& to) {
    for (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
         at != bytes.end(); at = std::search(at, bytes.end(), from.begin(), from.end())) {
      at = std::copy(to.begin(), to.end(), at);
    }
  }
  static std::string Utf16(const std::wstring& text) {
    std::string bytes;
    for (const wchar_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
  }
  void Respell(Tree& tree, Disk& disk) const {
    const std::wstring dir = win::Widen(profileDir_);
    std::wstring upper = dir;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(::towupper(c));
    const std::string from = Utf16(dir), to = Utf16(upper);
    std::function<void(Tree&)> walk = [&](Tree& node) {
      for (auto& [name, value] : node.values) Replace(value.data, from, to);
      for (auto& [name, sub] : node.keys) walk(sub);
    };
    walk(tree);
    for (auto& [path, contents] : disk.records) Replace(contents, from, to);
  }

  // Notes each moment of the registry before a change, and of the disk
  // before each folder move.
  struct Recorder {
    std::vector<Tree> registry;
    std::vector<Disk> disk;
    // Of each registry moment: how many renames had begun when it was seen.
    std::vector<int> begun;
    int renames = 0;
    const CrashStateTest* test = nullptr;

    void Note(std::vector<Tree>& moments, Tree now) {
      if (moments.empty() || !(moments.back() == now)) {
        moments.push_back(std::move(now));
        begun.push_back(renames);
      }
    }
    static LONG BeforeRegistryCall(win::RegistryCall call, void* context) {
      auto& recorder = *static_cast<Recorder*>(context);
      if (call == win::RegistryCall::Create || call == win::RegistryCall::Set ||
          call == win::RegistryCall::Delete) {
        recorder.Note(recorder.registry, *Dump(L""));
      }
      return ERROR_SUCCESS;
    }
    static BOOL WINAPI BeforeMove(LPCSTR from, LPCSTR to) {
      g_recorder->disk.push_back(g_recorder->test->DiskNow());
      return ::MoveFileA(from, to);
    }
    static inline Recorder* g_recorder = nullptr;
  };
};

}  // namespace renametest
