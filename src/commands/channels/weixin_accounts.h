#pragma once
// The WeChat accounts that a QR login connects, or that the user names, kept
// in `channels.openclaw-weixin` of openclaw.json (an older configuration has
// the channel under `channels.wechat`, which both writers move). Both write
// openclaw.json alone under CONFIG_WRITE_LOCK, without a gateway refresh: the
// gateway picks the account up from the plug-in's own files.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::channels {

// Copies into `target` every key of `source` whose value in `target` is
// absent, null or a blank text; every other key of `target` keeps its value,
// an object included (one level only). Nothing happens without a source or
// when either is no object.
void fill_missing_json_fields(Json& target, const Json* source);

// Records the account that a WeChat QR login connected: `reported_id` as the
// helper reported it, `requested_id` the account the login was started for
// (its settings move to the connected account), `name` the display name it was
// started with. The account becomes the default unless another existing
// account already is, and the plug-in is registered. Blocks on the
// configuration lock, so it may run on a plain thread (the login's wait
// job). Errors: "微信扫码写入账号不能为空", "微信渠道配置格式无效", or the
// load's or the write's text; openclaw.json is then unchanged.
Status persist_weixin_account(std::string_view reported_id,
                              std::optional<std::string> requested_id = std::nullopt,
                              std::optional<std::string> name = std::nullopt);

// The front-end command: gives the account its display name, creating the
// account (and the channel) when missing; the plug-in is registered only when
// `plugins.entries` does not name it yet (an existing entry is left alone). Answers
// "微信账号显示名称已更新". Errors: "微信账号 ID 不能为空", "显示名称不能为空"
// (neither loads the configuration), "微信渠道配置格式无效", or the load's or
// the write's text.
Result<std::string> set_weixin_account_display_name(const std::string& account_id,
                                                    const std::string& account_name);

}  // namespace qm::commands::channels
