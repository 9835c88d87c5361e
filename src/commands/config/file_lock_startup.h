#pragma once
// Bringing the protected-file locks into a process that runs commands.

namespace qm::commands::config {

// Connects the lock steps to the full configuration save, then records the
// lock list of the saved configuration in the registry (nothing is locked or
// released). A failure of the list is logged as the warning
// "初始化统一文件锁失败: …" and leaves the registry as it was. Called once at
// start-up of the window.
void init_file_locks();

}  // namespace qm::commands::config
