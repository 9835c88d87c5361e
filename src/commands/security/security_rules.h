#pragma once
// The rules of the security scan and its repair, as pure functions over
// what the scan read: openclaw.json, the machine's addresses, the gateway
// token, OpenClaw's skill list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/security/security_records.h"
#include "utils/shell/env_substitution.h"

namespace qm::commands::security {

inline constexpr std::string_view kNoGatewayTokenId = "no_gateway_token";
inline constexpr std::string_view kEnvFilePermsId = "env_file_perms";

// The token a gateway set up with the build's defaults has; it counts as no
// token of its own. A build setting (QUENLOW_DEFAULT_GATEWAY_TOKEN), 23 characters.
std::string_view default_gateway_token();

// None without a host; false for exactly "loopback", "127.0.0.1" and
// "localhost"; true for any other text.
std::optional<bool> is_exposed_bind_host(std::optional<std::string_view> host);

// Whether openclaw.json lets the gateway listen beyond this machine:
// `gateway.host` "0.0.0.0", or a `gateway.bind` (trimmed; missing, not text
// or empty: "loopback") other than the loopback names, "custom" only with an
// exposed `gateway.customBindHost`.
bool gateway_exposed(const Json& config);

// Whether a listing of addresses (any text: each line split at white space,
// a leading "addr:" dropped) names a public IPv4 address: one outside
// 0.0.0.0, 10/8, 127/8, 172.16/12, 192.168/16 and 169.254/16 whose first
// octet is not 255 (masks are not addresses of the machine).
bool lists_public_ipv4(std::string_view listing);

// No token, a blank one, or the build's default.
bool lacks_own_gateway_token(const std::optional<std::string>& token);

// The credentials of the env file the gateway is started with, which it takes
// where openclaw.json names none.
struct GatewayEnvCredentials {
  std::optional<std::string> token;     // OPENCLAW_GATEWAY_TOKEN
  std::optional<std::string> password;  // OPENCLAW_GATEWAY_PASSWORD
  // The variables a `${NAME}` written in openclaw.json takes its value from;
  // without it such a text counts as written.
  shell::EnvLookup lookup;
};

// Whether the gateway keeps strangers out, with `gateway.auth` resolved as
// OpenClaw does (the configured mode; without one, password when a password
// is set, else token): a password, an authenticating proxy, or a token of its
// own. A credential is any non-blank text (a `${VAR}` reference as `lookup`
// resolves it; one that does not resolve is none) or a secret reference
// object; the env file's stands in for a missing one.
bool gateway_has_own_credential(const Json& config, const GatewayEnvCredentials& env);

// One finding per skill of `openclaw skills list --json` (an array, or an
// object with `skills` or `installed`) whose lower-cased name and
// description hold a risky word; nothing for any other shape.
std::vector<SecurityIssue> risky_skill_issues(const Json& listed);

// `permissions.fileAccess` is exactly "unrestricted" or "full".
bool grants_unrestricted_file_access(const Json& config);

SecurityIssue port_bind_all_issue(std::uint16_t port);
SecurityIssue public_ip_issue(std::uint16_t port);
SecurityIssue no_gateway_token_issue();
SecurityIssue unrestricted_file_access_issue();
SecurityIssue no_https_issue();
// openclaw.json, or a file it includes, could not be read: `why` is the
// reader's reason. The checks of what was not read are left undecided.
SecurityIssue unreadable_config_issue(std::string_view why);

// Whether `gateway.auth.token` or `gateway.auth.password` is written as a
// reference to the environment (`${NAME}`): a repair never writes a token
// over it.
bool gateway_credential_is_env_reference(const Json& config);

// Token authentication with this token: `gateway` and `gateway.auth` become
// objects (a value of another kind is replaced), their other members stay. A
// document that is not an object is refused ("openclaw.json 配置格式无效"):
// replacing it would throw the whole file away.
Status put_gateway_token(Json& config, const std::string& token);

// The note a request to repair the env file's permissions gets.
std::string_view env_file_perms_note();

// The answer of a repair run: its summary sentence, followed by the reasons
// why repairs failed (each once, after "。"), and, when an id failed or
// something was noted, the notes and the block of manual steps.
SecurityFixResult fix_result(std::vector<std::string> fixed_ids,
                             std::vector<std::string> failed_ids,
                             const std::vector<std::string>& notes, std::uint16_t port,
                             const std::vector<std::string>& reasons = {});

}  // namespace qm::commands::security
