#pragma once
// openclaw.json as one untyped document (keys sorted), and the effective
// configuration: that document with the manager settings at `meta.manager`.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {

// Reads openclaw.json (a missing file is an empty object) and applies its
// migrations:
//  1. a `meta.manager` in the file moves to manager-settings.json (replacing
//     it), and so does an `installer` section (into its `installer`, see
//     store_installer_section), which OpenClaw refuses; both are written back
//     at once;
//  2. `plugins.bundledDiscovery` = "compat" is added when `plugins.allow` is a
//     non-empty list and the key is missing, only where the installed
//     release's schema has the key, in the answer alone: the file stays as
//     the user wrote it until a save that changes something writes the key
//     with the change (an unchanged save writes nothing). Where the schema
//     lacks the key, a "compat" left there is removed and written back at
//     once (such a release refuses the whole file). Without an installed
//     release nothing is changed.
// A caller that does not hold CONFIG_WRITE_LOCK gets the lock taken for the
// migration writes (the file is then read again under it), so a read-only
// load never overwrites a concurrent locked save.
// Errors: "读取配置文件失败: {}" (also "读取配置文件失败: openclaw.json 超过 {}
// 字节" for a file over kConfigFileLimitBytes), "解析配置文件失败: {}", and
// those of the writes.
// Each `$include` is then followed as OpenClaw follows it
// (resolve_config_includes): the document is what the release runs.
// "读取 $include 文件失败 (<include>): <why>" for an include it refuses.
Result<Json> load_openclaw_config();

// openclaw.json reduced to its top-level `key` as OpenClaw runs it, read as
// OpenClaw's early readers read one setting: following only the includes that
// make the key, and without the migrations (none changes such a key). For the
// readers polled again and again (the gateway's port, its listener): an
// include elsewhere, broken or costly, costs them nothing. Errors: as
// load_openclaw_config's.
Result<Json> load_openclaw_config_key(const std::string& key);

// Makes shell::gateway_token read the `gateway` section as OpenClaw runs it
// (load_openclaw_config_key): a token kept in an included file is the
// gateway's token all the same.
void install_gateway_section_reader();

// What the release is to judge of a save of `document` (a loaded document,
// edited): the document itself, which is what the release reads once the
// save is written, its includes followed. Refused as the write would be
// (split_config_includes).
Result<Json> config_as_release_judges(const Json& document);

// openclaw.json as the release reads it: JSON5, each `$include` followed,
// without the manager's migrations; none when it is missing, unreadable, too
// large or refused for an include. The one reader for what acts on what
// OpenClaw will do (the checks, the security scan, the agents' stores, the
// memory settings); writers work on the text as written.
std::optional<Json> read_config_as_openclaw_reads();

// The same read, saying why a file that is there could not be read (the
// errors of load_openclaw_config); none for a missing file.
Result<std::optional<Json>> config_as_openclaw_reads();

// openclaw.json is refused above this size.
inline constexpr std::size_t kConfigFileLimitBytes = shell::kOpenclawConfigLimitBytes;

// The text of openclaw.json; none when it holds more than
// kConfigFileLimitBytes. Fails with the system's text.
Result<std::optional<std::string>> read_openclaw_config_text();

// The file is JSON5, as OpenClaw reads it (parse_json5): the load reads
// comments, trailing commas and the rest, and every write is plain JSON. JSON5
// that a JSON document cannot hold (Infinity, NaN, deeper than the limit)
// fails the load as a syntax error does.
//
// What a change that rewrites openclaw.json must know of the text it replaces.
struct ConfigFileText {
  // The rewrite is plain JSON and loses them.
  bool has_comments = false;
  // No JSON5 reader accepts the text, OpenClaw's included, or it cannot be
  // read at all: only such a file may be set aside for a fresh start. A
  // missing file is neither, nor is one too large for the manager to read
  // (OpenClaw may still read it).
  bool refused_by_openclaw = false;
};
ConfigFileText inspect_openclaw_config_text();

// The plain write: pretty-printed, no final line feed, atomically, mode 0600
// when new. A section the file takes from an `$include` keeps it; a changed
// one goes into its file, where `openclaw config set` would write it, and is
// refused elsewhere (split_config_includes); a change that lay wholly there
// leaves openclaw.json untouched. Objects keep the order of keys the file had, keys new to an
// object following its existing ones. Every file is written beside its target
// before any is put in place, and one that cannot be put in place gives those
// put before it their old bytes back. "写入配置文件失败: {}" with the system
// error text, or "写入 $include 文件失败 (<file>): {}"; a file that could not
// be put back is named after it.
Status write_openclaw_config(const Json& document);

// What of the file decides where the gateway listens: the `gateway` keys
// bind, customBindHost, port and tls, as written.
Json gateway_listener(const Json& document);

// load_openclaw_config, then with_manager_settings.
Result<Json> load_effective_config();

// The document with the stored manager settings merged in at `meta.manager`
// (read_manager_settings, then merge_manager_settings).
Result<Json> with_manager_settings(Json document);

// Cleans a document before it is shown or saved: drops `managerTags` and
// `manager_tags` from the model entries of every provider, normalises a text
// `agents.defaults.workspace` (one in the user's portable forms, "~/…" or "${…}", stays as
// written), and drops `models` from every `agents.list` entry. It adds no key: `agents` and
// `agents.defaults` stay missing where the document has none.
void sanitize_config(Json& document);

// The key by which a built-in media script is recognised in a command: the
// file name without folder and extension, trimmed, ASCII lower case; none
// when that is empty.
std::optional<std::string> script_command_stem(std::string_view command);

}  // namespace qm::commands::config
