#pragma once
// The pure rules of the AI connection check: the base URL a check goes to, the
// message of an error reply, the text of a failed send, and keeping a key
// out of every text the check shows or logs.

#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace qm::commands::providers {

// The endpoint path of an API type, relative to the base URL; none for a type
// the check does not cover.
std::optional<std::string> check_request_path(std::string_view api_type, std::string_view model);

// The trimmed base URL made the one the request is joined to: endpoint
// suffixes the user pasted are cut off, then the type's version segment is
// put right ("/v1" for Anthropic, none for Ollama, "/v1" after a bare Ollama
// port for OpenAI-compatible types).
std::string normalize_api_base_url(std::string_view api_type, std::string_view base_url);

// The message of an error reply body: the provider's JSON error member, else
// the body's first non-blank line; cut to 240 characters.
std::optional<std::string> api_error_message(std::string_view body);

// The user's text of a send that got no response, by what lay beneath:
// time-out, name resolution, unreachable, secure connection; else
// "API 请求失败: {}" with the description, its addresses' queries removed.
std::string classify_send_failure(std::string_view description, platform::HttpCause cause,
                                  std::string_view base_url);

// `text` with the query of every address in it removed.
std::string without_url_queries(std::string_view text);

// `text` with every occurrence of `secret` (when it has one) replaced by "****".
std::string without_secret(std::string_view text, const std::optional<std::string>& secret);

}  // namespace qm::commands::providers
