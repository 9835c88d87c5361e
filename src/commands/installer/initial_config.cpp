/*
 * Prepares the state folder and then fills openclaw.json inside a configuration transaction.
 * Folders come first, and the first failure ends the run with a record naming the step; folders
 * already made stay, which does not hinder a second run. Each default goes through one helper that
 * writes only over a missing or null value. Authentication needs more care, because a blank string
 * is not null and would block its default, so blanks are erased beforehand.
 */
#include "commands/installer/initial_config.h"

#include <fmt/format.h>

#include "base/json_pointer.h"
#include "base/text.h"
#include "commands/config/store/config_transaction.h"
#include "commands/packages/installer_log.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "utils/shell/gateway_token.h"
#include "utils/shell/locations.h"

namespace qm::commands::installer {
namespace {

namespace fs = std::filesystem;

// Created in this order; the failure text shows the path as written here.
constexpr std::string_view kStateFolders[] = {
    "agents\\main\\sessions",
    "agents\\main\\agent",
    "credentials",
    "workspace",
    "skills",
    "extensions",
    "logs",
};

// Splits at backslashes, which are ordinary characters in a Linux file name: "agents\\main\\agent"
// becomes agents/main/agent instead of one oddly named folder. After the last part start is size +
// 1, which ends the loop.
fs::path relative_folder(std::string_view written) {
  fs::path folder;
  std::size_t start = 0;
  while (start <= written.size()) {
    auto end = written.find('\\', start);
    if (end == std::string_view::npos) end = written.size();
    folder /= std::string(written.substr(start, end - start));
    start = end + 1;
  }
  return folder;
}

// A blank text is no value: a token gateway with an empty token accepts
// nobody, and an empty mode is no mode.
void drop_if_blank(Json& document, std::string_view key) {
  // Looked up before the indexing below, because operator[] on a missing key would insert null
  // members into the user's document.
  if (!find_value(document, "/gateway/auth")) return;
  auto& auth = document["gateway"]["auth"];
  if (!auth.is_object()) return;
  auto found = auth.find(std::string(key));
  if (found == auth.end() || !found->is_string()) return;
  if (trim(found->get_ref<const std::string&>()).empty()) auth.erase(found);
}

// Settles the mode, then decides whether a token must be made. Without a mode, an existing token
// gives "token", a password alone gives "password", and neither gives "token" with a new token.
// With both present, the token wins. A mode already set is kept, and only "token" without a usable
// token gets a new one.
void apply_authentication(Json& document) {
  drop_if_blank(document, "mode");
  auto mode = nonblank_text_at(document, "/gateway/auth/mode");
  bool token = is_nonblank_string_at(document, "/gateway/auth/token");
  bool password = is_nonblank_string_at(document, "/gateway/auth/password");
  bool wants_token = false;
  if (!mode) {
    if (token) {
      ensure_default_at_path(document, {"gateway", "auth", "mode"}, "token");
    } else if (password) {
      ensure_default_at_path(document, {"gateway", "auth", "mode"}, "password");
    } else {
      ensure_default_at_path(document, {"gateway", "auth", "mode"}, "token");
      wants_token = true;
    }
  } else if (*mode == "token" && !token) {
    wants_token = true;
  }
  if (!wants_token) return;
  // A token of "  " is not null, so the default below would leave it in place unless it is erased
  // first.
  drop_if_blank(document, "token");
  ensure_default_at_path(document, {"gateway", "auth", "token"}, shell::new_gateway_token());
}

// Later releases ship the DuckDuckGo search as a plug-in of its own and
// refuse the whole file while it names a provider they lack, so the default
// is written only where the deployed package bundles it (or where nothing is
// deployed yet to ask).
bool duckduckgo_available() {
  auto home = shell::openclaw_home();
  return !platform::path_exists(home / "openclaw.mjs") ||
         platform::path_exists(home / "dist" / "extensions" / "duckduckgo");
}

void apply_defaults(Json& document) {
  ensure_default_at_path(document, {"gateway", "mode"}, "local");
  ensure_default_at_path(document, {"gateway", "bind"}, "loopback");
  ensure_default_at_path(document, {"gateway", "port"}, 18789);
  ensure_default_at_path(document, {"gateway", "controlUi", "enabled"}, true);
  ensure_default_at_path(document, {"tools", "profile"}, "coding");
  // The list is one value: a user's own list, even an empty one, is kept whole and not merged with
  // these entries.
  ensure_default_at_path(
      document, {"tools", "allow"},
      Json::array({"group:runtime", "group:fs", "browser", "group:sessions", "group:nodes",
                   "group:memory", "group:openclaw", "group:messaging"}));
  ensure_default_at_path(document, {"tools", "web", "search", "enabled"}, false);
  if (duckduckgo_available())
    ensure_default_at_path(document, {"tools", "web", "search", "provider"}, "duckduckgo");
  ensure_default_at_path(document, {"tools", "web", "fetch", "enabled"}, true);
  ensure_default_at_path(document, {"tools", "exec", "host"}, "gateway");
  ensure_default_at_path(document, {"tools", "exec", "security"}, "full");
  ensure_default_at_path(document, {"tools", "exec", "ask"}, "on-miss");
  ensure_default_at_path(document, {"tools", "exec", "applyPatch", "enabled"}, true);
  ensure_default_at_path(document, {"tools", "exec", "applyPatch", "workspaceOnly"}, true);
  apply_authentication(document);
}

}  // namespace

bool is_nonblank_string_at(const Json& document, std::string_view pointer) {
  const auto* value = find_value(document, pointer);
  return value && value->is_string() && !trim(value->get_ref<const std::string&>()).empty();
}

// Walks to the parent of the last key, making objects on the way: with gateway/port, {"gateway":
// 5} ends as {"gateway": {"port": 18789}}. The keys must not be empty, since back() is called on
// them.
void ensure_default_at_path(Json& document, const std::vector<std::string_view>& keys, Json value) {
  Json* current = &document;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    if (!current->is_object()) *current = Json::object();
    auto& child = (*current)[std::string(keys[i])];
    if (!child.is_object()) child = Json::object();
    current = &child;
  }
  if (!current->is_object()) *current = Json::object();
  auto& last = (*current)[std::string(keys.back())];
  // operator[] has just inserted null for a missing key, so this one test covers missing and
  // explicit null alike, while false, 0 and "" count as values and stay.
  if (last.is_null()) last = std::move(value);
}

OperationResult write_initial_openclaw_config() {
  packages::installer_log("[安装] 开始初始化 OpenClaw 配置");
  auto state = shell::openclaw_state_dir();
  std::error_code error;
  fs::create_directories(state, error);
  if (error) return {false, "创建配置目录失败", platform::system_error_text(error)};
  for (auto written : kStateFolders) {
    fs::create_directories(state / relative_folder(written), error);
    if (error)
      return {false, fmt::format("创建目录失败: {}", written), platform::system_error_text(error)};
  }

  // The defaults are OpenClaw's own keys: the file is written as it is,
  // without the full save's cleaning, media scripts and protected-file changes.
  auto written = config::run_config_transaction(
      {.label = "初始配置",
       .refresh_gateway = false,
       .load = config::ConfigLoad::kFileOnly,
       .write = config::ConfigWrite::kPlain,
       .unreadable = config::UnreadableConfig::kCopyAside,
       .copied_aside =
           [](const fs::path& copy) {
             packages::installer_log("[安装] 配置文件无法读取，已备份为 {} 后重新初始化",
                                     path_text(copy));
           }},
      [](config::ConfigEdit& edit) {
        // Works on the document the transaction loaded, so the user's values are there before the
        // defaults are tried.
        apply_defaults(edit.document());
        return ok();
      });
  if (!written) return {false, "配置初始化失败", std::move(written).error()};
  packages::installer_log("[安装] OpenClaw 配置初始化完成");
  return {true, "配置初始化成功！", std::nullopt};
}

Result<OperationResult> init_openclaw_config() {
  // The record is wrapped as a success even when it describes a failure, so callers must look
  // inside it.
  return write_initial_openclaw_config();
}

}  // namespace qm::commands::installer
