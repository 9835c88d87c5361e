#pragma once
// The readers of what `openclaw` prints (the run itself: cli_run.h).
// Releases word the same situations differently (2026.5 prints "gateway
// closed" and "unknown command 'memory'"; later ones print "Gateway not
// reachable at ws://…" and `OpenClaw does not know the command "memory".`),
// and later releases report many failures as a JSON object
// {"ok":false,"error":{"message":…}} on standard output with exit code 1.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qm::commands::cli {

// The text from `start` through the bracket that closes it: a character of
// `opens` goes one level down, one of `closes` one level up, both counted
// outside quoted strings. None when it never closes.
std::optional<std::string_view> bracketed_text(std::string_view text, std::size_t start,
                                               std::string_view opens, std::string_view closes);

// The output says the CLI could not reach the gateway, in any release's words.
bool says_gateway_unreachable(std::string_view output);

// The output says the CLI has no command `command`, in any release's words.
bool says_unknown_command(std::string_view output, std::string_view command);

// Whole output, else first object: the JSON of the whole output, else the
// first complete JSON object in it (warnings and other text may stand around
// it; braces inside strings are not counted), read with the depth-guarded
// parser. None when neither parses.
std::optional<Json> whole_or_first_object(std::string_view output);

// First value: the JSON object or array of the whole output, else the first
// complete object or array in it that parses, whichever starts first (an
// array of objects is the array, not its first object; a bracketed word such
// as "[plugins]" before the JSON is passed over, and nothing inside it is
// looked at). None when there is none.
std::optional<Json> first_json_value(std::string_view output);

// The message of the failure object in the output (whole_or_first_object). None
// when there is no such object or it is not a failure with a message.
std::optional<std::string> failure_object_message(std::string_view output);

// The message of a failure object {"ok":false,"error":{"message":…}} (trimmed,
// not empty, clipped_text of base/text.h); none for any other value.
std::optional<std::string> failure_message_of(const Json& value);

// The text without terminal control sequences: every escape character, and
// after an escape followed by "[" everything up to and including the first
// ASCII letter. Other control characters stay.
std::string strip_ansi(std::string_view text);

// The lines of a text: the pieces between line feeds, each without one
// carriage return right before its line feed, and no empty last line after a
// final line feed.
std::vector<std::string_view> output_lines(std::string_view text);

// A brace span: the text of the first JSON object in raw command output,
// colours removed: the first "{" through the "}" that closes it (braces
// inside strings not counted; only the first "{" is tried). When that never
// closes, the lines from the first that opens an object or an array of
// values through the last that closes one ("}" at its end, or exactly "]",
// "}," or "],"). None when neither is there. For callers that parse the text
// themselves (noting repeated keys, or a parse error of their own).
std::optional<std::string> brace_span(std::string_view text);

// A short readable error of raw command output or an error text, colours
// removed: from "Request failed with status code" to the end of its line,
// quotes, commas and closing brackets trimmed off (clipped); else "failed to
// obtain token" when the text holds it anywhere; else none.
std::optional<std::string> extract_cli_error_text(std::string_view text);

// The first of `lines` that carries a result, trimmed; the lines read are
// consumed. Passed over: blank lines, "Config warnings:" exactly, the
// warnings "- plugins.entries." and "- plugins.allow:", Node.js stack lines
// ("at ", "file://") and lines inside OpenClaw's build ("/dist/run-main-").
std::optional<std::string> first_cli_result_line(std::span<const std::string_view>& lines);

// The trimmed text, none when it is absent or blank.
std::optional<std::string> non_empty_trimmed(std::optional<std::string_view> text);

// ---- output without an answer ------------------------------------------------------

// The sentence shown for every wording of "the CLI could not reach the gateway".
inline constexpr std::string_view kLocalGatewayUnreachable =
    "无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。";

// The text with every literal backslash-n as a line feed.
std::string replace_escaped_line_feeds(std::string_view text);

// The lines that carry something (trimmed; empty lines, "Config warnings:",
// "- plugins.entries.", "(TraeAI-" and "$" lines passed over).
std::vector<std::string> cli_payload_lines(std::string_view text);

// A payload line that tells where the CLI looked for the gateway.
bool is_gateway_detail_line(std::string_view line);

// The gateway sentence and the detail lines of the text, clipped.
std::string gateway_failure_text(std::string_view text);

// The error text of output without JSON: the gateway sentence and its detail
// lines, else the first "Error:" line, else the first four payload lines
// (possibly the empty text), clipped. A literal backslash-n counts as a line
// feed.
std::string cli_failure_text(std::string_view output);

}  // namespace qm::commands::cli
