#pragma once
// The last steps of an OpenClaw deployment, which adapt the fresh install to
// what the package brings: global extensions that duplicate the package's
// own are removed and the channel extensions synced into its runtime folder;
// the configuration manifests the package ships are applied value by value
// through `openclaw config set`; the default workspace is set.

#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::installer {

// Removes from <state>/extensions every real folder named like one in
// <home>/extensions, then syncs the bundled channel extensions.
Status tidy_extensions();

// {"path": name, "value": value}: one member of a manifest in object form.
Json member_to_manifest_entry(const std::string& name, const Json& value);

// The entries of a manifest document: an array, an object's `entries` array,
// or each member of any other object; entries without a string `path` or
// without `value` are left out.
std::vector<Json> manifest_entries(const Json& manifest);

// Applies <home>/config-manifests/openclaw-config.linux.json, then
// openclaw-config.json, each value through set_openclaw_config_value; a
// missing one is skipped. The first failure stops.
Status apply_config_manifests();

// agents.defaults.workspace = <state>/workspace (set_openclaw_config_text).
Status set_default_workspace();

}  // namespace qm::commands::installer
