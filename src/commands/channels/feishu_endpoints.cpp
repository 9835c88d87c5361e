/*
 * Chooses the base address for a request to the accounts service or the open platform, for Feishu
 * or for Lark, and lets it through only if it may carry secrets. feishu_base reads the stored
 * manager settings and hands them to feishu_base_from, which takes the configured value or the
 * built-in origin, strips trailing slashes and returns the text only after check_base accepts it.
 */
#include "commands/channels/feishu_endpoints.h"

#include <fmt/format.h>

#include "base/text.h"
#include "commands/config/store/manager_settings.h"
#include "platform/http_client.h"

namespace qm::commands::channels {
namespace {

// The result points into `settings`, so it is valid only while that document lives unchanged. A
// document or `feishu` value that isn't an object gives null, just like a missing key.
const Json* setting(const Json& settings, std::string_view key) {
  if (!settings.is_object()) return nullptr;
  auto feishu = settings.find("feishu");
  if (feishu == settings.end() || !feishu->is_object()) return nullptr;
  auto found = feishu->find(key);
  return found == feishu->end() ? nullptr : &*found;
}

std::string_view setting_key(FeishuService service, bool lark) {
  if (service == FeishuService::kAccounts) return lark ? "larkAccountsBase" : "accountsBase";
  return lark ? "larkOpenBase" : "openBase";
}

std::string_view default_base(FeishuService service, bool lark) {
  if (service == FeishuService::kAccounts) return lark ? kLarkAccountsBase : kFeishuAccountsBase;
  return lark ? kLarkOpenBase : kFeishuOpenBase;
}

Status check_base(std::string_view base, bool loopback_http) {
  auto refused = [&] {
    return fail("飞书接口地址不安全，已拒绝请求: {}（仅允许 https 地址）",
                platform::url_without_credentials(base));
  };
  auto parsed = platform::parse_absolute_url(base);
  if (!parsed) return refused();
  if (parsed->starts_with("https://")) return ok();
  // Only the test's own loopback server may speak plain http: nothing else
  // sees a secret in the clear.
  if (loopback_http && parsed->starts_with("http://") && platform::url_host(*parsed) == "127.0.0.1")
    return ok();
  return refused();
}

}  // namespace

Result<std::string> feishu_base_from(const Json& settings, FeishuService service, bool lark) {
  std::string_view base = default_base(service, lark);
  const Json* chosen = setting(settings, setting_key(service, lark));
  if (chosen && chosen->is_string() && !trim(chosen->get_ref<const std::string&>()).empty())
    base = trim(chosen->get_ref<const std::string&>());
  while (base.ends_with('/')) base.remove_suffix(1);
  // Only a JSON true opens the loopback exception; the text "true" or the number 1 does not.
  const Json* loopback = setting(settings, "loopbackHttp");
  QM_TRY_STATUS(check_base(base, loopback && *loopback == true));
  return std::string(base);
}

Result<std::string> feishu_base(FeishuService service, bool lark) {
  return feishu_base_from(QM_TRY(config::read_manager_settings()), service, lark);
}

}  // namespace qm::commands::channels
