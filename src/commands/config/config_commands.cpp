/*
 * Loads and saves the openclaw.json document for the page, creates the gateway token on demand and
 * picks a starting path for file dialogs. Loads and saves of the document happen under the guard
 * from lock_config_write. A full save calls the installed hooks around the write, and puts the
 * sleep setting back if a step fails after the switch, up to and including the write. The token
 * command checks twice, because it gives up the guard between its first look and its write.
 */
#include "commands/config/config_commands.h"

#include "base/log.h"
#include "commands/config/config_document.h"
#include "commands/config/config_hooks.h"
#include "commands/config/config_save.h"
#include "commands/config/config_write_lock.h"
#include "commands/gateway/gateway_token.h"
#include "base/json_pointer.h"
#include "utils/shell/locations.h"
#include "base/text.h"
#include "platform/files.h"

namespace qm::commands::config {
namespace {

spdlog::logger& logger() { return log::get(log::kConfig); }

// A missing or non-boolean value gives nullopt rather than false, so that save_config can tell
// "not set" from "off".
std::optional<bool> prevent_sleep_of(const Json& document) {
  const Json* value = find_value(document, "/meta/manager/preventSleep/enabled");
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// Writes a new token into the document: gateway.auth.{token, mode} and a
// default gateway.mode. Refuses a `gateway` or `gateway.auth` that is
// something other than an object (or null), rather than replacing it.
Status put_token(Json& document, const std::string& token) {
  // A null document with token T becomes
  // {"gateway":{"auth":{"token":T,"mode":"token"},"mode":"local"}}. A refusal can leave empty
  // objects already added, so the document may be saved only after ok.
  if (document.is_null()) document = Json::object();
  if (!document.is_object()) return fail("配置文件格式无效: 顶层不是对象，无法写入 Gateway Token");
  auto& gateway = document["gateway"];
  if (gateway.is_null()) gateway = Json::object();
  if (!gateway.is_object()) return fail("配置项 gateway 不是对象，无法写入 Gateway Token");
  auto& auth = gateway["auth"];
  if (auth.is_null()) auth = Json::object();
  if (!auth.is_object()) return fail("配置项 gateway.auth 不是对象，无法写入 Gateway Token");
  auth["token"] = token;
  auth["mode"] = "token";
  if (!nonblank_text_at(document, "/gateway/mode")) gateway["mode"] = "local";
  return ok();
}

}  // namespace

Result<Json> get_config() {
  logger().info("[获取配置] 读取 openclaw.json 配置...");
  Result<Json> loaded;
  {
    // The guard covers only the load; sanitising works on this call's own copy.
    auto guard = lock_config_write();
    loaded = load_effective_config();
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
  // One copy serves the whole save, so the rollback calls the same hook as the switch even if
  // other hooks are installed meanwhile.
  auto hooks = config_hooks();
  auto guard = lock_config_write();
  auto rejected = [&](std::string error) {
    guard.release();
    logger().error("[保存配置] ✗ 配置保存失败: {}", error);
    return fail(std::move(error));
  };

  auto current = load_effective_config();
  if (!current) return rejected(std::move(current).error());
  bool old_prevent_sleep = prevent_sleep_of(*current).value_or(false);
  // A configuration that leaves the setting out keeps the current one: current true and new absent
  // gives true, and absent in both gives false.
  bool new_prevent_sleep =
      prevent_sleep_of(config).value_or(prevent_sleep_of(*current).value_or(false));

  // Runs before the write, so a refusal here ends the save with the file not yet written.
  if (hooks.set_prevent_sleep) {
    if (auto switched = hooks.set_prevent_sleep(new_prevent_sleep); !switched)
      return rejected(std::move(switched).error());
  }
  // The result is dropped so that the caller receives the error that caused the rollback, not one
  // from the rollback itself.
  auto restore_prevent_sleep = [&] {
    if (hooks.set_prevent_sleep) (void)hooks.set_prevent_sleep(old_prevent_sleep);
  };
  if (hooks.ensure_builtin_media_scripts) {
    if (auto scripts = hooks.ensure_builtin_media_scripts(); !scripts) {
      restore_prevent_sleep();
      return rejected(std::move(scripts).error());
    }
  }
  if (auto saved = save_openclaw_config(config); !saved) {
    restore_prevent_sleep();
    return rejected(std::move(saved).error());
  }
  guard.release();

  // The new configuration is already saved here: a failed refresh returns its error without
  // undoing the write or the sleep switch.
  if (hooks.refresh_gateway_after_config_change)
    QM_TRY_STATUS(hooks.refresh_gateway_after_config_change("通用配置"));
  logger().info("[保存配置] ✓ 配置保存成功");
  return std::string("配置已保存");
}

Result<std::string> get_or_create_gateway_token() {
  logger().info("[Gateway Token] 获取或创建 Gateway Token...");
  Result<Json> first;
  {
    auto guard = lock_config_write();
    first = load_openclaw_config();
  }
  if (!first) return fail(std::move(first).error());
  if (auto token = nonblank_text_at(*first, "/gateway/auth/token")) {
    logger().info("[Gateway Token] ✓ 使用现有 Token");
    return std::move(*token);
  }

  auto token = gateway::new_gateway_token();
  // The log gets a fixed mask, never the token.
  logger().info("[Gateway Token] 生成新 Token: {}", "***");
  auto guard = lock_config_write();
  // The first document may be stale by now, so the second check and the write both use this fresh
  // load, under one guard.
  auto document = QM_TRY(load_openclaw_config());
  if (auto existing = nonblank_text_at(document, "/gateway/auth/token")) {
    // Another call saved its token meanwhile: that one is the token, and the
    // file is left alone (a rewrite would only make the gateway reload).
    logger().info("[Gateway Token] ✓ 使用现有 Token");
    return std::move(*existing);
  }
  QM_TRY_STATUS(put_token(document, token));
  QM_TRY_STATUS(save_openclaw_config(document));
  guard.release();
  logger().info("[Gateway Token] ✓ Token 已保存到配置");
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
  // A folder dialog given an existing file starts in the folder around it: "/data/a.txt" becomes
  // "/data".
  if (directory && !error && std::filesystem::exists(status) &&
      !std::filesystem::is_directory(status)) {
    if (!path.has_parent_path() || path.parent_path() == path) return Answer{};
    path = path.parent_path();
  }
  // Climbs to the nearest existing ancestor: "/data/x/y" with only "/data" present gives "/data".
  // The root is its own parent and a lone relative name has none, so both end the loop, and the
  // path itself is then the answer.
  for (auto candidate = path;; candidate = candidate.parent_path()) {
    if (platform::path_exists(candidate)) return Answer(candidate.string());
    if (!candidate.has_parent_path() || candidate.parent_path() == candidate) break;
  }
  return Answer(path.string());
}

}  // namespace qm::commands::config
