#pragma once
// The files the manager exchanges with its elevated helper. They live in a
// folder only the user can enter, and the helper, which runs with more rights
// than the user, reads and writes there only what that user owns.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/elevation.h"

namespace qm::platform {

// The user's private exchange folder, created when missing. The error is the
// cause as text.
Result<std::filesystem::path> private_exchange_folder();

// Creates a new file readable only by the user; never replaces a file and
// never writes through a link.
Status create_private_file(const std::filesystem::path& path, std::string_view bytes);

// ---- the helper's side ------------------------------------------------------

// Reads a request: a regular file owned by `user`, in a folder that only
// `user` can enter.
Result<std::string> read_request_file(const std::filesystem::path& path, const HelperUser& user);

// Writes the response beside the request, replacing any file of that name,
// owned by `user` and readable only by them.
Status write_response_file(const std::filesystem::path& path, std::string_view bytes,
                           const HelperUser& user);

// Makes sure the folder of the helper's state file can take it: created when
// missing if the helper works for itself; when it works for another user the
// folder must already exist and belong to that user.
Status prepare_helper_state_folder(const std::filesystem::path& folder, const HelperUser& user);

// The helper's state file as the helper trusts it: none when it cannot be
// read; an error when another user than the helper's own could have written it.
Result<std::optional<std::string>> read_helper_state_file(const std::filesystem::path& path,
                                                          const HelperUser& user);

// Replaces the helper's state file: readable by everyone, writable only by
// the helper; when it works for another user, only inside that user's folder.
Status write_helper_state_file(const std::filesystem::path& path, std::string_view bytes,
                               const HelperUser& user);

}  // namespace qm::platform
