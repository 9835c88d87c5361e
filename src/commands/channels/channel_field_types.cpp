#include "commands/channels/channel_field_types.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

namespace qm::commands::channels {

namespace {

enum class Kind {
  kText,
  // A credential: its text, or one of OpenClaw's secret references
  // ({"source": "env", "provider": ..., "id": ...}), whose details the
  // release judges.
  kSecret,
  kFlag,
  // Ids of users or chats; OpenClaw takes numeric ids as numbers too.
  kIdList,
  kRules,
  kTarget,
};

struct TypedKey {
  std::string_view key;
  Kind kind;
};

// Keys every channel's form may carry.
constexpr std::array<TypedKey, 8> kCommonKeys{{
    {"name", Kind::kText},
    {"enabled", Kind::kFlag},
    {"dmPolicy", Kind::kText},
    {"allowFrom", Kind::kIdList},
    {"groupPolicy", Kind::kText},
    {"groupAllowFrom", Kind::kIdList},
    {"groups", Kind::kRules},
    {"defaultTo", Kind::kTarget},
}};

struct ChannelKeys {
  std::string_view channel;
  std::span<const TypedKey> keys;
};

constexpr std::array<TypedKey, 8> kFeishuKeys{{
    {"appId", Kind::kText},
    {"appSecret", Kind::kSecret},
    {"connectionMode", Kind::kText},
    {"domain", Kind::kText},
    {"verificationToken", Kind::kSecret},
    {"encryptKey", Kind::kSecret},
    {"webhookPath", Kind::kText},
    {"requireMention", Kind::kFlag},
}};
constexpr std::array<TypedKey, 2> kTelegramKeys{{
    {"botToken", Kind::kSecret},
    {"proxy", Kind::kText},
}};
constexpr std::array<TypedKey, 2> kWhatsappKeys{{
    {"authDir", Kind::kText},
    {"selfChatMode", Kind::kFlag},
}};
constexpr std::array<TypedKey, 6> kSlackKeys{{
    {"mode", Kind::kText},
    {"botToken", Kind::kSecret},
    {"appToken", Kind::kSecret},
    {"signingSecret", Kind::kSecret},
    {"requireMention", Kind::kFlag},
    {"channels", Kind::kRules},
}};
constexpr std::array<TypedKey, 3> kDiscordKeys{{
    {"token", Kind::kSecret},
    {"guilds", Kind::kRules},
    {"proxy", Kind::kText},
}};
constexpr std::array<TypedKey, 5> kImessageKeys{{
    {"cliPath", Kind::kText},
    {"dbPath", Kind::kText},
    {"remoteHost", Kind::kText},
    {"service", Kind::kText},
    {"region", Kind::kText},
}};
constexpr std::array<TypedKey, 2> kQqbotKeys{{
    {"appId", Kind::kText},
    {"clientSecret", Kind::kSecret},
}};
constexpr std::array<TypedKey, 4> kDingtalkKeys{{
    {"clientId", Kind::kText},
    {"clientSecret", Kind::kSecret},
    {"webhookUrl", Kind::kText},
    {"webhookSecret", Kind::kSecret},
}};

constexpr std::array<ChannelKeys, 8> kChannelKeys{{
    {"feishu", kFeishuKeys},
    {"telegram", kTelegramKeys},
    {"whatsapp", kWhatsappKeys},
    {"slack", kSlackKeys},
    {"discord", kDiscordKeys},
    {"imessage", kImessageKeys},
    {"qqbot", kQqbotKeys},
    {"dingtalk", kDingtalkKeys},
}};

const TypedKey* typed_key(std::string_view channel, std::string_view key) {
  auto named = [&](const TypedKey& typed) { return typed.key == key; };
  if (auto found = std::ranges::find_if(kCommonKeys, named); found != kCommonKeys.end())
    return &*found;
  for (const auto& entry : kChannelKeys) {
    if (entry.channel != channel) continue;
    if (auto found = std::ranges::find_if(entry.keys, named); found != entry.keys.end())
      return &*found;
  }
  return nullptr;
}

bool has_kind(const Json& value, Kind kind) {
  switch (kind) {
    case Kind::kText:
      return value.is_string();
    case Kind::kSecret:
      return value.is_string() || value.is_object();
    case Kind::kFlag:
      return value.is_boolean();
    case Kind::kIdList:
      return value.is_array() && std::ranges::all_of(value, [](const Json& item) {
               return item.is_string() || item.is_number();
             });
    case Kind::kRules:
      return value.is_object();
    case Kind::kTarget:
      return value.is_string() || value.is_number();
  }
  return false;
}

std::string_view kind_text(Kind kind) {
  switch (kind) {
    case Kind::kText:
      return "文本";
    case Kind::kSecret:
      return "文本或密钥引用";
    case Kind::kFlag:
      return "true 或 false";
    case Kind::kIdList:
      return "文本列表";
    case Kind::kRules:
      return "JSON 对象";
    case Kind::kTarget:
      return "文本或数字";
  }
  return "文本";
}

Status refuse(std::string_view id, std::string_view path, std::string_view kind) {
  // "必须是文本", but "必须是 JSON 对象": Latin words stand apart.
  bool latin = !kind.empty() && static_cast<unsigned char>(kind.front()) < 0x80;
  return fail("{} 配置无效: {} 必须是{}{}", id, path, latin ? " " : "", kind);
}

Status check_settings(std::string_view id, const Json& settings, const std::string& prefix) {
  for (const auto& [key, value] : settings.items()) {
    if (value.is_null()) continue;
    const TypedKey* typed = typed_key(id, key);
    if (typed && !has_kind(value, typed->kind))
      return refuse(id, prefix + key, kind_text(typed->kind));
  }
  return ok();
}

}  // namespace

Status check_channel_field_types(const ChannelConfig& channel) {
  const std::string_view id = channel.id;
  for (const auto& [key, value] : channel.config) {
    if (value.is_null()) continue;
    if (key == "defaultAccount") {
      if (!value.is_string()) return refuse(id, key, "文本");
      continue;
    }
    if (key == "accounts") {
      if (!value.is_object()) return refuse(id, key, "JSON 对象");
      for (const auto& [account_id, account] : value.items()) {
        std::string path = "accounts." + account_id;
        if (!account.is_object()) return refuse(id, path, "JSON 对象");
        QM_TRY_STATUS(check_settings(id, account, path + "."));
      }
      continue;
    }
    const TypedKey* typed = typed_key(id, key);
    if (typed && !has_kind(value, typed->kind)) return refuse(id, key, kind_text(typed->kind));
  }
  return ok();
}

}  // namespace qm::commands::channels
