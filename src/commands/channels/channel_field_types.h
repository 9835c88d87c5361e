#pragma once
// The JSON types of the channel keys the channels page edits. OpenClaw
// refuses the whole file for one value of the wrong type (a numeric bot
// token), and with it every `openclaw` command, so a save checks what it is
// about to write before anything is written.

#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/channels/channel_records.h"

namespace qm::commands::channels {

// Checks the values of the record's `config` that the page's forms edit, at
// the channel's top level and in each of its `accounts` (null, which removes
// a key, always passes; keys the page does not edit are the release's to
// judge). A credential is a text or a secret reference of the shape the
// releases take: exactly `source`, `provider` and `id`, each of its source's
// form. Refuses the first wrong one: "<id> 配置无效: <path> 必须是<kind>",
// e.g. "discord 配置无效: token 必须是文本或密钥引用" or
// "discord 配置无效: token.source 必须是 env、file 或 exec".
Status check_channel_field_types(const ChannelConfig& channel);

// One key whose type a save checks: its channel (empty for the keys every
// channel's form may carry) and the kind of value it takes: "text", "secret"
// (a text or a secret reference), "flag" (true or false), "id list" (texts or
// numbers), "rules" (a JSON object) or "target" (a text or a number).
struct ChannelKeyType {
  std::string_view channel;
  std::string_view key;
  std::string_view kind;
};

// Every checked key, the common ones first, then channel by channel; for the
// front end's test that holds the channels page's fields to them.
std::vector<ChannelKeyType> channel_key_types();

}  // namespace qm::commands::channels
