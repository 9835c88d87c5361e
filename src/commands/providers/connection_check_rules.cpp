/*
 * Prepares the address for a provider check and words its outcome. normalize_api_base_url cuts
 * pasted endpoint paths off the base until none is left, so the path from check_request_path can
 * follow it. An error reply's body goes to api_error_message; a send that got no reply goes to
 * classify_send_failure, which picks a text from a phrase table or falls back on the description
 * without its URL queries. The functions share only constant tables, so no order of calls is kept
 * between them.
 */
#include "commands/providers/connection_check_rules.h"

#include <array>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"
#include "commands/providers/connection_check_requests.h"

namespace qm::commands::providers {
namespace {

// Counted by first_characters in Unicode characters, not bytes, so a Chinese message is not cut
// inside a character.
constexpr std::size_t kMessageCharacters = 240;

std::string_view without_end_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// One pass of the suffix cut: the candidate for `base`.
std::string cut_endpoint_suffix(std::string_view type, std::string_view base) {
  if (type == "google-generative-ai") {
    auto models = base.find("/models/");
    if (models != std::string_view::npos &&
        base.substr(models + 8).find(":generateContent") != std::string_view::npos)
      return std::string(without_end_slashes(base.substr(0, models)));
  }
  static constexpr std::array<std::string_view, 7> kOllama{
      "/api/chat", "/api/generate", "/api/tags", "/api", "/tags", "/models", "/v1"};
  static constexpr std::array<std::string_view, 5> kOthers{"/chat/completions", "/completions",
                                                           "/responses", "/messages", "/models"};
  auto cut = [&](const auto& suffixes) -> std::string {
    for (auto suffix : suffixes)
      if (base.ends_with(suffix))
        return std::string(without_end_slashes(base.substr(0, base.size() - suffix.size())));
    return std::string(base);
  };
  return type == "ollama" ? cut(kOllama) : cut(kOthers);
}

// Phrases are lower case. Unfilled slots are empty views, which classify_send_failure has to skip,
// as an empty phrase is found in every text.
struct FailureGroup {
  std::array<std::string_view, 6> phrases;
  std::string_view text;
};

// The first group with a match gives the text, so order counts: "tls handshake timed out" is
// reported as a time-out, not as a TLS problem.
constexpr std::array<FailureGroup, 4> kFailureGroups{{
    {{"timed out", "timeout"},
     "网络连接超时，未能访问 {}。如果是 OpenAI、Google Gemini、Anthropic "
     "等官方服务，当前网络环境可能需要代理或科学上网。"},
    {{"dns", "failed to lookup address information", "name or service not known",
      "no address associated with hostname"},
     "域名解析失败，无法解析 {}。请检查网络、DNS 或代理设置。"},
    {{"connection refused", "connection reset", "network is unreachable", "host is unreachable",
      "failed to connect", "error sending request"},
     "网络不可达，未能连接到 {}。如果是 OpenAI、Google Gemini、Anthropic "
     "等官方服务，当前网络环境可能需要代理或科学上网。"},
    {{"certificate", "tls", "ssl", "handshake"},
     "安全连接失败，访问 {} 时出现证书或 TLS 握手问题。请检查系统时间、证书环境或代理设置。"},
}};

// What the client knows lay beneath a failure, in the words the groups look
// for. The client's own text names hosts ("Failed to connect to dns.example"),
// so it is searched only when the cause is not known.
std::string searched_description(std::string_view description, platform::HttpCause cause) {
  // A text returned for a known cause must hold a phrase of its own group and none of an earlier
  // one: "tls handshake failed" hits "tls" and nothing before it.
  switch (cause) {
    case platform::HttpCause::kTimedOut:
      return "operation timed out";
    case platform::HttpCause::kNameResolution:
      return "dns error: failed to lookup address information";
    case platform::HttpCause::kConnection:
      return "error sending request";
    case platform::HttpCause::kSecureConnection:
      return "tls handshake failed";
    case platform::HttpCause::kOther:
      break;
  }
  return ascii_lower(description);
}

bool ends_url(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '<' ||
         c == '>' || c == '(' || c == ')';
}

}  // namespace

// A path added here needs its suffix in the lists of cut_endpoint_suffix too, or a pasted full
// address would get the path twice.
std::optional<std::string> check_request_path(std::string_view api_type, std::string_view model) {
  if (api_type == "ollama") return "/api/generate";
  if (api_type == "openai-completions") return "/chat/completions";
  if (api_type == "openai-responses" || api_type == "openai-codex-responses") return "/responses";
  if (api_type == "anthropic-messages") return "/messages";
  if (api_type == "google-generative-ai") return fmt::format("/models/{}:generateContent", model);
  return std::nullopt;
}

std::string normalize_api_base_url(std::string_view api_type, std::string_view base_url) {
  std::string base(without_end_slashes(base_url));
  while (true) {
    auto candidate = cut_endpoint_suffix(api_type, base);
    if (candidate == base) break;
    base = std::move(candidate);
  }
  if (api_type == "anthropic-messages") {
    if (!base.ends_with("/v1")) base += "/v1";
  } else if (api_type == "ollama") {
    while (base.ends_with("/v1")) base.resize(base.size() - 3);
    base = std::string(without_end_slashes(base));
  } else if (api_type != "google-generative-ai") {
    if (base.ends_with(":11434")) base += "/v1";
  }
  return base;
}

std::optional<std::string> api_error_message(std::string_view body) {
  auto text = trim(body);
  if (text.empty()) return std::nullopt;
  if (auto document = parse_json(text)) {
    // "/error/message", "/error/detail", "/error", "/message", "/detail".
    static constexpr std::array<std::array<std::string_view, 2>, 5> kPointers{{{"error", "message"},
                                                                               {"error", "detail"},
                                                                               {"error", ""},
                                                                               {"message", ""},
                                                                               {"detail", ""}}};
    // The first usable value wins; null and blank strings are passed over. With {"error":"bad
    // key"} the two deeper paths fail, since a string has no members, and "/error" gives "bad
    // key".
    for (const auto& pointer : kPointers) {
      const Json* found = &*document;
      for (auto step : pointer) {
        if (step.empty()) break;
        if (!found->is_object()) {
          found = nullptr;
          break;
        }
        auto member = found->find(std::string(step));
        found = member != found->end() ? &*member : nullptr;
        if (!found) break;
      }
      if (!found || found->is_null()) continue;
      const auto& value = *found;
      if (value.is_string()) {
        auto message = trim(value.get_ref<const std::string&>());
        if (message.empty()) continue;
        return first_characters(message, kMessageCharacters);
      }
      // Other kinds of value are shown as JSON text: {"error":{"code":5}} gives {"code":5}.
      return first_characters(value.dump(), kMessageCharacters);
    }
  }
  // Reached when the body is not JSON, and also for JSON with no usable member above.
  std::string_view rest = text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    auto line = trim(rest.substr(0, end));
    if (!line.empty()) return first_characters(line, kMessageCharacters);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::string classify_send_failure(std::string_view description, platform::HttpCause cause,
                                  std::string_view base_url) {
  auto host = platform::url_host(base_url).value_or(std::string(base_url));
  auto searched = searched_description(description, cause);
  for (const auto& group : kFailureGroups)
    for (auto phrase : group.phrases)
      if (!phrase.empty() && searched.find(phrase) != std::string::npos)
        return fmt::format(fmt::runtime(group.text), host);
  return fmt::format("API 请求失败: {}", without_url_queries(description));
}

std::string without_url_queries(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    auto scheme = text.find("://", at);
    if (scheme == std::string_view::npos) break;
    auto end = scheme + 3;
    while (end < text.size() && !ends_url(text[end])) ++end;
    out.append(text.substr(at, scheme - at));
    auto url = text.substr(scheme, end - scheme);
    auto query = url.find('?');
    if (query == std::string_view::npos) {
      out.append(url);
    } else {
      out.append(url.substr(0, query));
      if (auto fragment = url.find('#', query); fragment != std::string_view::npos)
        out.append(url.substr(fragment));
    }
    at = end;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

std::string without_secret(std::string_view text, const std::optional<std::string>& secret) {
  // A "key" of a few characters would blank out ordinary words.
  if (!secret || secret->size() < 4) return std::string(text);
  std::string out;
  std::size_t at = 0;
  // `at` stands just behind the last match, so the inserted stars are not searched again and the
  // text between matches is copied once.
  for (auto found = text.find(*secret); found != std::string_view::npos;
       found = text.find(*secret, at)) {
    out.append(text.substr(at, found - at));
    out.append("****");
    at = found + secret->size();
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace qm::commands::providers
