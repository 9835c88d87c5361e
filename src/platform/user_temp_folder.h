#pragma once
// A program's folder in the shared temporary folder, chosen as OpenClaw
// chooses the one it writes its runtime log into: a fixed name there when it
// is the user's own and nobody else may write into it, else a name of the
// user's own in the temporary folder Node reports. On a shared machine the
// fixed name may belong to another user, or be a link planted by one.

#include <filesystem>
#include <optional>
#include <string_view>

namespace qm::platform {

// What Node's os.tmpdir() answers: the first of $TMPDIR, $TMP and $TEMP that
// is set and not empty, else /tmp; one trailing slash removed.
std::filesystem::path node_temp_dir();

// `preferred` when it is missing (the program would make it) or the user's
// own unshared folder (a real folder, not a link, owned by the user, open to
// the user's writes and closed to those of group and others); else `<prefix>-<uid>` in
// node_temp_dir() when that is missing or the user's own unshared folder; else none: neither may be
// trusted.
std::optional<std::filesystem::path> user_temp_folder(const std::filesystem::path& preferred,
                                                      std::string_view prefix);

}  // namespace qm::platform
