#pragma once
// Writing a file so that a reader, a crash or a full disk never sees it half
// written: the bytes go to a temporary file in the same folder, are flushed to
// the disk, and the temporary file is renamed over the target in one step.

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace qm::platform {

enum class FileSecrecy {
  // A new file gets the usual mode (0666 less the umask); an existing one
  // keeps its mode.
  kPlain,
  // The file is readable and writable by the user only (0600), whatever mode
  // it had: tokens, keys.
  kSecret,
};

// Replaces (or creates) the entry named `target` with `bytes`. The parent
// folder must exist. A link at the name is replaced by the new file, never
// written through, so its target keeps its bytes: at a name only the manager
// writes, a link was put by someone else. Only a regular file or a link is
// replaced: a folder fails with EISDIR's text, a FIFO, device or socket with
// "不是普通文件". The file's mode follows `secrecy` (kPlain: a replaced file
// keeps its mode; a new one, a link's place included, gets 0666 less the
// umask). Fails with the system error text of the step that failed; the
// target is then unchanged and no temporary file is left behind. Temporary
// files that a killed writer left in the folder (a copy of the whole file,
// secrets included) are removed first, once they are a minute old.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             FileSecrecy secrecy);

// The same for openclaw.json alone, which users keep in a folder of dotfiles
// and link in: a link at the name is written where it points, so the link
// stays.
Status write_file_atomically_through_link(const std::filesystem::path& target,
                                          std::string_view bytes, FileSecrecy secrecy);

// Fault injection for tests of crash safety: called with the temporary file's
// path after half of the bytes were written, and again just before the rename.
enum class AtomicWriteStage { kHalfWritten, kBeforeRename };
using AtomicWriteProbe = std::function<void(AtomicWriteStage, const std::filesystem::path& target)>;
void set_atomic_write_probe_for_tests(AtomicWriteProbe probe);

}  // namespace qm::platform
