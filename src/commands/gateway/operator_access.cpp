#include "commands/gateway/operator_access.h"

#include <algorithm>
#include <chrono>

#include "base/text.h"
#include "commands/config/release/openclaw_release.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/json_files.h"
#include "commands/config/store/object_at.h"
#include "commands/gateway/device_identity.h"
#include "platform/bounded_read.h"
#include "platform/files.h"
#include "utils/shell/locations.h"

namespace qm::commands::gateway {
namespace {

// OpenClaw's files, read no further than these: an entry of the pairing store
// is a few hundred bytes, the CLI's identity less.
constexpr std::size_t kPairingStoreLimitBytes = 8 * 1024 * 1024;
constexpr std::size_t kIdentityLimitBytes = 64 * 1024;

// Sets the member to `value` unless it already is that string.
void set_string_field(Json& entry, const char* key, std::string_view value, bool& changed) {
  auto found = entry.find(key);
  if (found != entry.end() && found->is_string() && found->get<std::string>() == value) return;
  entry[key] = value;
  changed = true;
}

void set_equal_field(Json& entry, const char* key, const Json& value, bool& changed) {
  auto found = entry.find(key);
  if (found != entry.end() && *found == value) return;
  entry[key] = value;
  changed = true;
}

Status save_allowed_origins() {
  return config::run_config_transaction(
      {.label = "Gateway 控制台来源", .refresh_gateway = false},
      [](config::ConfigEdit& edit) { return add_local_ui_origins(edit.document()); });
}

// The operator role and scopes on a paired device's entry; answers whether
// anything changed. The manager's own entry and the CLI's are widened alike.
bool widen_to_operator(Json& entry) {
  bool changed = false;
  set_string_field(entry, "role", kOperatorRole, changed);
  set_equal_field(entry, "roles", Json::array({kOperatorRole}), changed);
  set_equal_field(entry, "scopes", operator_scopes(), changed);
  set_equal_field(entry, "approvedScopes", operator_scopes(), changed);
  return changed;
}

// The device id OpenClaw's CLI signs with; none while it has no identity.
std::optional<std::string> cli_device_id() {
  auto file = shell::openclaw_state_dir() / "identity" / "device.json";
  auto text = platform::read_file_up_to(file, kIdentityLimitBytes);
  if (!text) return std::nullopt;
  auto parsed = parse_json(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto id = parsed->find("deviceId");
  if (id == parsed->end() || !id->is_string()) return std::nullopt;
  auto trimmed = trim(id->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The CLI pairs itself read-only on its first call (a listing); every later
// change would then wait for a scope upgrade that nobody approves. Its entry,
// when the store has one, gets the operator scopes; answers whether it changed.
bool widen_cli_entry(Json& store) {
  auto id = cli_device_id();
  if (!id) return false;
  auto entry = store.find(*id);
  if (entry == store.end() || !entry->is_object()) return false;
  return widen_to_operator(*entry);
}

Result<std::optional<Json>> read_pairing_store(const std::filesystem::path& file) {
  if (!platform::path_exists(file)) return std::optional<Json>();
  auto text = platform::read_file_up_to(file, kPairingStoreLimitBytes);
  if (!text) return fail("读取 paired.json 失败: {}", text.error());
  auto parsed = parse_json(*text);
  if (!parsed) return fail("解析 paired.json 失败: {}", parsed.error());
  // Any other shape is OpenClaw's store gone wrong, not an empty one:
  // writing our entry alone would drop whatever the file still holds.
  if (!parsed->is_object()) return fail("解析 paired.json 失败: 内容不是 JSON 对象");
  return std::optional<Json>(std::move(*parsed));
}

std::filesystem::path pairing_store_path() {
  return shell::openclaw_state_dir() / "devices" / "paired.json";
}

Result<std::string> update_pairing_store(const DeviceIdentity& identity) {
  auto file = pairing_store_path();
  auto guard = lock_device_access();
  // The store holds the devices' tokens: the folder and the file are the user's alone.
  if (auto created = platform::create_parent_folders(file, platform::FileSecrecy::kSecret);
      !created)
    return fail("创建设备目录失败: {}", created.error());

  Json store = QM_TRY(read_pairing_store(file)).value_or(Json::object());
  auto now = QM_TRY(unix_time_ms());

  bool cli_changed = widen_cli_entry(store);
  auto& entry = store[identity.device_id];
  if (!entry.is_object()) entry = Json::object();
  bool existing = !entry.empty();
  bool changed = false;
  set_string_field(entry, "deviceId", identity.device_id, changed);
  set_string_field(entry, "publicKey", identity.public_key, changed);
  set_string_field(entry, "platform", kClientPlatform, changed);
  set_string_field(entry, "deviceFamily", kDeviceFamily, changed);
  set_string_field(entry, "clientId", kClientId, changed);
  set_string_field(entry, "clientMode", kClientMode, changed);
  if (widen_to_operator(entry)) changed = true;
  if (!entry.contains("tokens")) {
    entry["tokens"] = Json::object();
    changed = true;
  }
  if (!entry.contains("createdAtMs")) {
    entry["createdAtMs"] = now;
    changed = true;
  }
  bool approved = entry.contains("approvedAtMs");
  if (approved && !changed && !cli_changed)
    return std::string(existing ? "设备已配对" : "设备配对成功");
  if (!approved) entry["approvedAtMs"] = now;

  if (auto written = config::write_json_file(file, store, platform::FileSecrecy::kSecret); !written)
    return fail("写入 paired.json 失败: {}", written.error());
  if (approved && !changed) return std::string("设备已配对");
  return std::string(existing ? "设备已配对，并已补齐本地管理端所需权限" : "设备配对成功");
}

}  // namespace

Status add_local_ui_origins(Json& document) {
  if (document.is_null()) document = Json::object();
  Json* found_ui =
      QM_TRY(config::object_at(document, {"gateway", "controlUi"}, [](std::string_view step) {
        if (step.empty()) return std::string("配置文件不是 JSON 对象");
        return fmt::format("{} 配置不是 JSON 对象", step);
      }));
  Json& control_ui = *found_ui;

  Json origins = Json::array();
  if (auto found = control_ui.find("allowedOrigins");
      found != control_ui.end() && found->is_array()) {
    for (const auto& element : *found) {
      if (!element.is_string()) continue;
      auto origin = trim(element.get_ref<const std::string&>());
      if (!origin.empty()) origins.push_back(std::string(origin));
    }
  }
  for (auto origin : kLocalUiOrigins) {
    bool present = std::ranges::any_of(origins, [&](const Json& have) { return have == origin; });
    if (!present) origins.push_back(std::string(origin));
  }
  control_ui["allowedOrigins"] = std::move(origins);
  return ok();
}

Result<std::int64_t> unix_time_ms() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return fail("读取系统时间失败: 系统时间早于 1970-01-01");
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

Result<std::string> ensure_operator_device_pairing() {
  QM_TRY_STATUS(save_allowed_origins());
  auto identity = QM_TRY(load_or_create_device_identity());
  // Releases with their own pairing database never read the file (they only
  // warn about it at every start); they pair a loopback client that comes
  // with an allowed origin and the token without asking.
  if (!config::release_reads_pairing_file()) return std::string("设备已配对");
  return update_pairing_store(identity);
}

Status widen_cli_device_pairing() {
  auto file = pairing_store_path();
  auto guard = lock_device_access();
  auto store = QM_TRY(read_pairing_store(file));
  if (!store || !widen_cli_entry(*store)) return ok();
  if (auto written = config::write_json_file(file, *store, platform::FileSecrecy::kSecret);
      !written)
    return fail("写入 paired.json 失败: {}", written.error());
  return ok();
}

Result<std::string> ensure_gateway_operator_access() {
  return ensure_operator_device_pairing();
}

}  // namespace qm::commands::gateway
