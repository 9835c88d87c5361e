#pragma once
// Running the manager's own helper with administrator rights, and who that
// helper works for.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/child_process.h"

namespace qm::platform {

// The user on whose behalf the elevated helper acts.
struct HelperUser {
  unsigned uid = 0;
  // The user's primary group, when the user database knows the user.
  std::optional<unsigned> gid;
  // The process holds rights the user lacks: it was started elevated for them.
  bool elevated = false;
};

// The user who asked for the elevation, or the user running the process when
// it was started directly. Nothing else of the caller's environment is taken.
HelperUser helper_user();

// The account name of the user running this process; "Unknown" when the
// system cannot tell.
std::string current_user_name();

// The running executable; the error is the system error text.
Result<std::filesystem::path> current_executable_path();

// The child that runs `program` with `args` with administrator rights:
// the program itself when this process already has them, otherwise the
// system's elevation prompt (pkexec) starting it.
ChildSpec elevated_command(const std::filesystem::path& program,
                           const std::vector<std::string>& args);

}  // namespace qm::platform
