/*
 * Checks the parts of a provider connection check that need no network: the request built from a
 * set of inputs, and the text read out of a reply body. Tests start from one sample input, change
 * a field or two and compare the built request with literal text. Building has three outcomes that
 * are kept apart: a request, an empty value for an unsupported API type, and an error text.
 */
#include "commands/providers/connection_check_requests.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace qm::commands::providers {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Keeps the headers in their order, so a comparison with a literal list also fails when two of
// them swap places.
Headers headers_of(const platform::HttpRequest& request) {
  Headers out;
  for (const auto& header : request.headers) out.emplace_back(header.name, header.value);
  return out;
}

// Unwraps both layers of a build: the outer holds the error text on failure, the inner is empty
// for an unsupported type.
platform::HttpRequest built(const CheckRequestInputs& inputs) {
  auto request = build_check_request(inputs);
  EXPECT_TRUE(request.has_value()) << request.error();
  EXPECT_TRUE(request->has_value()) << inputs.api_type;
  return **request;
}

// The spaces around the key test trimming: requests must carry `sk-secret` without them.
CheckRequestInputs inputs(std::string type, std::string base = "http://127.0.0.1:9/v1") {
  return {.api_type = std::move(type),
          .base_url = std::move(base),
          .provider = "acme",
          .model = "m-1",
          .api_key = " sk-secret "};
}

TEST(ConnectionCheckRequests, each_api_type_sends_its_endpoint_headers_and_body) {
  struct Case {
    std::string type;
    std::string url;
    Headers headers;
    std::string body;
  };
  // Bodies are compared as text, so a reordered member fails too. Gemini carries its key in the
  // query rather than a header, and Ollama's request carries none although one is given.
  const std::vector<Case> cases{
      {"ollama",
       "http://127.0.0.1:9/v1/api/generate",
       {{"content-type", "application/json"}},
       R"({"model":"m-1","prompt":"Please introduce yourself briefly.","stream":false})"},
      {"openai-completions",
       "http://127.0.0.1:9/v1/chat/completions",
       {{"content-type", "application/json"},
        {"accept", "text/event-stream"},
        {"accept-encoding", "identity"},
        {"authorization", "Bearer sk-secret"}},
       R"({"model":"m-1","messages":[{"role":"user","content":"Please introduce yourself briefly."}],)"
       R"("max_tokens":64,"temperature":0,"stream":true})"},
      {"openai-codex-responses",
       "http://127.0.0.1:9/v1/responses",
       {{"content-type", "application/json"}, {"authorization", "Bearer sk-secret"}},
       R"({"model":"m-1","input":"Please introduce yourself briefly.","max_output_tokens":64})"},
      {"anthropic-messages",
       "http://127.0.0.1:9/v1/messages",
       {{"anthropic-version", "2023-06-01"},
        {"content-type", "application/json"},
        {"x-api-key", "sk-secret"}},
       R"({"model":"m-1","max_tokens":64,"system":"Return a short plain-text reply for )"
       R"(connectivity testing.","messages":[{"role":"user","content":[{"type":"text",)"
       R"("text":"Reply with a short introduction."}]}]})"},
      {"google-generative-ai",
       "http://127.0.0.1:9/v1/models/m-1:generateContent?key=sk-secret",
       {{"content-type", "application/json"}},
       R"({"contents":[{"role":"user","parts":[{"text":"Please introduce yourself briefly."}]}],)"
       R"("generationConfig":{"temperature":0,"maxOutputTokens":64}})"},
  };
  for (const auto& c : cases) {
    auto request = built(inputs(c.type));
    EXPECT_EQ(request.url, c.url) << c.type;
    EXPECT_EQ(headers_of(request), c.headers) << c.type;
    EXPECT_EQ(request.body, c.body) << c.type;
    EXPECT_FALSE(request.follow_redirects) << c.type;
  }
}

TEST(ConnectionCheckRequests,
     without_key_no_credential_is_sent_and_gemini_refuses_before_building) {
  for (std::string type : {"openai-completions", "openai-responses", "anthropic-messages"}) {
    auto in = inputs(type);
    // Spaces alone count as no key, so neither credential header may appear.
    in.api_key = "   ";
    for (const auto& header : built(in).headers)
      EXPECT_TRUE(header.name != "authorization" && header.name != "x-api-key") << type;
  }
  // This base is no valid address either, so getting the key message shows that the missing key is
  // reported first.
  auto gemini = inputs("google-generative-ai", "no scheme here");
  gemini.api_key.reset();
  EXPECT_EQ(build_check_request(gemini), fail("Google Gemini 需要 API Key 才能检测连通性"));
}

TEST(ConnectionCheckRequests, reasoning_limit_reaches_only_the_completions_body) {
  for (std::string type : {"openai-completions", "openai-responses", "anthropic-messages"}) {
    auto in = inputs(type);
    in.token_limit = 192;
    auto body = parse_json(*built(in).body).value();
    // The limit of 192 replaces the default 64 only for completions. Anthropic keeps 64 under
    // `max_tokens` and responses under `max_output_tokens`, hence the choice of member.
    if (type == "openai-completions")
      EXPECT_EQ(body["max_tokens"], 192);
    else
      EXPECT_EQ(body.contains("max_tokens") ? body["max_tokens"] : body["max_output_tokens"], 64)
          << type;
  }
}

TEST(ConnectionCheckRequests, anthropic_bearer_header_and_mimo_members) {
  auto bearer = inputs("anthropic-messages");
  // The flag moves the key from `x-api-key` to a bearer header.
  bearer.auth_header = true;
  EXPECT_EQ(headers_of(built(bearer)), (Headers{{"anthropic-version", "2023-06-01"},
                                                {"content-type", "application/json"},
                                                {"authorization", "Bearer sk-secret"}}));

  // Any one of three signs selects the MiMo body: provider name, model id or host. The capitals
  // show that case does not matter.
  auto by_name = inputs("anthropic-messages");
  by_name.provider = "MiMo";
  auto by_model = inputs("anthropic-messages");
  by_model.model = "XIAOMI-MIMO-V2";
  auto by_host = inputs("anthropic-messages", "https://api.xiaomimimo.com/anthropic/v1");
  for (const auto& in : {by_name, by_model, by_host}) {
    // The model is sent as typed, so `XIAOMI-MIMO-V2` keeps its capitals although it was matched
    // without regard to case.
    EXPECT_EQ(*built(in).body,
              R"({"model":")" + in.model +
                  R"(","max_tokens":64,"system":"Return a short plain-text reply for )"
                  R"(connectivity testing.","messages":[{"role":"user","content":[{"type":"text",)"
                  R"("text":"please introduce yourself"}]}],"thinking":{"type":"disabled"},)"
                  R"("stream":false,"temperature":1.0,"top_p":0.95,"stop_sequences":null})");
  }
}

TEST(ConnectionCheckRequests, joining_leaves_one_slash_and_refuses_what_does_not_parse) {
  // Slashes on both sides of the seam collapse to one, and a missing slash is added in the second
  // case.
  EXPECT_EQ(join_endpoint_url("http://h/v1///", "///chat/completions"),
            "http://h/v1/chat/completions");
  EXPECT_EQ(join_endpoint_url("http://h/v1", "responses"), "http://h/v1/responses");
  // Spaces around base and model are trimmed before the two are joined.
  EXPECT_EQ(gemini_generate_url(" https://g.example/v1beta/ ", " gemini-pro "),
            "https://g.example/v1beta/models/gemini-pro:generateContent");
  auto refused = join_endpoint_url("api.example.com/v1", "/chat/completions");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("API Base URL 无效: ")) << refused.error();
  EXPECT_GT(refused.error().size(), std::string("API Base URL 无效: ").size());
  // An unsupported type succeeds with no request inside, so the caller words the answer.
  auto unsupported = build_check_request(inputs("bedrock"));
  ASSERT_TRUE(unsupported);
  EXPECT_FALSE(unsupported->has_value());
  // Ollama's address is parsed only when it is sent.
  EXPECT_EQ(built(inputs("ollama", "not a url")).url, "not a url/api/generate");
}

TEST(ConnectionCheckRequests, reply_text_is_found_per_api_type) {
  const std::string long_text(300, 'x');
  // A reply that is not JSON, has the wrong type in the expected member or holds only spaces there
  // gives no text. Streamed pieces are joined, `Hel` and `lo` to `Hello`; a doubled `data:` prefix
  // is accepted and lines that do not parse are skipped. Reasoning text counts only when no
  // visible content came: `think` is dropped, but `only ` and `thinking` become `only thinking`.
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases{
      {"ollama", R"({"response":" Hello "})", "Hello"},
      {"ollama", R"({"response":"   "})", std::nullopt},
      {"ollama", R"({"response":7})", std::nullopt},
      {"ollama", "not json", std::nullopt},
      {"openai-responses", R"({"output_text":"Hi"})", "Hi"},
      {"openai-codex-responses",
       R"({"output_text":" ","output":[{"type":"reasoning"},{"content":[{"text":""},{"text":"From output"}]}]})",
       "From output"},
      {"anthropic-messages", R"({"content":[{"type":"thinking"},{"type":"x","text":"Claude"}]})",
       "Claude"},
      {"anthropic-messages", R"({"content":"flat"})", std::nullopt},
      {"google-generative-ai", R"({"candidates":[{"content":{"parts":[{"text":"Gemini"}]}}]})",
       "Gemini"},
      {"google-generative-ai", R"({"candidates":[]})", std::nullopt},
      {"openai-completions",
       "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"think\"}}]}\r\n"
       "data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n"
       "data:data: {\"choices\":[{\"delta\":{\"content\":\"lo\"}}]}\n"
       "data: not json\n\ndata: [DONE]\n",
       "Hello"},
      {"openai-completions",
       "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"only \"}}]}\n"
       "data: {\"choices\":[{\"message\":{\"reasoning_content\":\"thinking\"}}]}\n",
       "only thinking"},
      {"openai-completions", R"({"choices":[{"message":{"content":"not streamed"}}]})",
       "not streamed"},
      {"openai-completions", R"({"choices":[{"message":{"content":" ","reasoning_content":"r"}}]})",
       "r"},
      {"openai-completions", "data: [DONE]\n", std::nullopt},
      {"ollama", R"({"response":")" + long_text + R"("})", std::string(160, 'x')},
      {"ollama", R"({"response":")" + std::string(200, 'e') + "\xC3\xA9" + R"("})",
       std::string(160, 'e')},
      {"bedrock", R"({"response":"x"})", std::nullopt},
  };
  for (const auto& [type, body, expected] : cases)
    EXPECT_EQ(extract_reply_text(type, body), expected) << type << ": " << body;
  // The limit of 160 counts characters, not bytes: 159 letters plus the first of two three-byte
  // characters fit, which makes 162 bytes. A cut at 160 bytes would split that character and leave
  // invalid UTF-8.
  EXPECT_EQ(extract_reply_text("ollama", R"({"response":")" + std::string(159, 'a') +
                                             "\xE4\xBD\xA0\xE5\xA5\xBD\"}"),
            std::string(159, 'a') + "\xE4\xBD\xA0");
}

}  // namespace
}  // namespace qm::commands::providers
