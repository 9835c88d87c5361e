#include "commands/channels/channel_field_types.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/config/release/openclaw_release.h"

namespace qm::commands::channels {

namespace {

enum class Kind {
  kText,
  // A credential: its text, or one of OpenClaw's secret references
  // ({"source": "env", "provider": "default", "id": "DISCORD_TOKEN"}), held
  // to the shape the releases check (secret_ref_fault).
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

// What is wrong with an object given for a credential: the member it is
// about (empty for the object itself) and what it must be.
struct RefFault {
  std::string member;
  std::string kind;
};

bool is_lower_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool is_upper_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_alnum(char c) {
  return is_upper_alnum(c) || (c >= 'a' && c <= 'z');
}

// One character that `first` takes, then only characters that `rest` takes,
// at most `longest` in all: the releases' patterns for these names.
bool is_name(std::string_view text, std::size_t longest, bool (*first)(char), bool (*rest)(char)) {
  return !text.empty() && text.size() <= longest && first(text.front()) &&
         std::ranges::all_of(text.substr(1), rest);
}

bool is_provider_alias(std::string_view text) {
  return is_name(
      text, 64, [](char c) { return c >= 'a' && c <= 'z'; },
      [](char c) { return is_lower_alnum(c) || c == '_' || c == '-'; });
}

bool is_env_name(std::string_view text) {
  return is_name(
      text, 128, [](char c) { return c >= 'A' && c <= 'Z'; },
      [](char c) { return is_upper_alnum(c) || c == '_'; });
}

// "value" (a file that holds the one secret) or an absolute JSON pointer,
// where "~" only escapes: "~0" or "~1".
bool is_file_ref_id(std::string_view text) {
  if (text == "value") return true;
  if (!text.starts_with('/')) return false;
  for (std::size_t at = 0; at < text.size(); ++at)
    if (text[at] == '~' && (at + 1 == text.size() || (text[at + 1] != '0' && text[at + 1] != '1')))
      return false;
  return true;
}

bool is_exec_id_char(char c) {
  return is_alnum(c) || std::string_view("._:/-").find(c) != std::string_view::npos;
}
bool is_newer_exec_id_char(char c) {
  return is_exec_id_char(c) || c == '#';
}

// An exec reference's id is handed to the user's secret program: no "." or
// ".." step in it, whatever the characters.
bool is_exec_ref_id(std::string_view text, bool with_hash) {
  if (!is_name(text, 256, is_alnum, with_hash ? is_newer_exec_id_char : is_exec_id_char))
    return false;
  for (std::size_t start = 0; start <= text.size();) {
    auto end = std::min(text.find('/', start), text.size());
    auto step = text.substr(start, end - start);
    if (step == "." || step == "..") return false;
    start = end + 1;
  }
  return true;
}

// The secret reference as both releases check it: exactly `source`,
// `provider` and `id`, all texts, the source one they know and provider and
// id of the forms they take; none when it is one. An object of any other
// shape makes the release refuse the whole file. The source "store" and "#"
// in an exec id only where the installed release takes them (asked only when
// a reference uses one).
std::optional<RefFault> secret_ref_fault(const Json& ref) {
  constexpr std::string_view kShape = "文本或密钥引用（只含 source、provider、id 三项）";
  if (ref.size() != 3 || !ref.contains("source") || !ref.contains("provider") ||
      !ref.contains("id"))
    return RefFault{"", std::string(kShape)};
  for (const char* member : {"source", "provider", "id"})
    if (!ref[member].is_string()) return RefFault{std::string(".") + member, "文本"};
  const auto& source = ref["source"].get_ref<const std::string&>();
  const auto& provider = ref["provider"].get_ref<const std::string&>();
  const auto& id = ref["id"].get_ref<const std::string&>();
  bool newer = false;
  bool asked = false;
  auto takes_newer = [&] {
    if (!asked) newer = config::release_takes_secret_store_refs();
    asked = true;
    return newer;
  };
  bool store = source == "store" && takes_newer();
  if (source != "env" && source != "file" && source != "exec" && !store)
    return RefFault{".source", takes_newer() ? "env、file、exec 或 store" : "env、file 或 exec"};
  if (!is_provider_alias(provider))
    return RefFault{".provider",
                    "小写字母开头、由小写字母、数字、_ 或 - 组成的名称（至多 64 个字符）"};
  if ((source == "env" || source == "store") && !is_env_name(id))
    return RefFault{".id", "大写字母开头、由大写字母、数字或 _ 组成的名称（至多 128 个字符）"};
  if (source == "file" && !is_file_ref_id(id))
    return RefFault{".id", "value 或以 / 开头的 JSON 指针（~ 只能写作 ~0 或 ~1）"};
  if (source == "exec") {
    bool hash = id.find('#') != std::string::npos && takes_newer();
    if (!is_exec_ref_id(id, hash))
      return RefFault{".id", fmt::format("字母或数字开头、由字母、数字或 {} 组成的名称（至多 256 "
                                         "个字符），其中不含 . 或 .. 段",
                                         hash ? ". _ : / # -" : ". _ : / -")};
  }
  return std::nullopt;
}

Status refuse(std::string_view id, std::string_view path, std::string_view kind) {
  // "必须是文本", but "必须是 JSON 对象": Latin words stand apart.
  bool latin = !kind.empty() && static_cast<unsigned char>(kind.front()) < 0x80;
  return fail("{} 配置无效: {} 必须是{}{}", id, path, latin ? " " : "", kind);
}

Status check_value(std::string_view id, std::string_view key, const std::string& path,
                   const Json& value) {
  const TypedKey* typed = typed_key(id, key);
  if (!typed) return ok();
  if (!has_kind(value, typed->kind)) return refuse(id, path, kind_text(typed->kind));
  if (typed->kind == Kind::kSecret && value.is_object())
    if (auto fault = secret_ref_fault(value)) return refuse(id, path + fault->member, fault->kind);
  return ok();
}

Status check_settings(std::string_view id, const Json& settings, const std::string& prefix) {
  for (const auto& [key, value] : settings.items())
    if (!value.is_null()) QM_TRY_STATUS(check_value(id, key, prefix + key, value));
  return ok();
}

}  // namespace

std::vector<ChannelKeyType> channel_key_types() {
  auto kind_name = [](Kind kind) -> std::string_view {
    switch (kind) {
      case Kind::kText:
        return "text";
      case Kind::kSecret:
        return "secret";
      case Kind::kFlag:
        return "flag";
      case Kind::kIdList:
        return "id list";
      case Kind::kRules:
        return "rules";
      case Kind::kTarget:
        return "target";
    }
    return "text";
  };
  std::vector<ChannelKeyType> listed;
  for (const auto& typed : kCommonKeys) listed.push_back({"", typed.key, kind_name(typed.kind)});
  for (const auto& entry : kChannelKeys)
    for (const auto& typed : entry.keys)
      listed.push_back({entry.channel, typed.key, kind_name(typed.kind)});
  return listed;
}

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
    QM_TRY_STATUS(check_value(id, key, key, value));
  }
  return ok();
}

}  // namespace qm::commands::channels
