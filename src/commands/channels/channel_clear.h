#pragma once
// Clearing one channel: its entry under `channels`, its plug-in entries, its
// env-file values and, for WeChat, its route bindings. The WeChat plug-in's
// own files stay (its logins are its own).

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::channels {

// The edit of the document (under the lock): removes `channels.<id>`, the id
// from `plugins.allow` and `plugins.entries.<id>` (for WeChat also the legacy
// `wechat` keys and every WeChat route binding). An allow list that names
// only the channel is never emptied (OpenClaw would then load every plug-in):
// it stays, and `plugins.entries.<id>` becomes {"enabled": false}. Creates
// nothing else: a document without `channels` or `plugins` gets neither.
void remove_channel_config(Json& document, std::string_view id);

// The front-end command: refuses an id that is not one of the nine channels
// ("渠道 ID 无效: <id as a JSON string>"), clears it under the configuration
// transaction ("渠道配置"), removes its env-file keys and answers
// "<id> 配置已清空". Errors: the load's, the save's or the gateway refresh's
// text.
Result<std::string> clear_channel_config(const std::string& channel_id);

}  // namespace qm::commands::channels
