/*
 * Judges already read input (configuration JSON, address text, env file credentials, a skill list)
 * and words the findings and the repair answer. In a scan, yes/no rules decide and the caller adds
 * the matching prebuilt finding; the skill rule builds its findings itself. In a repair, the
 * caller first asks whether the gateway has a credential of its own, then whether one is written
 * as an environment reference, and only then writes a token; the summary is built last from the
 * collected ids, notes and reasons. The functions share no mutable state, so that order is the
 * caller's to keep.
 */
#include "commands/security/security_rules.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json_pointer.h"
#include "base/text.h"
#include "commands/config/store/object_at.h"
#include "commands/unicode_case.h"
#include "utils/shell/env_substitution.h"

#ifndef QUENLOW_DEFAULT_GATEWAY_TOKEN
#error "QUENLOW_DEFAULT_GATEWAY_TOKEN is a build setting (src/CMakeLists.txt)"
#endif

namespace qm::commands::security {
namespace {

constexpr std::string_view kDefaultGatewayToken = QUENLOW_DEFAULT_GATEWAY_TOKEN;
static_assert(kDefaultGatewayToken.size() == 23,
              "QUENLOW_DEFAULT_GATEWAY_TOKEN must be 23 characters long");

// Tested as plain substrings, in this order; the first hit names the finding.
constexpr std::array<std::string_view, 9> kRiskyWords = {"shell",  "exec", "sudo", "admin", "root",
                                                         "system", "eval", "rm",   "delete"};

// The trimmed text at `key` of an object; none when missing, not text or empty.
std::optional<std::string_view> trimmed_text(const Json& object, const char* key) {
  // The result is a view into the string stored in `object`, so it must not be used after that
  // member is changed or destroyed.
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  auto text = trim(found->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

bool is_loopback_name(std::string_view host) {
  return host == "loopback" || host == "127.0.0.1" || host == "localhost";
}

// A dotted IPv4 address of four decimal octets, as 32 bits.
std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  std::uint32_t address = 0;
  for (int octet = 0; octet < 4; ++octet) {
    if (octet > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // "01" is no octet: a leading zero would read as octal elsewhere.
    if (digits == 0 || digits > 3 || (digits > 1 && text.front() == '0')) return std::nullopt;
    unsigned value = 0;
    // The result of from_chars needs no check: there are one to three digits here, which fit an
    // unsigned, and the range is tested next.
    std::from_chars(text.data(), text.data() + digits, value);
    if (value > 255) return std::nullopt;
    address = (address << 8) | value;
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

bool is_public_ipv4(std::uint32_t address) {
  auto in = [address](std::uint32_t network, int prefix) {
    return (address >> (32 - prefix)) == (network >> (32 - prefix));
  };
  if (address == 0) return false;
  if ((address >> 24) == 255) return false;
  return !(in(0x0A000000, 8) || in(0x7F000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) ||
           in(0xA9FE0000, 16));
}

std::string skill_name(const Json& skill) {
  if (!skill.is_object()) return "unknown";
  // A `name` that is present but not text gives "unknown" at once; `id` is tried only when there
  // is no `name` member.
  if (auto name = skill.find("name"); name != skill.end())
    return name->is_string() ? name->get<std::string>() : "unknown";
  if (auto id = skill.find("id"); id != skill.end() && id->is_string())
    return id->get<std::string>();
  return "unknown";
}

std::string skill_description(const Json& skill) {
  if (!skill.is_object()) return {};
  auto description = skill.find("description");
  return description != skill.end() && description->is_string() ? description->get<std::string>()
                                                                : std::string();
}

// Replaces separators byte by byte, so "@acme/my tool" becomes "skill_risk__acme_my_tool". The
// three replaced characters are ASCII, which leaves multi-byte UTF-8 characters in a name whole.
std::string skill_issue_id(std::string_view name) {
  std::string id = "skill_risk_";
  for (char c : name) id += (c == '/' || c == '@' || c == ' ') ? '_' : c;
  return id;
}

// A credential of `gateway.auth` as OpenClaw takes it: a text that is not
// blank (trimmed), its `${NAME}` resolved (one that does not resolve is no
// credential the gateway has), or a secret reference object; else the env
// file's.
std::optional<std::string> credential_at(const Json& auth, const char* key,
                                         const GatewayEnvCredentials& env,
                                         const std::optional<std::string>& from_env) {
  if (auto found = auth.find(key); found != auth.end()) {
    // The placeholder only says that a credential exists; callers test for presence or compare
    // with the default token, so it must never equal that default.
    if (found->is_object()) return std::string("(secret reference)");
    if (auto text = trimmed_text(auth, key)) {
      if (!env.lookup || text->find('$') == std::string_view::npos) return std::string(*text);
      // Resolving before returning lets the caller judge the real value: a reference whose
      // variable holds the default token still counts as the default. A failed or blank
      // substitution falls through to the env file's credential.
      auto value = shell::substitute_env_references(*text, "", env.lookup);
      if (value && !trim(*value).empty()) return std::string(trim(*value));
    }
  }
  if (from_env && !trim(*from_env).empty()) return std::string(trim(*from_env));
  return std::nullopt;
}

// Returns a pointer into `listed`, which must outlive it. "skills" is tried before "installed",
// and a member that is not an array is passed over, so {"skills": null, "installed": [...]} still
// yields the second list.
const Json* skill_list(const Json& listed) {
  if (listed.is_array()) return &listed;
  if (!listed.is_object()) return nullptr;
  for (const char* key : {"skills", "installed"})
    if (auto found = listed.find(key); found != listed.end() && found->is_array()) return &*found;
  return nullptr;
}

}  // namespace

std::string_view default_gateway_token() {
  return kDefaultGatewayToken;
}

std::optional<bool> is_exposed_bind_host(std::optional<std::string_view> host) {
  if (!host) return std::nullopt;
  return !is_loopback_name(*host);
}

bool gateway_exposed(const Json& config) {
  if (!config.is_object()) return false;
  auto gateway = config.find("gateway");
  if (gateway == config.end() || !gateway->is_object()) return false;
  // Checked before `bind` so that this host counts as exposed even beside a loopback `bind`. A
  // missing host is an empty optional, which equals no text.
  if (trimmed_text(*gateway, "host") == "0.0.0.0") return true;
  auto bind = trimmed_text(*gateway, "bind").value_or("loopback");
  if (is_loopback_name(bind)) return false;
  if (bind == "custom")
    return is_exposed_bind_host(trimmed_text(*gateway, "customBindHost")).value_or(false);
  return true;
}

bool lists_public_ipv4(std::string_view listing) {
  std::size_t start = 0;
  while (start <= listing.size()) {
    auto end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    auto line = trim(listing.substr(start, end - start));
    // Stepping past the line break also ends the loop: the last line ends at size(), so `start`
    // becomes size() + 1.
    start = end + 1;
    while (!line.empty()) {
      auto piece_end = line.find_first_of(" \t\r\v\f");
      auto piece = line.substr(0, piece_end);
      line =
          piece_end == std::string_view::npos ? std::string_view() : trim(line.substr(piece_end));
      while (piece.starts_with("addr:")) piece.remove_prefix(5);
      if (auto address = parse_ipv4(piece); address && is_public_ipv4(*address)) return true;
    }
  }
  return false;
}

bool lacks_own_gateway_token(const std::optional<std::string>& token) {
  if (!token) return true;
  // Trimmed before the comparison, so the default token with spaces around it is still recognised
  // as the default.
  auto trimmed = trim(*token);
  return trimmed.empty() || trimmed == kDefaultGatewayToken;
}

std::vector<SecurityIssue> risky_skill_issues(const Json& listed) {
  std::vector<SecurityIssue> issues;
  const Json* skills = skill_list(listed);
  if (!skills) return issues;
  for (const auto& skill : *skills) {
    auto name = skill_name(skill);
    auto description = skill_description(skill);
    // The space keeps a word from forming across the join: the name "su" with the description "do"
    // does not read as "sudo". Lower-casing is needed because the risky words are lower case.
    auto text = unicode_lower(name + " " + description);
    bool risky = false;
    for (auto word : kRiskyWords) risky = risky || text.find(word) != std::string::npos;
    // A skill gives one finding however many words it holds.
    if (!risky) continue;
    issues.push_back({
        .id = skill_issue_id(name),
        .title = fmt::format("技能 \"{}\" 可能存在安全风险", name),
        .description = fmt::format("该技能包含敏感关键词，可能拥有系统命令执行或文件删除权限。{}",
                                   description.empty() ? "" : " 描述: " + description),
        .severity = "medium",
        .category = "skills",
        .detail = fmt::format(
            "请审查技能 \"{}\" 的源代码和权限声明，确认其安全性。如不再需要，可将其卸载。", name),
    });
  }
  return issues;
}

bool grants_unrestricted_file_access(const Json& config) {
  if (!config.is_object()) return false;
  auto permissions = config.find("permissions");
  if (permissions == config.end() || !permissions->is_object()) return false;
  auto access = permissions->find("fileAccess");
  // Compared exactly, without trimming or case folding, unlike the texts of the gateway section.
  return access != permissions->end() && access->is_string() &&
         (*access == "unrestricted" || *access == "full");
}

bool gateway_has_own_credential(const Json& config, const GatewayEnvCredentials& env) {
  // Stands in when `gateway` or `auth` is missing or no object, so the env file's credentials are
  // still judged instead of the answer being no at once. Static, so the pointer to it stays valid.
  static const Json kNoAuth = Json::object();
  const Json* auth = &kNoAuth;
  if (config.is_object()) {
    auto gateway = config.find("gateway");
    if (gateway != config.end() && gateway->is_object()) {
      auto found = gateway->find("auth");
      if (found != gateway->end() && found->is_object()) auth = &*found;
    }
  }
  // Resolved before the mode because it decides the default: with no `mode` and a password only in
  // the env file, the mode is "password" and the answer is yes without looking at the token.
  auto password = credential_at(*auth, "password", env, env.password);
  auto mode = trimmed_text(*auth, "mode").value_or(password ? "password" : "token");
  // A configured mode is judged by its own credential alone: "password" without a password is no,
  // even if a token is set.
  if (mode == "password") return password.has_value();
  if (mode == "trusted-proxy") return true;
  if (mode == "token")
    return !lacks_own_gateway_token(credential_at(*auth, "token", env, env.token));
  // A mode other than these three counts as no credential.
  return false;
}

SecurityIssue port_bind_all_issue(std::uint16_t port) {
  return {
      .id = "port_bind_all",
      .title = "服务端口绑定到所有网络接口",
      .description = fmt::format(
          "OpenClaw Gateway 绑定在 0.0.0.0:{}，意味着所有网络接口（含公网）都可以访问该服务。",
          port),
      .severity = "high",
      .category = "exposure",
      .detail =
          "编辑 ~/.openclaw/openclaw.json，将 gateway.bind 设为 \"loopback\"，或将 "
          "gateway.customBindHost 设为 \"127.0.0.1\"，以仅允许本机访问。",
  };
}

SecurityIssue public_ip_issue(std::uint16_t port) {
  return {
      .id = "public_ip",
      .title = "检测到公网 IP 地址",
      .description =
          "本机存在公网 IP 地址，如果 OpenClaw 绑定在 0.0.0.0，互联网用户可能直接访问服务。",
      .severity = "high",
      .category = "network",
      .detail =
          fmt::format("建议使用防火墙限制 {} 端口的外部访问，或者将服务绑定到 127.0.0.1。", port),
  };
}

// The id is the constant the repair compares with, so a finding sent back by the page selects the
// token repair. It is the only finding built here with `fixable` set.
SecurityIssue no_gateway_token_issue() {
  return {
      .id = std::string(kNoGatewayTokenId),
      .title = "未配置 Gateway 安全令牌",
      .description =
          "OpenClaw Gateway 使用默认令牌或未配置令牌，任何知道端口的人都可以未授权访问。",
      .severity = "high",
      .fixable = true,
      .category = "auth",
      .detail = "点击一键修复可自动生成一个安全的随机令牌。",
  };
}

SecurityIssue unrestricted_file_access_issue() {
  return {
      .id = "unrestricted_file_access",
      .title = "AI 拥有不受限的文件访问权限",
      .description = "AI 可以读写系统上的任意文件，包括系统配置文件、SSH 密钥等敏感数据。",
      .severity = "high",
      .category = "permissions",
      .detail = "在设置中将文件访问权限改为限制模式，只允许 AI 访问特定目录。",
  };
}

SecurityIssue no_https_issue() {
  return {
      .id = "no_https",
      .title = "服务未使用 HTTPS 加密",
      .description =
          "OpenClaw Gateway 使用 HTTP 明文传输，通信内容（含 API Key）可能被中间人窃取。",
      .severity = "low",
      .category = "service",
      .detail =
          "如果通过公网访问，建议使用 Nginx/Caddy 反向代理并启用 HTTPS。本地开发环境可忽略此项。",
  };
}

SecurityIssue unreadable_config_issue(std::string_view why) {
  return {
      .id = "config_unreadable",
      .title = "无法读取配置，部分检查未完成",
      .description =
          fmt::format("无法读取配置: {}。未读到的部分未能检查，其中未报告的风险不代表安全。", why),
      .severity = "high",
      .category = "config",
      .detail = "修正上述问题（或让 OpenClaw 能读取该文件）后重新扫描。",
  };
}

// Looks at the written text and resolves nothing, so a reference to an unset variable counts too.
// Both members are checked whatever the `mode`, since either may be the one the user means to
// supply through the environment.
bool gateway_credential_is_env_reference(const Json& config) {
  const Json* auth = find_value(config, "/gateway/auth");
  if (!auth || !auth->is_object()) return false;
  return std::ranges::any_of(std::array{"token", "password"}, [&](const char* key) {
    auto found = auth->find(key);
    return found != auth->end() && found->is_string() &&
           shell::holds_env_reference(found->get_ref<const std::string&>());
  });
}

Status put_gateway_token(Json& config, const std::string& token) {
  if (!config.is_object()) return fail(config::invalid_config_format(""));
  Json& gateway = config["gateway"];
  // Indexing a missing key creates a null member, so this covers both an absent section and one of
  // another kind. It has to be settled before `auth` is taken, as replacing `gateway` later would
  // leave that reference dangling.
  if (!gateway.is_object()) gateway = Json::object();
  Json& auth = gateway["auth"];
  if (!auth.is_object()) auth = Json::object();
  // Set together with the token: a stored mode "password" would otherwise stay in force and the
  // new token would not be the credential judged. A stored password is left in place.
  auth["mode"] = "token";
  auth["token"] = token;
  return ok();
}

std::string_view env_file_perms_note() {
  // The env file holds API keys; on this system its protection is the file's
  // mode bits, which the user checks (chmod 600) rather than ACLs.
  return "Linux 系统请手动检查文件权限设置（建议 chmod 600）。";
}

SecurityFixResult fix_result(std::vector<std::string> fixed_ids,
                             std::vector<std::string> failed_ids,
                             const std::vector<std::string>& notes, std::uint16_t port,
                             const std::vector<std::string>& reasons) {
  auto fixed = fixed_ids.size();
  auto failed = failed_ids.size();
  SecurityFixResult result;
  result.success = failed == 0;
  // Two fixed and none failed takes the first sentence, one fixed and two failed the second, none
  // fixed and one failed the third; an empty request gets the last and still counts as success.
  if (fixed > 0 && failed == 0)
    result.message = fmt::format("成功修复 {} 个安全问题", fixed);
  else if (fixed > 0)
    result.message = fmt::format("已修复 {} 个问题，{} 个需手动处理", fixed, failed);
  else if (failed > 0)
    result.message = "修复失败，请参考手动防护建议";
  else
    result.message = "没有需要修复的问题";
  // A repeated id fails for the same reason: said once.
  std::vector<std::string_view> said;
  // The first reason follows the summary after "。", later ones start a new line: reasons A, A, B
  // append "。A", then a line break and B. `said` holds views into `reasons`, which outlives it.
  for (const auto& reason : reasons) {
    if (std::ranges::find(said, reason) != said.end()) continue;
    result.message += said.empty() ? "。" : "\n";
    result.message += reason;
    said.push_back(reason);
  }
  // A note alone is enough to produce the instructions. The manual steps are the same whichever
  // ids failed; only the port and the leading notes vary.
  if (failed > 0 || !notes.empty()) {
    std::string text;
    if (!notes.empty()) text = fmt::format("{}\n\n", fmt::join(notes, "\n"));
    text += "以下安全问题需要手动处理：\n";
    text +=
        "• 端口绑定：将 ~/.openclaw/openclaw.json 中的 gateway.bind 设为 \"loopback\"，或把 "
        "gateway.customBindHost 改成 \"127.0.0.1\"\n";
    text += fmt::format("• 公网 IP：配置防火墙规则，限制 {} 端口的外部访问\n", port);
    text += "• 技能库审查：检查可疑技能的源代码和权限，卸载不需要的技能\n";
    text += "• HTTPS：使用 Nginx 反向代理并配置 SSL 证书\n";
    text += "• 文件权限：在设置 > 安全设置中限制 AI 的文件访问范围";
    result.manual_instructions = std::move(text);
  }
  result.fixed_ids = std::move(fixed_ids);
  result.failed_ids = std::move(failed_ids);
  return result;
}

}  // namespace qm::commands::security
