#pragma once
// The accounts of a channel object (`channels.<id>`): `accounts` maps account
// ids to account objects and `defaultAccount` names one of them. Every account
// id is a slug (normalize_account_id). WeChat keeps its own account list in
// the state folder (`openclaw-weixin/accounts.json`, written by its plug-in);
// the channel's accounts are reconciled with it. All edits are in memory and
// never fail; the caller loads and saves the document.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace qm::commands::channels {

using AccountIds = std::set<std::string, std::less<>>;

// The slug of a text: trimmed, ASCII letters lowered, letters, digits and "_"
// kept, every run of other characters one "-" (none at either end). None when
// nothing is left.
std::optional<std::string> normalize_account_id(std::string_view text);

// On an object: `accounts` rebuilt with slug keys and object values (accounts
// whose keys share a slug merged, the one under the canonical key winning
// field by field), the untouched placeholder `default` account dropped, an
// empty `accounts` removed, and `defaultAccount` naming one of the accounts
// (the first when it names none), removed together with `accounts`. Any other
// value is left alone.
void normalize_channel_accounts(Json& channel);
// The same on the `config` of a ChannelConfig.
void normalize_channel_object_accounts(std::map<std::string, Json>& config);

// The trimmed, non-blank texts of the WeChat plug-in's account list, in file
// order with duplicates; empty when the file is missing or unreadable or holds
// no array (the plug-in, another process, may be rewriting it).
std::vector<std::string> read_weixin_account_ids();

// Removes from an `accounts` object the entries whose key has no slug, and
// those whose slug is not the slug of one of the known ids (raw ids, as the
// plug-in's list holds them, or slugs) and that hold nothing a user entered:
// no `enabled` false, no non-blank `name`, no other non-null field.
void prune_stale_weixin_accounts(Json& accounts, const AccountIds& known_ids);

// ---- route bindings ----------------------------------------------------------
//
// The top-level `bindings` route agents to channel accounts: {agentId, type,
// match {channel, accountId}}, a missing `type` (or one that is no text)
// counting as "route", `accountId` "*" meaning every account. Only WeChat's
// route bindings ("openclaw-weixin" or the legacy "wechat") are pruned here:
// its accounts come and go with the plug-in's logins.

// Whether a binding stays: anything but a WeChat route binding stays; a WeChat
// one stays when its account's slug is in `account_ids`, or it names "*" and
// the set is not empty. One without an account, or with a blank one or one
// that has no slug, goes.
bool prune_wechat_bindings(const Json& binding, const AccountIds& account_ids);

// Keeps, in order, the elements of an array `bindings` that
// prune_wechat_bindings keeps; any other `bindings` is left alone.
void prune_channel_bindings(Json& document, const AccountIds& account_ids);

// Removes every element of the array that is exactly the text "wechat".
void remove_legacy_wechat_ids(Json& array);

// Reconciles the WeChat channel (`channels.openclaw-weixin`, else the legacy
// `channels.wechat`) with the plug-in's account list plus `extra_ids`:
// accounts normalised, stale empty accounts dropped, `defaultAccount`
// following the rest; then prunes the WeChat route bindings with the slugs of
// those ids, whether or not there is a WeChat channel.
void sync_weixin_channel_accounts(Json& document, const AccountIds& extra_ids);

}  // namespace qm::commands::channels
