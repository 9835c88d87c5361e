/*
 * Knows the wire format of each API type in both directions: build_check_request turns the inputs
 * into a small POST, and extract_reply_text finds the model's words in the body that comes back.
 * The two branch on the same api_type strings, so a new type needs a case in each. Lookups in
 * replies go through value_at, which answers null for an unexpected shape, so an odd body ends as
 * "no text" and not as an exception. Nothing here sends anything or keeps state.
 */
#include "commands/providers/connection_check_requests.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"

namespace qm::commands::providers {
namespace {

constexpr std::string_view kCheckPrompt = "Please introduce yourself briefly.";
constexpr std::string_view kAnthropicSystem =
    "Return a short plain-text reply for connectivity testing.";
constexpr std::string_view kAnthropicUser = "Reply with a short introduction.";
constexpr std::string_view kMimoUser = "please introduce yourself";
// Every host of Xiaomi MiMo's API lies under this name.
constexpr std::string_view kMimoApiHost = "xiaomimimo.com";
// Counted in UTF-8 characters by first_characters, not in bytes.
constexpr std::size_t kReplyCharacters = 160;

// Drops every slash at the end, so that joining with "/" gives exactly one: "base/v1//" becomes
// "base/v1".
std::string trimmed_end_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

// Puts the parser's complaint behind a text that names the setting the user has to correct.
Result<std::string> parsed_endpoint(const std::string& text) {
  auto parsed = platform::parse_absolute_url(text);
  if (!parsed) return fail("API Base URL 无效: {}", parsed.error());
  return parsed;
}

platform::HttpRequest json_post(std::string url, std::vector<platform::HttpHeader> headers,
                                const OrderedJson& body) {
  return {.url = std::move(url),
          .headers = std::move(headers),
          .body = body.dump(),
          .follow_redirects = false};
}

// The value at a pointer of object keys and array indices; null when any step
// is missing or of another kind.
const Json* value_at(const Json& document, std::initializer_list<std::string_view> steps) {
  // Walks by pointer without copying; the answer points into `document` and must not outlive it.
  const Json* at = &document;
  for (auto step : steps) {
    if (at->is_object()) {
      auto found = at->find(std::string(step));
      if (found == at->end()) return nullptr;
      at = &*found;
    } else if (at->is_array()) {
      // Index "0" is the one array step supported; another index would answer null even if the
      // element exists.
      if (step != "0" || at->empty()) return nullptr;
      at = &(*at)[0];
    } else {
      return nullptr;
    }
  }
  return at;
}

std::optional<std::string> string_at(const Json& document,
                                     std::initializer_list<std::string_view> steps) {
  auto* value = value_at(document, steps);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Makes blank text count as missing, so that callers go on to their next candidate. Text that
// passes is returned untrimmed; reply_text trims it later.
std::optional<std::string> nonblank(std::optional<std::string> text) {
  if (!text || trim(*text).empty()) return std::nullopt;
  return text;
}

// A found text made the reply text: trimmed, blank means none, cut.
std::optional<std::string> reply_text(const std::optional<std::string>& found) {
  if (!found) return std::nullopt;
  auto text = trim(*found);
  if (text.empty()) return std::nullopt;
  return first_characters(text, kReplyCharacters);
}

std::optional<Json> parsed_body(std::string_view body) {
  auto parsed = parse_json(body);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

// Takes the `output_text` shortcut if it holds something, else the first non-blank text among the
// content parts of the output items. Items without a content array are passed over, not treated as
// the end of the search.
std::optional<std::string> responses_text(const Json& document) {
  if (!document.is_object()) return std::nullopt;
  if (auto text = nonblank(string_at(document, {"output_text"}))) return text;
  auto output = document.find("output");
  if (output == document.end() || !output->is_array()) return std::nullopt;
  for (const auto& item : *output) {
    if (!item.is_object()) continue;
    auto content = item.find("content");
    if (content == item.end() || !content->is_array()) continue;
    for (const auto& part : *content)
      if (part.is_object())
        if (auto text = nonblank(string_at(part, {"text"}))) return text;
  }
  return std::nullopt;
}

// The first part with non-blank text wins, so a part of another kind in front of the answer, such
// as one without a `text` string, does not hide it.
std::optional<std::string> anthropic_text(const Json& document) {
  if (!document.is_object()) return std::nullopt;
  auto content = document.find("content");
  if (content == document.end() || !content->is_array()) return std::nullopt;
  for (const auto& part : *content)
    if (part.is_object())
      if (auto text = nonblank(string_at(part, {"text"}))) return text;
  return std::nullopt;
}

// The streamed deltas (content before reasoning), else a whole non-streamed
// answer.
std::optional<std::string> completions_text(std::string_view body) {
  // Content and reasoning are gathered apart, because which one to use is known only once the
  // whole stream has been read.
  std::string content;
  std::string reasoning;
  std::string_view rest = body;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    // The last line may lack its newline; emptying `rest` then ends the loop after that line has
    // been handled.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    line = trim(line);
    // Event names, comments and blank lines of the stream are skipped. A prefix doubled without a
    // gap is stripped too: "data:data:{}" leaves "{}".
    if (!line.starts_with("data:")) continue;
    while (line.starts_with("data:")) line.remove_prefix(5);
    auto payload = trim(line);
    if (payload.empty() || payload == "[DONE]") continue;
    auto event = parsed_body(payload);
    // One unreadable event is skipped and the rest of the stream still counts.
    if (!event) continue;
    // Each event adds to one of the two texts at most. A null `content` is not a string, so such
    // an event falls through to its reasoning. Pieces are joined as they come, untrimmed: "Hel"
    // and "lo you" give "Hello you".
    if (auto text = string_at(*event, {"choices", "0", "delta", "content"}))
      content += *text;
    else if (auto text = string_at(*event, {"choices", "0", "message", "content"}))
      content += *text;
    else if (auto text = string_at(*event, {"choices", "0", "delta", "reasoning_content"}))
      reasoning += *text;
    else if (auto text = string_at(*event, {"choices", "0", "message", "reasoning_content"}))
      reasoning += *text;
  }
  // Reasoning stands in when no content came, for instance when the token limit ran out while the
  // model was still thinking: that too shows the model answers.
  if (!trim(content).empty()) return content;
  if (!trim(reasoning).empty()) return reasoning;
  // Reached when no `data:` line gave text: a server may ignore `stream` and send a single JSON
  // document.
  auto whole = parsed_body(body);
  if (!whole) return std::nullopt;
  if (auto text = nonblank(string_at(*whole, {"choices", "0", "message", "content"}))) return text;
  return nonblank(string_at(*whole, {"choices", "0", "message", "reasoning_content"}));
}

}  // namespace

// Steps over whole UTF-8 characters, so the cut never splits one in valid text: each round takes a
// lead byte and then its continuation bytes (10xxxxxx). "héllo" with a count of 2 gives "hé",
// which is 3 bytes. A text shorter than `count` comes back whole.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

// The one rule for what counts as a key: trimmed, and none when blank. The request builder and the
// masking in run_ai_connection_check both use it, so the text that is masked is the text that was
// sent.
std::optional<std::string> usable_api_key(const std::optional<std::string>& api_key) {
  if (!api_key) return std::nullopt;
  auto key = trim(*api_key);
  if (key.empty()) return std::nullopt;
  return std::string(key);
}

// Slashes on both sides of the joint are dropped first: "base/v1/" and "/messages" give
// "base/v1/messages". The joined text is then parsed, so a malformed base URL fails here, before
// anything is sent.
Result<std::string> join_endpoint_url(std::string_view base_url, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return parsed_endpoint(fmt::format("{}/{}", trimmed_end_slashes(base_url), path));
}

Result<std::string> gemini_generate_url(std::string_view base_url, std::string_view model) {
  return parsed_endpoint(fmt::format("{}/models/{}:generateContent",
                                     trimmed_end_slashes(trim(base_url)), trim(model)));
}

// One match of the three is enough. The provider must be named exactly "mimo" in any case, while
// the model need only contain it, as "x-MiMo-y" does.
bool is_mimo_target(std::string_view provider, std::string_view base_url, std::string_view model) {
  return equals_ignore_ascii_case(provider, "mimo") ||
         base_url.find(kMimoApiHost) != std::string_view::npos ||
         ascii_lower(model).find("mimo") != std::string::npos;
}

// Three kinds of answer: a request, an empty optional for a type without a quick check, and an
// error for a URL that does not parse or a Gemini provider without key. A blank key simply leaves
// the credential header out for the other types that send one.
Result<std::optional<platform::HttpRequest>> build_check_request(const CheckRequestInputs& in) {
  auto key = usable_api_key(in.api_key);
  const auto& type = in.api_type;
  if (type == "ollama") {
    // Parsed only when sent: a malformed address ends as a send failure.
    return json_post(fmt::format("{}/api/generate", in.base_url),
                     {{"content-type", "application/json"}},
                     OrderedJson{{"model", in.model}, {"prompt", kCheckPrompt}, {"stream", false}});
  }
  if (type == "openai-completions") {
    auto url = QM_TRY(join_endpoint_url(in.base_url, "/chat/completions"));
    // The identity encoding asks for an uncompressed body, since completions_text reads the stream
    // as plain lines.
    std::vector<platform::HttpHeader> headers{{"content-type", "application/json"},
                                              {"accept", "text/event-stream"},
                                              {"accept-encoding", "identity"}};
    if (key) headers.push_back({"authorization", fmt::format("Bearer {}", *key)});
    // The limit comes from the caller, which raises it for reasoning models; the other branches
    // use a fixed 64 or set none.
    OrderedJson body{
        {"model", in.model},
        {"messages", OrderedJson::array({{{"role", "user"}, {"content", kCheckPrompt}}})},
        {"max_tokens", in.token_limit},
        {"temperature", 0},
        {"stream", true}};
    return json_post(std::move(url), std::move(headers), body);
  }
  if (type == "openai-responses" || type == "openai-codex-responses") {
    auto url = QM_TRY(join_endpoint_url(in.base_url, "/responses"));
    std::vector<platform::HttpHeader> headers{{"content-type", "application/json"}};
    if (key) headers.push_back({"authorization", fmt::format("Bearer {}", *key)});
    return json_post(
        std::move(url), std::move(headers),
        OrderedJson{{"model", in.model}, {"input", kCheckPrompt}, {"max_output_tokens", 64}});
  }
  if (type == "anthropic-messages") {
    auto url = QM_TRY(join_endpoint_url(in.base_url, "/messages"));
    std::vector<platform::HttpHeader> headers{{"anthropic-version", "2023-06-01"},
                                              {"content-type", "application/json"}};
    if (key) {
      // Just an explicit true selects the bearer form; an unset or false `auth_header` sends
      // x-api-key. The two are never sent together.
      if (in.auth_header == true)
        headers.push_back({"authorization", fmt::format("Bearer {}", *key)});
      else
        headers.push_back({"x-api-key", *key});
    }
    bool mimo = is_mimo_target(in.provider, in.base_url, in.model);
    OrderedJson text_part{{"type", "text"}, {"text", mimo ? kMimoUser : kAnthropicUser}};
    OrderedJson body{
        {"model", in.model},
        {"max_tokens", 64},
        {"system", kAnthropicSystem},
        {"messages",
         OrderedJson::array({{{"role", "user"}, {"content", OrderedJson::array({text_part})}}})}};
    // These fields go to MiMo targets alone. Assigning nullptr writes `stop_sequences` as a JSON
    // null and does not leave it out.
    if (mimo) {
      body["thinking"] = OrderedJson{{"type", "disabled"}};
      body["stream"] = false;
      body["temperature"] = 1.0;
      body["top_p"] = 0.95;
      body["stop_sequences"] = nullptr;
    }
    return json_post(std::move(url), std::move(headers), body);
  }
  if (type == "google-generative-ai") {
    // The key is part of the URL here, so there is no request to build without one.
    if (!key) return fail("Google Gemini 需要 API Key 才能检测连通性");
    auto url = QM_TRY(gemini_generate_url(in.base_url, in.model));
    // The parameter must keep the name "key": redirected_request removes it by that name when a
    // redirect leaves the origin.
    url = QM_TRY_CONTEXT(platform::url_with_query_parameter(url, "key", *key), "API Base URL 无效");
    OrderedJson body{
        {"contents",
         OrderedJson::array(
             {{{"role", "user"}, {"parts", OrderedJson::array({{{"text", kCheckPrompt}}})}}})},
        {"generationConfig", {{"temperature", 0}, {"maxOutputTokens", 64}}}};
    return json_post(std::move(url), {{"content-type", "application/json"}}, body);
  }
  // Returned as an empty optional, not as an error, so that the caller can word its own "not
  // supported" text.
  return std::optional<platform::HttpRequest>();
}

// Reads the first part of the first candidate and nothing beyond it; a blank or missing text there
// means no reply.
std::optional<std::string> gemini_reply_text(std::string_view body) {
  auto document = parsed_body(body);
  if (!document) return std::nullopt;
  return reply_text(string_at(*document, {"candidates", "0", "content", "parts", "0", "text"}));
}

std::optional<std::string> extract_reply_text(std::string_view api_type, std::string_view body) {
  if (api_type == "google-generative-ai") return gemini_reply_text(body);
  // Handled before the common parse below, because a streamed body is a series of events and not
  // one JSON document.
  if (api_type == "openai-completions") return reply_text(completions_text(body));
  auto document = parsed_body(body);
  if (!document) return std::nullopt;
  if (api_type == "ollama")
    return document->is_object() ? reply_text(string_at(*document, {"response"})) : std::nullopt;
  if (api_type == "openai-responses" || api_type == "openai-codex-responses")
    return reply_text(responses_text(*document));
  if (api_type == "anthropic-messages") return reply_text(anthropic_text(*document));
  // An api_type without a case here yields no text, which run_ai_connection_check reports as a
  // response without usable content.
  return std::nullopt;
}

}  // namespace qm::commands::providers
