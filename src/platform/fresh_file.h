#pragma once
// A file that nobody but its writer can have put at its name: made under a
// fresh, unguessable name with create-exclusive and without following links,
// readable by the user alone, in a folder that only the user can write. A
// copy of a secret handed to another program by its path (the configuration
// with its tokens, for the release to check) goes this way: at a predictable
// name, a link planted there would carry the bytes to its target.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qm::platform {

class FreshFile {
 public:
  // Writes `bytes` as `<stem><pid>-<16 hex digits><suffix>` in `folder`
  // (mode 0600). Fails, naming the folder, when it is not the user's own or
  // others may write into it; else with the system's text. Nothing is left
  // behind on a failure.
  static Result<FreshFile> create(const std::filesystem::path& folder, std::string_view stem,
                                  std::string_view suffix, std::string_view bytes);
  FreshFile(FreshFile&&) noexcept;
  FreshFile& operator=(FreshFile&&) = delete;
  FreshFile(const FreshFile&) = delete;
  // Removes the name it made from the folder it made it in.
  ~FreshFile();

  const std::filesystem::path& path() const { return path_; }

 private:
  FreshFile(int folder_fd, std::string name, std::filesystem::path path)
      : folder_fd_(folder_fd), name_(std::move(name)), path_(std::move(path)) {}
  int folder_fd_ = -1;
  std::string name_;
  std::filesystem::path path_;
};

// Removes from `folder` what a killed writer left of FreshFile's files with
// this stem and suffix (and of the older `<stem><pid>-<n><suffix>` names):
// regular files of the user's own whose process is gone, or that are older
// than `older_than` (a process number used again). Links, folders and every
// other name stay. Answers how many went.
std::size_t remove_leftover_fresh_files(const std::filesystem::path& folder, std::string_view stem,
                                        std::string_view suffix, std::chrono::seconds older_than);

}  // namespace qm::platform
