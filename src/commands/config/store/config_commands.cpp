#include "commands/config/store/config_commands.h"

#include "base/json_pointer.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_hooks.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/config/store/manager_settings.h"
#include "commands/config/store/object_at.h"
#include "platform/files.h"
#include "utils/shell/env_substitution.h"
#include "utils/shell/gateway_token.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {
namespace {

spdlog::logger& logger() {
  return log::get(log::kConfig);
}

std::optional<bool> prevent_sleep_of(const Json& document) {
  const Json* value = find_value(document, "/meta/manager/preventSleep/enabled");
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// Writes a new token into the document: gateway.auth.{token, mode} and a
// default gateway.mode. Refuses a `gateway` or `gateway.auth` that is
// something other than an object (or null), rather than replacing it.
Status put_token(Json& document, const std::string& token) {
  if (document.is_null()) document = Json::object();
  Json* auth = QM_TRY(object_at(document, {"gateway", "auth"}, [](std::string_view step) {
    if (step.empty()) return std::string("配置文件格式无效: 顶层不是对象，无法写入 Gateway Token");
    return fmt::format("配置项 {} 不是对象，无法写入 Gateway Token", step);
  }));
  (*auth)["token"] = token;
  (*auth)["mode"] = "token";
  if (!nonblank_text_at(document, "/gateway/mode")) document["gateway"]["mode"] = "local";
  return ok();
}

// The nearest of `path` and its parents that exists. Parents are cut from the
// one text and those too long for the system are not asked about, so even a
// path of megabytes costs time linear in its length.
std::optional<std::string> nearest_existing(std::string_view path) {
  while (!path.empty()) {
    if (path.size() <= platform::kLongestResolvablePath &&
        platform::path_exists(std::filesystem::path(path)))
      return std::string(path);
    auto cut = path.find_last_of('/');
    if (cut == std::string_view::npos) return std::nullopt;
    auto parent = path.substr(0, cut);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    if (parent.empty() && path.front() == '/') parent = path.substr(0, 1);
    if (parent == path) return std::nullopt;
    path = parent;
  }
  return std::nullopt;
}

// The effective configuration; without the manager settings when a link
// stands at their file's name, so that the pages still load openclaw.json.
Result<Json> shown_config() {
  auto document = QM_TRY(load_openclaw_config());
  if (auto settings = QM_TRY(read_shown_manager_settings()))
    merge_manager_settings(document, *settings);
  return document;
}

}  // namespace

Result<Json> get_config() {
  logger().info("[获取配置] 读取 openclaw.json 配置...");
  Result<Json> loaded;
  {
    auto guard = lock_config_write();
    loaded = shown_config();
  }
  if (!loaded) {
    logger().error("[获取配置] ✗ 配置读取失败: {}", loaded.error());
    return fail(std::move(loaded).error());
  }
  sanitize_config(*loaded);
  logger().info("[获取配置] ✓ 配置读取成功");
  return std::move(*loaded);
}

Result<std::string> save_config(const Json& config) {
  logger().info("[保存配置] 保存 openclaw.json 配置...");
  auto set_prevent_sleep = config_hooks().set_prevent_sleep;
  return edit_openclaw_config<std::string>(
      {.label = "通用配置"}, [&](ConfigEdit& edit) -> Result<std::string> {
        bool old_prevent_sleep = prevent_sleep_of(edit.document()).value_or(false);
        bool new_prevent_sleep = prevent_sleep_of(config).value_or(old_prevent_sleep);
        if (set_prevent_sleep) {
          QM_TRY_STATUS(set_prevent_sleep(new_prevent_sleep));
          edit.on_save_failed([set_prevent_sleep, old_prevent_sleep] {
            (void)set_prevent_sleep(old_prevent_sleep);
          });
        } else {
          logger().warn("[保存配置] 防睡眠开关未接入，保持当前状态");
        }
        edit.document() = config;
        return std::string("配置已保存");
      });
}

Result<std::string> get_or_create_gateway_token() {
  logger().info("[Gateway Token] 获取或创建 Gateway Token...");
  bool created = false;
  auto token = edit_openclaw_config<std::string>(
      {.label = "Gateway Token", .refresh_gateway = false},
      [&](ConfigEdit& edit) -> Result<std::string> {
        if (auto existing = nonblank_text_at(edit.document(), "/gateway/auth/token")) {
          // A rewrite would only make the gateway reload. A `${NAME}` is
          // answered as its value, and the file keeps the reference: a
          // variable that is not set is the user's to set, never a reason to
          // write a token over it.
          edit.keep_unchanged();
          auto value = QM_TRY(shell::resolve_config_text(*existing, "gateway.auth.token"));
          return std::string(trim(value));
        }
        auto fresh = shell::new_gateway_token();
        logger().info("[Gateway Token] 生成新 Token: {}", "***");
        QM_TRY_STATUS(put_token(edit.document(), fresh));
        created = true;
        return fresh;
      });
  if (token)
    logger().info(created ? "[Gateway Token] ✓ Token 已保存到配置"
                          : "[Gateway Token] ✓ 使用现有 Token");
  return token;
}

Result<std::optional<std::string>> resolve_dialog_default_path(const std::string& raw_path,
                                                               bool directory) {
  using Answer = std::optional<std::string>;
  auto text = trim(raw_path);
  if (text.empty() || text.find("://") != std::string_view::npos) return Answer{};
  auto expanded = shell::expand_user_path(text);
  if (!expanded) return Answer{};
  auto path = *expanded;

  std::error_code error;
  auto status = std::filesystem::status(path, error);
  if (directory && !error && std::filesystem::exists(status) &&
      !std::filesystem::is_directory(status)) {
    if (!path.has_parent_path() || path.parent_path() == path) return Answer{};
    path = path.parent_path();
  }
  if (auto existing = nearest_existing(path.native())) return Answer(std::move(*existing));
  return Answer(path.string());
}

}  // namespace qm::commands::config
