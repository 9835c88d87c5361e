#pragma once
// Saving one channel the channels page edited: its settings merged into
// `channels.<id>`, single-account settings moved into `accounts`, the
// plug-in of a channel the save sets up, and for WeChat the
// accounts the user removed, with their route bindings and the plug-in's
// files of them.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/channels/channel_records.h"
#include "commands/config/store/config_write_lock.h"

namespace qm::commands::channels {

// What the save learns of a WeChat record before it takes the lock.
struct WeixinSubmission {
  // The submitted `config` named `accounts` / `defaultAccount` at all (a
  // record without them leaves the stored accounts and their files alone).
  bool had_accounts = false;
  bool had_default_account = false;
  // The ids of the plug-in's account list that the record no longer holds,
  // in list order, once each; only plain names (is_plain_account_id).
  std::vector<std::string> removed_ids;
};

// For WeChat: normalises the record's accounts, drops the stale empty ones and
// works out which of the plug-in's accounts the user removed. Any other
// channel is left alone and gets an empty submission.
WeixinSubmission prepare_weixin_submission(ChannelConfig& channel);

// Whether the value is a text with something besides white space.
bool is_non_blank_text(const Json* value);

// The object under `key`, made (replacing anything else there) when it is
// missing or no object.
Json& object_member(Json& object, const std::string& key);

// Names a channel's plug-in in the document: `plugins.entries.<id>.enabled`
// true (the rest of the entry, the plug-in's own `config`, kept) and the id
// added to a `plugins.allow` that already lists plug-ins. A new or empty allow
// list would switch off every plug-in it does not name (the AI providers among
// them), so an absent or empty one stays as it is. For WeChat the legacy
// `wechat` id gives way to "openclaw-weixin" in both. A `plugins` or
// `plugins.entries` that is no object becomes one.
void register_channel_plugin(Json& document, std::string_view id);

// The edit of the document (under the lock): the stored `channels.<id>` with
// the prepared record merged in (null removes a key). A save that changes the
// channel switches it on (a stored `enabled` becomes true, an absent one stays
// absent, a new channel gets true) and registers its plug-in
// (register_channel_plugin), unless the record's `config` sends `enabled`
// itself; a save that changes nothing leaves the switch and the plug-in
// settings as they are. Single-account keys the record
// changes at the top level move into `accounts`; DingTalk's legacy
// credentials give way to the client ones the user changed. A record with
// nothing in it for a channel that is not stored writes nothing. For WeChat
// also the legacy `wechat` channel goes and route bindings to accounts the
// entry no longer holds are dropped. A document that is no object is refused
// ("openclaw.json 配置格式无效").
Status put_channel_config(Json& document, const ChannelConfig& channel,
                          const WeixinSubmission& weixin);

// Whether a WeChat account id names its files by itself: not empty, no "." or
// "..", no "/", "\\", ":", ".." or control character. The plug-in writes
// such ids; any other in its list is never turned into a path.
bool is_plain_account_id(std::string_view id);

// Deletes the plug-in's files of removed WeChat accounts: their ids leave
// openclaw-weixin/accounts.json (deleted when none is left), and their three
// files under openclaw-weixin/accounts and their allow list under
// credentials go. Every failure is ignored.
void remove_weixin_account_files(const std::vector<std::string>& removed_ids);

// Removes the channel's three env-file keys (OPENCLAW_<ID>_USERID,
// _TESTCHATID, _TESTCHANNELID, the id upper-cased); failures are ignored.
void remove_channel_env_values(const config::ConfigWriteGuard& held, std::string_view id);

// The front-end command: refuses an id that is not one of the nine channels
// ("渠道 ID 无效: <id as a JSON string>") and a value of the wrong type
// (check_channel_field_types), saves under the configuration
// transaction ("渠道配置") and answers "<channel_type> 配置已保存". Errors:
// the load's, the save's or the gateway refresh's text.
Result<std::string> save_channel_config(ChannelConfig channel);

// The refusal of an id that is not one of the nine channels; shared with the
// clear.
Status check_channel_id(std::string_view id);

}  // namespace qm::commands::channels
