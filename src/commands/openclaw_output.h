#pragma once
// Reading what `openclaw` prints, for every command that judges its output.
// Releases word the same situations differently (2026.5 prints "gateway
// closed" and "unknown command 'memory'"; later ones print "Gateway not
// reachable at ws://…" and `OpenClaw does not know the command "memory".`),
// and later releases report many failures as a JSON object
// {"ok":false,"error":{"message":…}} on standard output with exit code 1.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands {

// The text from `start` through the bracket that closes it: a character of
// `opens` goes one level down, one of `closes` one level up, both counted
// outside quoted strings. None when it never closes.
std::optional<std::string_view> bracketed_text(std::string_view text, std::size_t start,
                                               std::string_view opens, std::string_view closes);

// The output says the CLI could not reach the gateway, in any release's words.
bool says_gateway_unreachable(std::string_view output);

// The output says the CLI has no command `command`, in any release's words.
bool says_unknown_command(std::string_view output, std::string_view command);

// The JSON in the output, read with the depth-guarded parser: the whole
// output, else the first complete JSON object in it (warnings and other text
// may stand around it; braces inside strings are not counted). None when
// neither parses.
std::optional<Json> json_in_output(std::string_view output);

// The message of the failure object in the output (json_in_output). None
// when there is no such object or it is not a failure with a message.
std::optional<std::string> failure_object_message(std::string_view output);

// The message of a failure object {"ok":false,"error":{"message":…}} (trimmed,
// not empty); none for any other value.
std::optional<std::string> failure_message_of(const Json& value);

// The text without terminal control sequences: every escape character, and
// after an escape followed by "[" everything up to and including the first
// ASCII letter. Other control characters stay.
std::string strip_ansi(std::string_view text);

// A runner's result with OpenClaw's failure object taken into account: an
// answer or an error text that holds one fails with its message, so such an
// object is never answered as a result.
Result<std::string> judge_openclaw_result(Result<std::string> run);

// The JSON object or array of the output: the whole output, else the first
// complete object or array in it that parses, whichever starts first (an
// array of objects is the array, not its first object; a bracketed word such
// as "[plugins]" before the JSON is passed over). None when there is none.
std::optional<Json> json_value_in_output(std::string_view output);

}  // namespace qm::commands
