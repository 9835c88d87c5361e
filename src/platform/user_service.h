#pragma once
// The user's own services under systemd (`systemctl --user`): whether one
// exists, what state it is in, stopping it and deleting it for good.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qm::platform {

struct UserServiceState {
  // systemd knows a unit of that name (it has a unit file or runs).
  bool exists = false;
  // systemd's ActiveState: "active", "activating", "deactivating", "inactive", "failed", ...
  std::string active_state;
  // The unit file, empty when it has none.
  std::filesystem::path unit_file;

  bool stopped() const { return active_state == "inactive" || active_state == "failed"; }
};

// Whether a unit file whose name starts with `prefix` lies where systemd
// loads the user's own units (~/.config/systemd/user) or the system's
// (/etc/systemd/system): a look into two folders, without systemctl, which
// costs a process and may hang.
bool service_unit_file_present(std::string_view prefix);

// Fails when systemd's user instance cannot be asked (no `systemctl`, no user
// session bus), with systemctl's own message or the system error text.
Result<UserServiceState> query_user_service(std::string_view unit);

// Asks the unit to stop and returns without waiting for it.
Status request_user_service_stop(std::string_view unit);

// Disables the unit, removes its unit file and reloads systemd, so that the
// unit no longer exists.
Status delete_user_service(std::string_view unit, const UserServiceState& state);

}  // namespace qm::platform
