#pragma once
// Where the Feishu/Lark services are reached: the accounts service (the QR
// login's app registration) and the open platform (the channel test's tenant
// token), one base each for Feishu and for Lark. They are manager settings,
// the `feishu` object of manager-settings.json:
//
//   {"accountsBase": "...", "larkAccountsBase": "...",
//    "openBase": "...", "larkOpenBase": "...", "loopbackHttp": false}
//
// A missing or blank base is the service's own https origin. Both requests
// carry secrets (the app secret, the device code that yields one), so a base
// is used only when it is https (the client always verifies certificates);
// plain http only for 127.0.0.1 and only while `loopbackHttp` is true, which
// is what a test's loopback server needs. Any other base is refused before a
// request is made.

#include <chrono>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::channels {

enum class FeishuService { kAccounts, kOpenPlatform };

inline constexpr std::string_view kFeishuAccountsBase = "https://accounts.feishu.cn";
inline constexpr std::string_view kLarkAccountsBase = "https://accounts.larksuite.com";
inline constexpr std::string_view kFeishuOpenBase = "https://open.feishu.cn";
inline constexpr std::string_view kLarkOpenBase = "https://open.larksuite.com";

// The base of `service` for Lark (`lark`) or Feishu, from a settings document
// (the object manager-settings.json holds), without trailing slashes; refused
// with "飞书接口地址不安全，已拒绝请求: {}（仅允许 https 地址）" when it is
// neither https nor an allowed loopback http address, or does not parse.
Result<std::string> feishu_base_from(const Json& settings, FeishuService service, bool lark);

// The same from the stored manager settings; their read error otherwise.
Result<std::string> feishu_base(FeishuService service, bool lark);

}  // namespace qm::commands::channels
