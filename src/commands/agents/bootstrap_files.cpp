#include "commands/agents/bootstrap_files.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "commands/config/file_lock/file_lock.h"
#include "commands/config/store/agent_roster.h"
#include "commands/config/store/config_document.h"
#include "platform/atomic_file.h"
#include "platform/entry_walk.h"
#include "platform/file_tree.h"
#include "platform/files.h"

namespace qm::commands::agents {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOutsideWorkspace = "仅允许访问 workspace 中的 bootstrap 文件";

// Enough hops for any honest chain of links; the system gives up at 40 too.
constexpr int kMostLinkHops = 40;

// The folder in canonical form, links resolved as far as it exists.
fs::path canonical_folder(const fs::path& folder) {
  std::error_code error;
  auto resolved = fs::weakly_canonical(folder, error);
  return error ? folder.lexically_normal() : resolved;
}

bool is_within(const fs::path& path, const fs::path& root) {
  auto [end, _] = std::ranges::mismatch(root, path);
  return end == root.end();
}

// Where the link at `path` finally leads, its chain followed by hand so that a
// dangling link is judged by the place it would create; none for a loop.
std::optional<fs::path> link_destination(fs::path path) {
  std::error_code error;
  for (int hop = 0; hop < kMostLinkHops; ++hop) {
    auto real = fs::canonical(path, error);
    if (!error) return real;
    auto target = fs::read_symlink(path, error);
    if (error) {
      auto would_be = fs::weakly_canonical(path, error);
      if (error) return std::nullopt;
      return would_be;
    }
    path = target.is_relative() ? path.parent_path() / target : target;
  }
  return std::nullopt;
}

// What the name in the workspace holds, judged without trusting a link:
// none when nothing is there to read (a dangling link that stays inside
// included), else the path to open without following a link (a link's real
// destination). A link that leads out of the workspace, or round in a loop,
// is refused: the workspace is written by the agent itself, or synced.
Result<std::optional<fs::path>> look_at_name(const fs::path& workspace, const fs::path& path) {
  auto entry = platform::entry_metadata(path);
  if (!entry) return std::optional<fs::path>();
  if (entry->kind != platform::EntryKind::kLink) return std::optional<fs::path>(path);
  auto destination = link_destination(path);
  if (!destination || !is_within(*destination, canonical_folder(workspace)))
    return fail(std::string(kOutsideWorkspace));
  if (!platform::path_exists(*destination)) return std::optional<fs::path>();
  return std::optional<fs::path>(*destination);
}

}  // namespace

Result<std::string_view> bootstrap_file_allowed(std::string_view file_name) {
  auto found = std::ranges::find(kBootstrapFileNames, file_name);
  if (found == kBootstrapFileNames.end()) return fail("不允许访问此 bootstrap 文件");
  return *found;
}

fs::path resolve_agent_workspace(const Json& document, std::string_view agent_id) {
  return config::agent_workspace_dir(document, agent_id);
}

Result<std::vector<BootstrapFileInfo>> list_agent_bootstrap_files(const std::string& agent_id) {
  auto workspace = resolve_agent_workspace(QM_TRY(config::load_openclaw_config()), agent_id);
  std::vector<BootstrapFileInfo> files;
  for (auto name : kBootstrapFileNames) {
    auto path = workspace / name;
    files.push_back({std::string(name), platform::path_exists(path), path_text(path)});
  }
  return files;
}

Result<BootstrapFileContent> read_agent_bootstrap_file(const std::string& agent_id,
                                                       const std::string& file_name) {
  auto name = QM_TRY(bootstrap_file_allowed(file_name));
  auto workspace = resolve_agent_workspace(QM_TRY(config::load_openclaw_config()), agent_id);
  auto path = workspace / name;
  BootstrapFileContent file{std::string(name), false, path_text(path), ""};
  auto at_name = QM_TRY(look_at_name(workspace, path));
  if (!at_name) return file;
  auto text = [&]() -> Result<std::string> {
    auto opened = QM_TRY(platform::ReadableFile::open(*at_name));
    return opened.read_at(0, static_cast<std::size_t>(QM_TRY(opened.size())));
  }();
  if (!text) return fail("读取 bootstrap 文件失败 ({}): {}", file.path, text.error());
  if (!is_valid_utf8(*text))
    return fail("读取 bootstrap 文件失败 ({}): {}", file.path,
                "stream did not contain valid UTF-8");
  file.exists = true;
  file.content = std::move(*text);
  return file;
}

Result<std::string> write_agent_bootstrap_file(const std::string& agent_id,
                                               const std::string& file_name,
                                               const std::string& content) {
  auto name = QM_TRY(bootstrap_file_allowed(file_name));
  auto workspace = resolve_agent_workspace(QM_TRY(config::load_openclaw_config()), agent_id);
  if (auto made = platform::create_folders(workspace); !made)
    return fail("创建工作空间目录失败 ({}): {}", path_text(workspace), made.error());
  auto path = workspace / name;
  QM_TRY_STATUS(config::ensure_not_file_locked(path));
  QM_TRY(look_at_name(workspace, path));
  // The name is replaced, never what a link there points at.
  if (auto written = platform::write_file_atomically(path, content, platform::FileSecrecy::kPlain);
      !written)
    return fail("写入 bootstrap 文件失败 ({}): {}", path_text(path), written.error());
  return fmt::format("{} 已保存", name);
}

}  // namespace qm::commands::agents
