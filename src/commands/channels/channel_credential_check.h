#pragma once
// The channel credential check: the plug-in of the channel present, then for Feishu/Lark
// the saved App ID and App Secret checked against the open platform's tenant
// token endpoint, and for every other channel OpenClaw's own credential probe
// (`openclaw channels capabilities --json`) judged entry by entry.
//
// The open-platform base addresses are manager settings (feishu_endpoints.h).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "commands/answers.h"

namespace qm::commands::channels {

// `channels capabilities` takes 10-17 s on 2026.9 (it loads every channel
// plug-in first); 15 s was too tight there.
inline constexpr std::chrono::seconds kCapabilitiesLimit{30};

// `test_channel`: the verdict; fails only when the Feishu request itself
// fails ("创建 HTTP 客户端失败: {}", "飞书 API 连接失败: {}", "解析飞书响应失败: {}",
// the refusal of an unsafe open-platform address).
Result<ChannelTestResult> test_channel(const std::string& channel_type,
                                       const std::optional<std::string>& account_id);

// The Feishu account the check reads: the named account, else the channel's
// `defaultAccount`, else the first account in key order, else the channel
// object itself; none without a readable configuration or `channels.feishu`.
struct FeishuAccountConfig {
  Json entry;
  // Where it stands, as OpenClaw names a place of its configuration
  // ("channels.feishu.accounts.main").
  std::string at;
};
std::optional<FeishuAccountConfig> find_feishu_account_config(
    const std::optional<std::string>& account_id);

// The capabilities entry of a channel (and account) in the probe's document:
// the document itself when it is an array, else its first array among
// `channels`, `reports`, `results`, `data`, `items`, `capabilities`. The
// channel is compared with the entries' `channel` as given, except that
// "weixin" and "openclaw-weixin" name the same channel; with an account the
// entry of that account wins, else the channel's first.
std::optional<Json> find_capabilities_entry(const Json& document, std::string_view channel,
                                            const std::optional<std::string>& account_id);

// The detail of a failed probe: "状态码 {}", the probe's error and the entry's
// last error, joined with "；"; "凭证校验失败" when there is none of them.
std::string read_probe_status(const Json& entry);

}  // namespace qm::commands::channels
