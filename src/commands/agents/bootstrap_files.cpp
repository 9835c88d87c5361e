#include "commands/agents/bootstrap_files.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "commands/agents/agent_rules.h"
#include "commands/config/file_lock/file_lock.h"
#include "commands/config/store/config_document.h"
#include "platform/atomic_file.h"
#include "platform/file_tree.h"
#include "platform/files.h"

namespace qm::commands::agents {

namespace fs = std::filesystem;

Result<std::string_view> bootstrap_file_allowed(std::string_view file_name) {
  auto found = std::ranges::find(kBootstrapFileNames, file_name);
  if (found == kBootstrapFileNames.end()) return fail("不允许访问此 bootstrap 文件");
  return *found;
}

fs::path resolve_agent_workspace(const Json& document, std::string_view agent_id) {
  for (const auto& agent : list_agents(document))
    if (agent.id == agent_id) return fs::path(normalize_workspace_path(agent.workspace));
  return default_workspace_dir();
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
  auto path = resolve_agent_workspace(QM_TRY(config::load_openclaw_config()), agent_id) / name;
  BootstrapFileContent file{std::string(name), false, path_text(path), ""};
  if (!platform::path_exists(path)) return file;
  auto text = platform::read_whole_file(path);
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
  if (auto written = platform::write_file_atomically(path, content, platform::FileSecrecy::kPlain);
      !written)
    return fail("写入 bootstrap 文件失败 ({}): {}", path_text(path), written.error());
  return fmt::format("{} 已保存", name);
}

}  // namespace qm::commands::agents
