#pragma once
// A temporary folder for one test, removed afterwards. Files a test left
// immutable are released first, since not even root can delete them.

#include <filesystem>

namespace qm::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

// Clears the immutable and append-only flags of every file below `folder`.
void release_immutable_files(const std::filesystem::path& folder);

}  // namespace qm::test
