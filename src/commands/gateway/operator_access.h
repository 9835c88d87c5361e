#pragma once
// Letting the manager's own page use the gateway as an operator, by writing
// OpenClaw's files directly instead of going through a pairing dialogue:
// the page's origins in `gateway.controlUi.allowedOrigins` of openclaw.json,
// and the manager's device as an approved operator in devices/paired.json.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::gateway {

// The origins the page runs under: the window's own scheme (what WebKitGTK
// sends as Origin from it), the host names other web views use for embedded
// pages, and the front end's development server.
inline constexpr std::array<std::string_view, 5> kLocalUiOrigins = {
    "app://localhost", "https://app.localhost", "http://app.localhost", "http://localhost:1420",
    "http://127.0.0.1:1420"};

// How the manager presents itself to the gateway. The gateway pins a paired
// device to the platform and family it was paired with, so the pairing entry
// and the connect request must say the same.
inline constexpr std::string_view kClientId = "openclaw-control-ui";
inline constexpr std::string_view kClientMode = "ui";
inline constexpr std::string_view kClientPlatform = "linux";
inline constexpr std::string_view kDeviceFamily = "desktop";
inline constexpr std::string_view kOperatorRole = "operator";

// Keeps the string entries of the allow list (trimmed, empty ones and
// non-strings dropped, in order) and appends the local origins it lacks. A
// missing or null `gateway` or `controlUi` becomes an object; one of another
// type is refused, leaving the document unchanged.
Status add_local_ui_origins(Json& document);

// Milliseconds since 1970 now; "读取系统时间失败: {}" for a clock before 1970.
Result<std::int64_t> unix_time_ms();

// The allow list (saved without a gateway refresh), then the identity, then
// the pairing entry (and the CLI device's entry widened as
// widen_cli_device_pairing does). Answers "设备配对成功", "设备已配对" or
// "设备已配对，并已补齐本地管理端所需权限". Where the installed release keeps
// pairing in its own database, no entry is written and the answer is
// "设备已配对". A paired.json that is not JSON, or whose content is not an
// object, is refused with "解析 paired.json 失败: {}" and left as it is. The
// caller must not hold CONFIG_WRITE_LOCK.
Result<std::string> ensure_operator_device_pairing();

// The entry of OpenClaw's own CLI device (its id from identity/device.json)
// in devices/paired.json widened to the operator scopes, as the pairing above
// does it. Nothing happens where the file or the entry does not exist. A
// paired.json that is not a JSON object is refused as above.
Status widen_cli_device_pairing();

// The command `ensure_gateway_operator_access`.
Result<std::string> ensure_gateway_operator_access();

}  // namespace qm::commands::gateway
