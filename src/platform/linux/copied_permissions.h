#pragma once
// The permission bits a file keeps when the manager writes it from another
// one (a copied folder, an unpacked archive entry): read, write and execute
// of owner, group and others. Set-user-ID, set-group-ID and sticky bits never
// travel: the new file belongs to the user the manager runs as, so a
// set-user-ID program from someone else's folder would run with that user's
// rights.

#include <sys/types.h>

namespace qm::platform {

inline constexpr mode_t copied_permissions(mode_t mode) {
  return mode & 0777;
}

}  // namespace qm::platform
