#pragma once
// What the installed OpenClaw release says of openclaw.json before and after
// a write. A file the release refuses makes every `openclaw` command fail and
// the gateway keep its old configuration, so no write may turn a file it
// accepts into one it refuses; a file it already refused may be saved (the
// user may be mending it), and the answer says that it is still refused.

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "commands/config/store/config_schema_check.h"

namespace qm::commands::config {

// Refuses `next` when the fast check against the release's schema finds an
// issue that openclaw.json as it stands does not have, and the release's own
// `openclaw config validate` of a staged copy confirms it:
// "OpenClaw 不接受修改后的配置，未保存: <path>: <message>" (the release's
// issues, "；" between them). Without a release or its schema at hand, or for
// a file it already refuses in the same way, the write goes on.
Status check_config_write(const Json& next);

// The installed release's issues with openclaw.json as it stands (the
// release confirms any the fast check finds); none when no release, schema or
// readable file is at hand.
std::optional<std::vector<ConfigIssue>> stored_config_issues();

QM_RECORD(ConfigIssue, path, message)

// What the page is told of openclaw.json as it stands: `checked` is false
// when no release, schema or readable file was at hand to say.
struct ConfigIssues {
  bool checked = false;
  // `openclaw --version` of the release that was asked.
  std::optional<std::string> release;
  std::vector<ConfigIssue> issues;
};
QM_RECORD(ConfigIssues, checked, release, issues)

// The page's command: stored_config_issues with the release that said them.
Result<ConfigIssues> get_config_issues();

// "<path>: <message>" for each issue, "；" between them ("<message>" alone at
// the top level).
std::string config_issues_text(const std::vector<ConfigIssue>& issues);

}  // namespace qm::commands::config
