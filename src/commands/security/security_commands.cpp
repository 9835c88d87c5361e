#include "commands/security/security_commands.h"

#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json_pointer.h"
#include "base/log.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_transaction.h"
#include "commands/openclaw_cli/cli_run.h"
#include "commands/security/security_rules.h"
#include "commands/service/gateway_port.h"
#include "platform/files.h"
#include "platform/lan_address.h"
#include "utils/shell/env_file.h"
#include "utils/shell/env_substitution.h"
#include "utils/shell/gateway_token.h"
#include "utils/shell/locations.h"

namespace qm::commands::security {
namespace {

// `openclaw skills list --json` takes some 10 s on a busy machine.
constexpr std::chrono::seconds kSkillListLimit{60};

spdlog::logger& logger() {
  return log::get(log::kDiagnostics);
}

// The credentials the gateway takes from the env file it is started with,
// and the variables a `${NAME}` of its configuration takes.
GatewayEnvCredentials env_file_credentials() {
  auto pairs = shell::load_env_file();
  auto value = [&pairs](const char* key) -> std::optional<std::string> {
    auto found = pairs.find(key);
    if (found == pairs.end()) return std::nullopt;
    return found->second;
  };
  return {.token = value("OPENCLAW_GATEWAY_TOKEN"),
          .password = value("OPENCLAW_GATEWAY_PASSWORD"),
          .lookup = shell::openclaw_env_lookup()};
}

// What the scan judges of openclaw.json as OpenClaw reads it: the whole
// document, or where that fails, each top-level section that can still be
// read whole (none for one that cannot), with the reason of the failure.
struct ScannedConfig {
  std::optional<Json> whole;
  std::optional<std::string> unreadable;

  // The document reduced to `key`; none when that could not be read.
  std::optional<Json> section(const std::string& key) const {
    if (whole) return whole;
    auto read = config::load_openclaw_config_key(key);
    if (!read) return std::nullopt;
    return std::move(*read);
  }
};

ScannedConfig scanned_config() {
  auto read = config::config_as_openclaw_reads();
  if (!read) return {.whole = std::nullopt, .unreadable = read.error()};
  return {.whole = read->value_or(Json::object()), .unreadable = std::nullopt};
}

bool machine_has_public_ipv4() {
  auto addresses = platform::machine_ipv4_addresses();
  if (!addresses) return false;
  return lists_public_ipv4(fmt::format("{}", fmt::join(*addresses, "\n")));
}

// What became of a token whose save failed: a step after the write may have
// failed with the token already in the file. (A save on a file the release
// refuses does not fail: it tells the page the release's reason itself.)
std::string token_failure_reason(const std::string& token, const std::string& error) {
  auto now = config::read_config_as_openclaw_reads();
  const Json* written = now ? find_value(*now, "/gateway/auth/token") : nullptr;
  if (!written || *written != token) return fmt::format("Gateway Token 未写入: {}", error);
  return fmt::format("Gateway Token 已写入 openclaw.json，但保存未完成: {}", error);
}

}  // namespace

Result<std::vector<SecurityIssue>> run_security_scan() {
  auto port = service::gateway_port();
  logger().info("[安全扫描] 开始安全风险检测...");
  std::vector<SecurityIssue> issues;

  // What the gateway runs, sections kept in included files too. Where that
  // read fails, it is said, and a rule is judged only on a section read whole:
  // a section that was not read is never reported safe.
  auto config = scanned_config();
  if (config.unreadable) {
    logger().warn("[安全扫描] 无法读取配置: {}", *config.unreadable);
    issues.push_back(unreadable_config_issue(*config.unreadable));
  }
  auto gateway = config.section("gateway");

  logger().info("[安全扫描] 检查服务端口绑定...");
  bool exposed = gateway && gateway_exposed(*gateway);
  if (exposed) issues.push_back(port_bind_all_issue(port));

  logger().info("[安全扫描] 检查 IP 地址类型...");
  if (!machine_has_public_ipv4())
    logger().info("[安全扫描] IP 地址检测通过，仅有私有/本地 IP");
  else if (exposed || !gateway)
    issues.push_back(public_ip_issue(port));
  else
    logger().info("[安全扫描] 检测到公网 IP，但当前服务未对外绑定，跳过公网暴露告警");

  logger().info("[安全扫描] 检查 Gateway Token...");
  if (gateway && !gateway_has_own_credential(*gateway, env_file_credentials()))
    issues.push_back(no_gateway_token_issue());

  logger().info("[安全扫描] 检查已安装技能库...");
  if (auto listed =
          cli::json_answer(cli::run_openclaw({.args = {"skills", "list", "--json"},
                                              .limit = kSkillListLimit,
                                              .kept_output = cli::kKeptSkillListBytes}))) {
    auto risky = risky_skill_issues(*listed);
    issues.insert(issues.end(), risky.begin(), risky.end());
  }

  logger().info("[安全扫描] 检查 AI 文件访问权限...");
  if (auto permissions = config.section("permissions");
      permissions && grants_unrestricted_file_access(*permissions))
    issues.push_back(unrestricted_file_access_issue());

  issues.push_back(no_https_issue());
  logger().info("[安全扫描] 扫描完成，发现 {} 个风险项", issues.size());
  return issues;
}

Result<SecurityFixResult> fix_security_issues(const std::vector<std::string>& issue_ids) {
  logger().info("[安全修复] 开始修复 {} 个问题...", issue_ids.size());
  auto port = service::gateway_port();
  std::vector<std::string> fixed;
  std::vector<std::string> failed;
  std::vector<std::string> notes;
  std::vector<std::string> reasons;
  for (const auto& id : issue_ids) {
    if (id == kNoGatewayTokenId) {
      logger().info("[安全修复] 生成 Gateway Token...");
      auto token = shell::new_gateway_token();
      bool protected_already = false;
      bool kept_reference = false;
      // The token takes effect for a running gateway at its next start; the
      // page says so and restarts nothing.
      auto saved = config::run_config_transaction(
          {.label = "Gateway Token",
           .refresh_gateway = false,
           .load = config::ConfigLoad::kFileOnly,
           .write = config::ConfigWrite::kPlain},
          [&](config::ConfigEdit& edit) {
            // A password, a proxy or a token set since the scan is the user's
            // choice: a new token would lock out whoever uses it.
            if (gateway_has_own_credential(edit.document(), env_file_credentials())) {
              protected_already = true;
              edit.keep_unchanged();
              return ok();
            }
            // The variable is the user's to set: the file keeps the reference.
            if (gateway_credential_is_env_reference(edit.document())) {
              kept_reference = true;
              edit.keep_unchanged();
              return ok();
            }
            return put_gateway_token(edit.document(), token);
          });
      if (saved && kept_reference) {
        logger().info("[安全修复] Gateway 凭据引用环境变量，未改写");
        failed.push_back(id);
        reasons.emplace_back(
            "gateway.auth 的凭据引用环境变量，未改写：请为该变量设置自己的值后重新扫描");
      } else if (saved && protected_already) {
        logger().info("[安全修复] Gateway 已有自己的凭据，未作改动");
        fixed.push_back(id);
      } else if (saved) {
        logger().info("[安全修复] Gateway Token 已生成并保存");
        fixed.push_back(id);
      } else {
        logger().error("[安全修复] 保存 Gateway Token 失败: {}", saved.error());
        failed.push_back(id);
        reasons.push_back(token_failure_reason(token, saved.error()));
      }
    } else if (id == kEnvFilePermsId) {
      logger().info("[安全修复] 修复环境变量文件权限...");
      failed.push_back(id);
      notes.emplace_back(env_file_perms_note());
    } else {
      logger().warn("[安全修复] 未知或不可修复的问题 ID: {}", id);
      failed.push_back(id);
    }
  }
  auto result = fix_result(std::move(fixed), std::move(failed), notes, port, reasons);
  logger().info("[安全修复] 修复完成: 成功={}, 失败={}", result.fixed_ids.size(),
                result.failed_ids.size());
  return result;
}

}  // namespace qm::commands::security
