#pragma once
// The channels of openclaw.json as the channels page and the agents page read
// them.

#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/channels/channel_records.h"

namespace qm::commands::channels {

// The nine channels in the page's order, each with its stored settings (for
// WeChat the legacy `wechat` entry when `openclaw-weixin` is absent) and the
// values the list fills in where they are missing: the test targets of the
// env file, DingTalk's client credentials from its app credentials, and the
// WeChat accounts reconciled with the plug-in's own list. Writes nothing.
// Fails with the configuration load's error text.
Result<std::vector<ChannelConfig>> get_channels_config();

// Whether the id is one of the nine channels. The writers take no other: the
// id names a key of openclaw.json and, upper-cased, the channel's env-file
// keys.
bool is_channel_id(std::string_view id);

}  // namespace qm::commands::channels
