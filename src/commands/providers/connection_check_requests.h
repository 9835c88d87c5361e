#pragma once
// The one small request the AI connection check sends per API type, and where
// the reply text stands in a successful answer.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/http_client.h"

namespace qm::commands::providers {

// What the request of one check is built from.
struct CheckRequestInputs {
  // Normalised ("openai-completions", ...).
  std::string api_type;
  // Normalised, without a trailing '/'.
  std::string base_url;
  // The provider and model texts as the check received them.
  std::string provider;
  std::string model;
  // 192 for a model marked as reasoning, else 64.
  int token_limit = 64;
  // The provider's key as the overview resolved it (untrimmed).
  std::optional<std::string> api_key;
  std::optional<bool> auth_header;
};

// The first `count` characters (Unicode scalar values) of UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count);

// The key trimmed; none when absent or blank.
std::optional<std::string> usable_api_key(const std::optional<std::string>& api_key);

// "{base}/{path}" with exactly one '/' between, parsed as an absolute address;
// else "API Base URL 无效: {}" with the parser's reason.
Result<std::string> join_endpoint_url(std::string_view base_url, std::string_view path);

// "{base}/models/{model}:generateContent", both trimmed (the base also of
// trailing '/'); the same error as join_endpoint_url.
Result<std::string> gemini_generate_url(std::string_view base_url, std::string_view model);

// Whether the check goes to Xiaomi MiMo, whose Anthropic-style endpoint wants
// a few members of its own.
bool is_mimo_target(std::string_view provider, std::string_view base_url, std::string_view model);

// The ready request (a POST, redirects left to the caller); none for an API
// type this check does not cover; or the error that ends the check.
Result<std::optional<platform::HttpRequest>> build_check_request(const CheckRequestInputs& inputs);

// The reply text of a 2xx body, trimmed and cut to 160 characters; none when
// there is none.
std::optional<std::string> extract_reply_text(std::string_view api_type, std::string_view body);

// The "google-generative-ai" case of extract_reply_text.
std::optional<std::string> gemini_reply_text(std::string_view body);

}  // namespace qm::commands::providers
