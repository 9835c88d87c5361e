#pragma once
// The manager's own settings (`ManagerSettings`): one untyped object kept in
// manager-settings.json in the state folder, never inside openclaw.json. The
// page sees them inside the configuration as `meta.manager`. Keys in use:
// fileLocks {enabled, protectedPaths}, preventSleep {enabled},
// skills {hiddenSkillIds, pluginEntryIds}, multimodalBuiltinProviders,
// installer {offlineManifestUrl}, feishu {accountsBase, larkAccountsBase,
// openBase, larkOpenBase, loopbackHttp} (channels/feishu_endpoints.h).

#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::config {

// The stored settings; a missing file, or a value that is not an object,
// gives an empty object. Only the manager writes the file, and never leaves a
// link at its name: one there is read through by nobody, "manager-settings.json
// 是一个链接 (<file>)，管理器不经链接读写自己的设置：请删除它（设置将从空白开始），
// 或换成它所指的文件" (write_manager_settings replaces it).
Result<Json> read_manager_settings();

// The settings as a page shows them: none for a link at the file's name
// (the reason is logged), so that the pages that show openclaw.json still
// load; any other failure of read_manager_settings is the answer.
Result<std::optional<Json>> read_shown_manager_settings();

// Writes the value when it is an object, else an empty object, atomically
// and with mode 0600 whatever mode the file had: the settings hold API keys.
Status write_manager_settings(const Json& value);

// Removes `meta.manager` from the document and answers it (whatever its type);
// a `meta` left empty is removed too. A document that is not an object, or
// whose `meta` is missing or not an object, is left alone and gives none.
std::optional<Json> take_manager_settings(Json& document);

// The manager's section of openclaw.json that OpenClaw refuses (it checks
// every key, and then runs no command): the install mirror.
inline constexpr std::string_view kInstallerSection = "installer";

// Removes the `installer` section from the document and answers it (whatever
// its type); none when the document is not an object or has none.
std::optional<Json> take_installer_section(Json& document);

// Keeps a section taken from openclaw.json in the stored settings: for two
// objects its keys replace those of the same name, otherwise it replaces
// the stored one.
Status store_installer_section(const Json& section);

// Places a copy of non-empty object settings at `meta.manager` (a `meta` that
// is missing or not an object becomes an object first). A null document
// becomes an object; any other non-object document is left unchanged.
void merge_manager_settings(Json& document, const Json& settings);

}  // namespace qm::commands::config
