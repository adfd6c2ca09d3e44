#pragma once
// The one door to renaming: the window asks it to settle a cut-off rename at
// the start, to list the profiles, and to rename one, and turns each outcome
// into text. The door holds the rename lock for exactly the work it does, and
// never while the window shows a box.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/rename/Outcomes.h"
#include "store/rename/ProfileStore.h"
#include "win/RegKey.h"

namespace store {

// Where the door works. A test gives a root with its registry seam, its own
// file calls and its own folder for the record's copies.
struct RenamerPlaces {
  win::RegKey root = win::RegKey::Root(HKEY_CURRENT_USER);  // the game's and the tool's keys
  FileOps files;
  RecordFiles recordFiles = RecordFiles();
};

struct StartSettling {
  bool busy = false;        // another instance renames: its record is its own
  RecoveryOutcome settled;  // else what the settling of a record left did
};

enum class ListResult {
  Listed,
  NoProfilesKey,      // the game's key holds no profiles key
  ProfilesKeyIsLink,  // the profiles key, or a key on its path, is a registry link
  Failed,             // the profiles key could not be listed: `error`
};

struct ProfileList {
  ListResult result = ListResult::Listed;
  std::uint32_t error = 0;
  std::vector<std::wstring> keys;   // each profile key's exact name, in registry order
  std::vector<bool> withoutFolder;  // per key: no folder, and no key of a rename in progress
};

enum class RenameAnswer {
  Busy,               // another instance renames: nothing was changed
  ToolKeyIsLink,      // the tool's key is or holds a registry link: nothing was changed
  SettledFirst,       // a cut-off rename was there, and was settled instead (`settled`):
                      // the player picks again from what is there now
  NameNotInCodePage,  // the typed name has a character the code page lacks
  NameNotStorable,    // its stored form is no text of the (double-byte) code page
  OldNameUnusable,    // the selected key's name does not name its folder exactly
  Ran,                // the rename ran: `outcome`
};

struct RenameReply {
  RenameAnswer answer = RenameAnswer::Ran;
  RecoveryOutcome settled;    // SettledFirst
  RenameOutcome outcome;      // Ran
  std::wstring recordFolder;  // Ran, RecordFileFailed: where the record's copy was to go
};

class Renamer {
 public:
  // `profileDir` (ANSI) ends with a backslash.
  explicit Renamer(std::string profileDir, RenamerPlaces places = {});

  // Settles whatever record an earlier run left, unless another instance
  // is renaming.
  [[nodiscard]] StartSettling SettleAtStart();

  // The profiles, and which of them lack their folder. A key of a rename in
  // progress, or of one cut off, is no profile without folder. Where one
  // lacks its folder while another instance renames, the list is read again
  // once that rename is over (a few seconds at most), so that the answer is
  // one moment's, not the middle of another's rename.
  [[nodiscard]] ProfileList ListProfiles();

  // Renames the profile of the key named exactly `oldKey` (none: nothing
  // selected) to the stored form of `typed`. A record left by a rename cut
  // off is settled first, and then nothing is renamed.
  [[nodiscard]] RenameReply Rename(const std::optional<std::wstring>& oldKey,
                                   std::wstring_view typed);

 private:
  struct Listing;
  [[nodiscard]] Listing ListOnce(const win::RegKey& profiles, DWORD waitMilliseconds);
  [[nodiscard]] ProfileStore StoreOn(const win::RegKey& profiles) const;

  std::string profileDir_;
  RenamerPlaces places_;
};

}  // namespace store
