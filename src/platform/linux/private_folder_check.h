#pragma once
// The test of a private folder, shared by the folder's creator and the
// elevated helper that checks the requesting user's folder.

#include <sys/stat.h>
#include <sys/types.h>

namespace qm::platform {

// A real folder (not a link: the status must come from lstat or an fstat of a
// descriptor opened without following links) owned by `owner`, closed to
// group and others.
inline bool is_private_folder(const struct stat& st, uid_t owner) {
  return S_ISDIR(st.st_mode) && st.st_uid == owner && (st.st_mode & 077) == 0;
}

}  // namespace qm::platform
