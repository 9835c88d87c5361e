#pragma once
// The security scan of the gateway's set-up on this machine, and its repair
// of a missing or default gateway token.

#include <string>
#include <vector>

#include "base/result.h"
#include "commands/security/security_records.h"

namespace qm::commands::security {

// The findings in the order of the checks: port binding, public address,
// gateway token, installed skills, file access, and plain HTTP (always).
// Reads openclaw.json afresh for each check that needs it (`openclaw doctor`
// may have rewritten it) and takes no lock. Never fails: a check whose input
// cannot be read finds nothing. Blocks while `openclaw skills list` runs.
Result<std::vector<SecurityIssue>> run_security_scan();

// Repairs each id in order: "no_gateway_token" writes a new token into
// openclaw.json through the configuration transaction (a missing file is an
// empty one; one that cannot be read or parsed fails the id and stays as it
// is; no gateway refresh); every other id fails. Never fails as a command.
Result<SecurityFixResult> fix_security_issues(const std::vector<std::string>& issue_ids);

}  // namespace qm::commands::security
