#pragma once
// Protecting a file against its own user: it stays readable, but neither the
// user nor their programs can write, delete or re-permission it. Only an
// elevated process can protect a file or release it again.
//
// Every function that changes a file acts only on a regular file reached
// without following any link, and answers the cause of a failure as text.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/atomic_file.h"
#include "platform/elevation.h"

namespace qm::platform {

// The kind written beside a remembered descriptor in the helper's state file.
std::string_view protection_kind();

// Protects the file and answers the descriptor of its protection from before
// the change. `remembered`: the descriptor recorded when an earlier request
// protected this file (it may then already be in its protected form).
Result<std::string> protect_file(const std::filesystem::path& path, const HelperUser& user,
                                 std::optional<std::string_view> remembered);

// Gives a protected file exactly the protection `descriptor` describes.
Status restore_file_protection(const std::filesystem::path& path, std::string_view descriptor,
                               const HelperUser& user);

// A file as the helper finds it: owner, group, permission bits and whether
// it is immutable.
struct FoundProtection {
  unsigned uid = 0;
  unsigned gid = 0;
  unsigned mode = 0;
  bool immutable = false;
};

// The owner and mode a released file gets; without a group the group stays.
struct ReleasedProtection {
  unsigned uid = 0;
  std::optional<unsigned> gid;
  unsigned mode = 0;
  bool operator==(const ReleasedProtection&) const = default;
};

// What releasing a file whose earlier protection is not known does to it.
// Only a file in the protected form can be a lock of the helper's: it goes
// back to the user, readable by the user alone when it holds secrets, else
// with the mode a new file of the user gets (0666 less `umask`). Any other
// file is left exactly as it is (none).
std::optional<ReleasedProtection> release_without_record(const FoundProtection& found,
                                                         const HelperUser& user,
                                                         FileSecrecy secrecy, unsigned umask);

// Releases a file whose earlier protection is not known, as
// release_without_record says, with this process's umask.
Status reset_file_protection(const std::filesystem::path& path, const HelperUser& user,
                             FileSecrecy secrecy);

// Where a walk below a folder failed: the folder, whether it could not be
// listed (else one of its entries could not be read), and the cause.
struct FolderWalkError {
  std::filesystem::path folder;
  bool listing = true;
  std::string cause;
};

// Called with a regular file's name and its path relative to the walked folder.
using RegularFileVisitor =
    std::function<void(std::string_view name, std::string_view relative_path)>;

// Visits every regular file below `folder`, at any depth, depth first, each
// folder in the order the file system lists it. Links below `folder` are never
// followed. Each folder is opened from the one holding it, so neither the
// length of the paths nor the depth of the tree limits the walk; the first
// failure ends it.
std::expected<void, FolderWalkError> walk_regular_files(const std::filesystem::path& folder,
                                                        const RegularFileVisitor& visit);

}  // namespace qm::platform
