#pragma once
// Approving a pairing code that OpenClaw handed to a messaging user, through
// `openclaw pairing approve`.

#include <optional>
#include <string>

#include "base/result.h"
#include "commands/answers.h"

namespace qm::commands::channels {

// `approve_channel_pairing`: always a verdict (only a missing or mistyped
// argument rejects the call). The channel is trimmed and lower-cased and must
// be one the channels page knows; the code is trimmed and must be letters and
// digits; the account, when given, is passed with "--account". The code never
// appears in the log.
Result<ChannelTestResult> approve_channel_pairing(const std::string& channel_type,
                                                  const std::string& pairing_code,
                                                  const std::optional<std::string>& account_id);

}  // namespace qm::commands::channels
