#include "commands/skills/skill_install.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <mutex>

#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/config/store/object_at.h"
#include "commands/openclaw_cli/plugin_command.h"
#include "commands/skills/local_skill_files.h"
#include "commands/skills/skill_packages.h"
#include "commands/skills/skill_paths.h"
#include "commands/skills/skill_plugin_names.h"
#include "commands/skills/skill_rules.h"
#include "commands/skills/skill_schemas.h"
#include "platform/files.h"

namespace qm::commands::skills {
namespace {

namespace fs = std::filesystem;

spdlog::logger& logger() {
  return log::get(log::kConfig);
}

// Ids as the log lines show them: ["a", "b"].
std::string bracketed(const std::vector<std::string>& ids) {
  std::vector<std::string> quoted;
  for (const auto& id : ids) quoted.push_back(fmt::format("\"{}\"", id));
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::ranges::any_of(needles, [&](auto needle) { return text.contains(needle); });
}

// One local installation at a time: two of them unpacking into the same
// bundle or copying into the same managed folder would pull the files from
// under each other's walk.
std::mutex& local_install_mutex() {
  static std::mutex mutex;
  return mutex;
}

// "zip" after the last "." of the file name, that "." not its first character.
bool has_zip_extension(const fs::path& source) {
  auto name = path_text(source.filename());
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return ascii_lower(std::string_view(name).substr(dot + 1)) == "zip";
}

Status register_local_skills(const std::map<std::string, LocalSkillRegistryEntry>& found,
                             const fs::path& installed) {
  auto guard = config::lock_config_write();
  auto registry = read_local_skill_registry();
  auto state = read_local_skill_state();
  for (const auto& [id, entry] : found) {
    auto row = entry;
    row.source_path = path_text(installed);
    registry.insert_or_assign(id, std::move(row));
    state.try_emplace(id, LocalSkillStateEntry{.enabled = false, .config = Json::object()});
  }
  QM_TRY_STATUS(write_local_skill_registry(guard, registry));
  return write_local_skill_state(guard, state);
}

Result<std::string> install_local_skill(const std::string& source) {
  std::scoped_lock serial(local_install_mutex());
  fs::path path(source);
  fs::path root;
  if (is_existing_folder(path)) {
    root = path;
  } else if (has_zip_extension(path)) {
    root = QM_TRY(unpack_skill_archive(path));
  } else {
    return fail("不支持的本地技能来源: {}", source);
  }
  auto installed = QM_TRY(copy_local_skill_to_managed_dir(root));

  auto found = find_package_skills(installed);
  if (!found) {
    logger().error("[技能库] ✗ 本地技能注册失败: {}", found.error());
    return fail("安装失败: {}", found.error());
  }
  if (found->empty()) return fail("安装失败: 未在本地包中发现可识别的 SKILL.md");
  std::vector<std::string> ids;
  for (const auto& [id, entry] : *found) ids.push_back(id);

  if (auto registered = register_local_skills(*found, installed); !registered) {
    logger().error("[技能库] ✗ 本地技能注册失败: {}", registered.error());
    return fail("安装失败: {}", registered.error());
  }

  for (const auto& id : ids) (void)set_skill_hidden(id, false);
  if (auto cleared = clear_old_local_plugin_config(ids); !cleared)
    logger().warn("[技能库] 清理旧本地插件配置失败: {}", cleared.error());
  if (auto schemas = build_local_skill_schema(installed); !schemas) {
    logger().warn("[技能库] 本地技能 schema 注册失败: {}", schemas.error());
  } else if (!schemas->empty()) {
    logger().info("[技能库] ✓ 已注册本地技能配置 schema: {}", bracketed(*schemas));
  } else {
    logger().info("[技能库] 本地技能未提供 config.schema.json");
  }
  logger().info("[技能库] ✓ 本地技能已注册: {}", bracketed(ids));
  return fmt::format("本地技能安装成功: {}", fmt::join(ids, ", "));
}

// Switches the installed plug-in on under the skill's id. A missing
// `plugins.allow` stays missing: without the list every bundled plug-in
// loads, and a list made up here holding one id would shut out all the
// others (an empty list counts as missing for OpenClaw too). An entry made
// here is recorded as the manager's own: the package's plug-in may go by
// another id, and the entry is then nobody's once the skill goes.
Status enable_installed_plugin(const std::string& id) {
  bool made = false;
  QM_TRY_STATUS(config::run_config_transaction(
      {.label = "技能安装",
       .refresh_gateway = false,
       .load = config::ConfigLoad::kFileOnly,
       .write = config::ConfigWrite::kPlain},
      [&](config::ConfigEdit& edit) -> Status {
        Json* plugins = QM_TRY(config::object_at(edit.document(), {"plugins"}));
        Json* entries = QM_TRY(config::object_at(*plugins, {"entries"}));
        if (auto* allow = plugin_allow_list(*plugins);
            allow && std::ranges::find(*allow, Json(id)) == allow->end())
          allow->push_back(id);
        made = !entries->contains(id);
        (*entries)[id] = Json{{"enabled", true}};
        return ok();
      }));
  if (!made) return ok();
  return record_plugin_entry_ids(std::span(&id, 1), true);
}

}  // namespace

Result<std::string> install_plugin_package(std::string_view source) {
  // ClawHub is the release's own registry; everything else is a source that
  // 2026.9 installs only when told to.
  return cli::run_plugin_command(
      "install", source,
      source.starts_with("clawhub:") ? cli::PluginForce::kNever : cli::PluginForce::kAlways);
}

std::string classify_skill_install_error(std::string_view raw) {
  auto text = trim(raw);
  if (contains_any(text, {"package.json missing openclaw.extensions",
                          "package.json missing openclaw.hooks"}))
    return fmt::format(
        "安装失败：这个 npm 包不是符合 OpenClaw 规范的技能包。\n"
        "\n"
        "原因：目标包的 `package.json` 缺少 `openclaw.extensions` 或 `openclaw.hooks` "
        "字段，所以无法被识别为可安装技能。\n"
        "\n"
        "你可以这样处理：\n"
        "1. 换一个支持 OpenClaw 的技能包\n"
        "2. 让包作者在 `package.json` 中补齐 `openclaw.extensions` 或 `openclaw.hooks`\n"
        "\n"
        "原始错误：{}",
        text);
  if (contains_any(text, {"404", "E404", "not found", "Not found"}))
    return fmt::format(
        "安装失败：没有找到这个 npm 包，或者当前网络环境无法访问对应的包源。\n"
        "\n"
        "请检查包名是否正确，或确认 npm 源是否可用。\n"
        "\n"
        "原始错误：{}",
        text);
  if (contains_any(text, {"permission denied", "Permission denied", "EACCES"}))
    return fmt::format(
        "安装失败：当前环境没有足够权限执行安装。\n"
        "\n"
        "请检查 OpenClaw 工作目录和 npm 缓存目录的读写权限。\n"
        "\n"
        "原始错误：{}",
        text);
  return fmt::format("安装失败：{}", text);
}

Status clear_old_local_plugin_config(const std::vector<std::string>& ids) {
  return clear_skill_plugin_leftovers(ids, "技能安装");
}

Result<std::string> install_custom_skill(const std::string& source,
                                         const std::string& source_type) {
  logger().info("[技能库] 安装自定义技能: {} (类型: {})", source, source_type);
  if (source_type == "local") return install_local_skill(source);
  if (source_type != "npm") return fail("不支持的安装类型: {}", source_type);
  auto installed = install_plugin_package(source);
  if (!installed) {
    logger().error("[技能库] ✗ npm 安装失败: {}", installed.error());
    return fail(classify_skill_install_error(installed.error()));
  }
  logger().info("[技能库] ✓ npm 安装成功: {}", *installed);
  (void)set_skill_hidden(source, false);
  return fmt::format("自定义技能 {} 安装成功", source);
}

Result<std::string> install_skill(const std::string& skill_id,
                                  const std::optional<std::string>& package_name,
                                  const std::optional<std::string>& clawhub_slug) {
  logger().info("[技能库] 安装技能: {} (pkg: {}, slug: {})", skill_id,
                optional_log_text(package_name), optional_log_text(clawhub_slug));
  if (!package_name) {
    if (clawhub_slug)
      logger().warn("[技能库] 已禁用云端技能安装: {} (slug: {})", skill_id,
                    optional_log_text(clawhub_slug));
    return fail("当前版本已关闭云端技能目录；请使用“安装本地技能”从 npm 包或本地路径安装。");
  }
  logger().info("[技能库] 通过 npm 包安装: {}", *package_name);
  auto installed = install_plugin_package(*package_name);
  if (!installed) {
    logger().error("[技能库] ✗ npm 安装失败: {}", installed.error());
    return fail(classify_skill_install_error(installed.error()));
  }
  logger().info("[技能库] ✓ 安装成功: {}", *installed);
  // The package is installed whatever the file says: a failed switch-on is
  // for the log, not a failed installation.
  if (auto enabled = enable_installed_plugin(skill_id); !enabled)
    logger().warn("[技能库] 安装后启用插件配置失败: {}", enabled.error());
  (void)set_skill_hidden(skill_id, false);
  return fmt::format("技能 {} 安装成功", skill_id);
}

}  // namespace qm::commands::skills
