/*
 * Brings a channel's `accounts`, its `defaultAccount` and the WeChat route bindings into
 * agreement. Account ids are compared by the slug normalize_account_id makes, so spelling variants
 * of one id meet in one entry. sync_weixin_channel_accounts runs the whole path: it gathers the
 * known ids, normalizes the channel, prunes stale accounts, normalizes again and last prunes the
 * bindings. The functions edit the JSON in place and leave parts of an unexpected type alone or
 * reset them, without reporting an error.
 */
#include "commands/channels/channel_accounts.h"

#include "base/text.h"
#include "commands/config/store/json_files.h"
#include "utils/shell/locations.h"

namespace qm::commands::channels {

namespace {

bool is_blank_text(const Json& value) {
  return value.is_string() && trim(value.get_ref<const std::string&>()).empty();
}

// Text that is missing, no text, blank, or equal to `initial` once trimmed.
bool is_initial_text(const Json& value, std::string_view initial, bool ignore_ascii_case) {
  if (!value.is_string()) return true;
  auto text = trim(value.get_ref<const std::string&>());
  if (text.empty()) return true;
  return ignore_ascii_case ? equals_ignore_ascii_case(text, initial) : text == initial;
}

// Merges the entries whose keys share a slug. With "Bot-A" holding name "x" and token "t", and
// "bot-a" holding name "y", the result is one "bot-a" with name "y" and token "t". A key without a
// slug is dropped; a value that is no object still leaves an empty account.
Json normalize_accounts_map(const Json& accounts) {
  Json result = Json::object();
  // Entries already under their own slug go first, so that the canonical key
  // wins field by field over its spelling variants.
  for (bool canonical_pass : {true, false}) {
    for (const auto& [key, value] : accounts.items()) {
      auto slug = normalize_account_id(key);
      if (!slug || (*slug == key) != canonical_pass) continue;
      auto& target = result[*slug];
      if (!target.is_object()) target = Json::object();
      if (!value.is_object()) continue;
      for (const auto& [field, field_value] : value.items()) {
        auto found = target.find(field);
        // A null or blank field counts as unset, so a later variant may still fill it; otherwise
        // the first value found stays.
        if (found == target.end() || found->is_null() || is_blank_text(*found))
          target[field] = field_value;
      }
    }
  }
  return result;
}

// The `default` account the first channel setup writes, untouched since:
// nothing but the initial dmPolicy, name and an `enabled` that is not false.
bool is_placeholder_account(const Json& account) {
  // An unlisted field, even a null one, makes the account a real one.
  if (!account.is_object() || account.empty()) return true;
  for (const auto& [field, value] : account.items()) {
    bool placeholder = field == "dmPolicy"  ? is_initial_text(value, "pairing", true)
                       : field == "enabled" ? value != Json(false)
                       : field == "name"    ? is_initial_text(value, "默认账号", false)
                                            : false;
    if (!placeholder) return false;
  }
  return true;
}

void drop_placeholder_default_account(Json& channel) {
  auto accounts = channel.find("accounts");
  if (accounts == channel.end() || !accounts->is_object()) return;
  auto account = accounts->find("default");
  if (account != accounts->end() && is_placeholder_account(*account)) accounts->erase(account);
  // An empty `accounts` goes too: normalize_channel_accounts takes the first key of whatever is
  // left.
  if (accounts->empty()) channel.erase(accounts);
}

// Tells whether an account carries a setting worth keeping although its id is unknown. {"enabled":
// true, "name": " "} does not; a false `enabled` does, since dropping the entry would lose the
// switch-off.
bool holds_something_of_substance(const Json& account) {
  for (const auto& [field, value] : account.items()) {
    if (field == "enabled") {
      if (value == Json(false)) return true;
    } else if (field == "name") {
      if (value.is_string() && !is_blank_text(value)) return true;
    } else if (!value.is_null()) {
      return true;
    }
  }
  return false;
}

// The slugs of the ids: the plug-in's list holds ids as WeChat gives them
// ("Bot-A", "abc@im.bot"), while account keys and bindings are compared by
// their slugs.
AccountIds account_slugs(const AccountIds& ids) {
  AccountIds slugs;
  for (const auto& id : ids)
    if (auto slug = normalize_account_id(id)) slugs.insert(std::move(*slug));
  return slugs;
}

}  // namespace

std::optional<std::string> normalize_account_id(std::string_view text) {
  std::string slug;
  // Bytes of non-ASCII characters are separators like any other, so a
  // multi-byte character adds one "-" at most.
  for (unsigned char c : trim(text)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      slug.push_back(static_cast<char>(c));
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.empty()) return std::nullopt;
  return slug;
}

void normalize_channel_accounts(Json& channel) {
  if (!channel.is_object()) return;
  if (auto accounts = channel.find("accounts"); accounts != channel.end())
    *accounts = accounts->is_object() ? normalize_accounts_map(*accounts) : Json::object();
  drop_placeholder_default_account(channel);

  auto chosen = channel.find("defaultAccount");
  if (chosen != channel.end() && chosen->is_string()) {
    // Text that is not blank but has no slug stays for now; the account check below replaces or
    // removes it.
    if (auto slug = normalize_account_id(chosen->get_ref<const std::string&>())) {
      *chosen = *slug;
    } else if (is_blank_text(*chosen)) {
      channel.erase(chosen);
    }
  }
  auto accounts = channel.find("accounts");
  // Without accounts a default would name nothing.
  if (accounts == channel.end()) {
    channel.erase("defaultAccount");
    return;
  }
  chosen = channel.find("defaultAccount");
  if (chosen != channel.end() && chosen->is_string() &&
      accounts->contains(chosen->get_ref<const std::string&>()))
    return;
  // drop_placeholder_default_account leaves no empty `accounts`.
  channel["defaultAccount"] = accounts->begin().key();
}

void normalize_channel_object_accounts(std::map<std::string, Json>& config) {
  // Works on a copy as one JSON object and then replaces the whole map, so that removed keys
  // vanish from it as well.
  Json channel = config;
  normalize_channel_accounts(channel);
  config = channel.get<std::map<std::string, Json>>();
}

std::vector<std::string> read_weixin_account_ids() {
  auto file = shell::openclaw_state_dir() / "openclaw-weixin" / "accounts.json";
  auto read = config::read_json_file(file);
  std::vector<std::string> ids;
  // A failed read, no content or a non-array all give an empty list. Ids keep their spelling; only
  // surrounding blanks go.
  if (!read || !*read || !(*read)->is_array()) return ids;
  for (const auto& item : **read) {
    if (!item.is_string()) continue;
    auto id = trim(item.get_ref<const std::string&>());
    if (!id.empty()) ids.emplace_back(id);
  }
  return ids;
}

// Keeps an entry whose slug is known or which holds a setting of its own; a key without a slug
// goes in either case.
void prune_stale_weixin_accounts(Json& accounts, const AccountIds& known_ids) {
  if (!accounts.is_object()) return;
  auto known_slugs = account_slugs(known_ids);
  for (auto entry = accounts.begin(); entry != accounts.end();) {
    auto slug = normalize_account_id(entry.key());
    bool keep = slug && (known_slugs.contains(*slug) ||
                         (entry->is_object() && holds_something_of_substance(*entry)));
    // erase answers the entry after the removed one, so the loop header must not advance.
    entry = keep ? std::next(entry) : accounts.erase(entry);
  }
}

// Answers true when the binding is to be kept. `account_ids` must already be slugs. Bindings of
// other channels, other types or an unexpected shape are kept.
bool prune_wechat_bindings(const Json& binding, const AccountIds& account_ids) {
  if (!binding.is_object()) return true;
  if (auto type = binding.find("type");
      type != binding.end() && type->is_string() && *type != "route")
    return true;
  auto match = binding.find("match");
  if (match == binding.end() || !match->is_object()) return true;
  auto channel = match->find("channel");
  if (channel == match->end() || !channel->is_string() ||
      (*channel != "wechat" && *channel != "openclaw-weixin"))
    return true;
  auto account = match->find("accountId");
  // A WeChat route that names no account is dropped, even while accounts exist.
  if (account == match->end() || !account->is_string()) return false;
  auto id = trim(account->get_ref<const std::string&>());
  if (id.empty()) return false;
  // The wildcard stays as long as there is an account for it to match.
  if (id == "*") return !account_ids.empty();
  auto slug = normalize_account_id(id);
  return slug && account_ids.contains(*slug);
}

void prune_channel_bindings(Json& document, const AccountIds& account_ids) {
  if (!document.is_object()) return;
  auto bindings = document.find("bindings");
  if (bindings == document.end() || !bindings->is_array()) return;
  // The kept bindings move into a new array in their old order, which then replaces the emptied
  // one.
  Json kept = Json::array();
  for (auto& binding : *bindings)
    if (prune_wechat_bindings(binding, account_ids)) kept.push_back(std::move(binding));
  *bindings = std::move(kept);
}

// Drops only the exact text "wechat"; other items, "openclaw-weixin" included, keep their order.
void remove_legacy_wechat_ids(Json& array) {
  if (!array.is_array()) return;
  Json kept = Json::array();
  for (auto& item : array)
    if (item != Json("wechat")) kept.push_back(std::move(item));
  array = std::move(kept);
}

void sync_weixin_channel_accounts(Json& document, const AccountIds& extra_ids) {
  auto known_ids = extra_ids;
  for (auto& id : read_weixin_account_ids()) known_ids.insert(std::move(id));
  Json* channel = nullptr;
  if (auto channels = document.find("channels");
      channels != document.end() && channels->is_object()) {
    // The old "wechat" key is used only when "openclaw-weixin" is absent; with both present it
    // stays as it is.
    if (auto found = channels->find("openclaw-weixin"); found != channels->end())
      channel = &*found;
    else if (auto legacy = channels->find("wechat"); legacy != channels->end())
      channel = &*legacy;
  }
  if (channel) {
    // Merging comes before pruning, so that an account is judged with the fields of all its
    // spellings.
    normalize_channel_accounts(*channel);
    if (channel->is_object())
      if (auto accounts = channel->find("accounts");
          accounts != channel->end() && accounts->is_object()) {
        prune_stale_weixin_accounts(*accounts, known_ids);
        if (accounts->empty()) channel->erase(accounts);
      }
    // Pruning may have removed the account `defaultAccount` names; the second run picks a
    // remaining one or drops the key.
    normalize_channel_accounts(*channel);
  }
  // Runs without a channel entry too, since bindings can outlast it.
  prune_channel_bindings(document, account_slugs(known_ids));
}

}  // namespace qm::commands::channels
