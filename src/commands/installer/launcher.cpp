/*
 * Installs the fixed sh launcher and puts its folder on the session's PATH. Writing the launcher
 * first checks that the managed node and entry script exist, then builds the script under a
 * temporary name and renames it into place. Refreshing recognises an earlier launcher by one exact
 * line and goes through the same write. The PATH part stands apart: it reads the environment file,
 * looks for the folder and puts one line in front.
 */
#include "commands/installer/launcher.h"

#include <cstddef>

#include <fmt/format.h>

#include "base/text.h"
#include "commands/packages/installer_log.h"
#include "commands/packages/trash_removal.h"
#include "platform/bounded_read.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "utils/shell/locations.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::installer {
namespace {

namespace fs = std::filesystem;

// The launcher and the session's PATH setting: a few lines each, and a file
// past this is none the installer wrote.
constexpr std::size_t kShortScriptLimitBytes = 1024 * 1024;

// The install is found through the manager's own variable (exported for the
// plug-in launchers), never OPENCLAW_HOME, which OpenClaw reads as the
// user's home.
constexpr std::string_view kLauncher =
    "#!/bin/sh\n"
    ": \"${QUENLOW_OPENCLAW_HOME:=$HOME/openclaw}\"\n"
    ": \"${OPENCLAW_STATE_DIR:=$HOME/.openclaw}\"\n"
    ": \"${OPENCLAW_CONFIG_PATH:=$OPENCLAW_STATE_DIR/openclaw.json}\"\n"
    "export QUENLOW_OPENCLAW_HOME OPENCLAW_STATE_DIR OPENCLAW_CONFIG_PATH\n"
    "PATH=\"$QUENLOW_OPENCLAW_HOME/.runtime/node/bin:$QUENLOW_OPENCLAW_HOME/.runtime/tools/git/bin:"
    "$PATH\"\n"
    "export PATH\n"
    "exec \"$QUENLOW_OPENCLAW_HOME/.runtime/node/bin/node\" "
    "\"$QUENLOW_OPENCLAW_HOME/openclaw.mjs\" "
    "\"$@\"\n";

// The mode is set after the text is written, and the caller renames only when both have succeeded,
// so a launcher without its execute bits does not reach the final name.
Status write_executable(const fs::path& file, std::string_view text) {
  std::error_code error;
  {
    auto written = platform::write_file_atomically(file, text, platform::FileSecrecy::kPlain);
    if (!written) return written;
  }
  fs::permissions(file,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  error);
  if (error) return fail(platform::system_error_text(error));
  return ok();
}

}  // namespace

std::string_view launcher_script() {
  return kLauncher;
}

Status write_openclaw_launcher() {
  packages::installer_log("[安装] 正在生成启动入口");
  auto folder = shell::user_bin_dir();
  QM_TRY_CONTEXT(platform::create_folders(folder), "创建启动入口目录失败");
  auto node = shell::managed_node_exe();
  if (!platform::path_exists(node))
    return fail("生成启动入口失败，Node Runtime 不存在: {}", path_text(node));
  auto entry = shell::managed_entry_script();
  if (!platform::path_exists(entry))
    return fail("生成启动入口失败，OpenClaw 启动文件不存在: {}", path_text(entry));

  auto launcher = shell::user_openclaw_cmd_path();
  auto temporary = launcher;
  // The temporary file lies in the launcher's own folder, so the rename below stays on one file
  // system.
  temporary.replace_extension("tmp");
  std::error_code error;
  fs::remove(temporary, error);
  if (auto written = write_executable(temporary, kLauncher); !written)
    return fail("写入启动入口临时文件失败 ({}): {}", path_text(temporary), written.error());

  // A file or a link at the launcher's place is replaced by the rename in
  // one step: removed first, the launcher would be missing for a moment, and
  // an update cut off then would leave no `openclaw` command.
  auto existing = fs::symlink_status(launcher, error);
  // A rename cannot put a file over a folder, so a real folder has to go first. The status does
  // not follow links: a link to a folder is not taken for one, and the rename replaces the link
  // itself.
  if (!error && fs::is_directory(existing)) QM_TRY_STATUS(packages::remove_dir_via_trash(launcher));
  if (auto moved = platform::move_entry(temporary, launcher); !moved) {
    fs::remove(temporary, error);
    return fail("替换启动入口失败 ({} -> {}): {}", path_text(temporary), path_text(launcher),
                moved.error());
  }
  return ok();
}

Status refresh_earlier_launcher() {
  // The current launcher has QUENLOW_OPENCLAW_HOME right after "${", so this text does not occur
  // in it and a rewritten launcher is not rewritten again.
  constexpr std::string_view kEarlierHomeLine = ": \"${OPENCLAW_HOME:=$HOME/openclaw}\"\n";
  auto launcher = shell::user_openclaw_cmd_path();
  std::error_code error;
  // A missing launcher and a symbolic link both fail this test, and neither is touched.
  if (!fs::is_regular_file(fs::symlink_status(launcher, error))) return ok();
  auto text = platform::read_file_up_to(launcher, kShortScriptLimitBytes);
  if (!text || text->find(kEarlierHomeLine) == std::string::npos) return ok();
  if (!shell::check_managed_runtime()) return ok();
  return write_openclaw_launcher();
}

fs::path user_path_file() {
  // Two steps up from ~/.local/bin is the home folder, so the launcher and the environment file
  // share one home.
  auto home = shell::user_bin_dir().parent_path().parent_path();
  return home / ".config" / "environment.d" / "quenlow-openclaw.conf";
}

Result<std::string> user_path_line(std::string_view folder) {
  // A line break would end the assignment early and turn the rest of the name into another line of
  // the file.
  if (folder.find_first_of("\r\n") != std::string_view::npos)
    return fail("写入用户 PATH 失败: 目录名包含换行符: {}", folder);
  std::string escaped;
  // For /home/a$b/bin the line is PATH=/home/a\$b/bin:$PATH. The last $PATH is added after the
  // escaping, so it remains a variable to expand.
  for (char c : folder) {
    if (c == '\\' || c == '$') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return fmt::format("PATH={}:$PATH", escaped);
}

Status append_user_path() {
  auto folder = path_text(shell::user_bin_dir());
  auto file = user_path_file();
  std::string current;
  if (platform::path_exists(file)) {
    // A file that exists but cannot be read ends the call here; going on with empty text would
    // overwrite its lines.
    current = QM_TRY_CONTEXT(platform::read_file_up_to(file, kShortScriptLimitBytes),
                             "读取用户 PATH 配置失败 ({})", path_text(file));
  }
  if (ascii_lower(current).find(ascii_lower(folder)) != std::string::npos) return ok();
  auto line = QM_TRY(user_path_line(folder));
  auto updated = current.empty() ? line + "\n" : fmt::format("{}\n{}", line, current);
  QM_TRY_CONTEXT(platform::write_file_creating_parent(file, updated, platform::FileSecrecy::kPlain),
                 "写入用户 PATH 失败");
  return ok();
}

}  // namespace qm::commands::installer
