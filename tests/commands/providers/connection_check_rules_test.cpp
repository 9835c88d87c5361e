/*
 * Checks the pure rules behind a connection check, text in and text out: cleaning a base URL,
 * choosing the request path, finding the message in an error reply, wording a failed send, and
 * hiding queries and keys. Tables set inputs against exact results. Where several rules could
 * match one input, the rows fix which one wins, so reordering the rules can break them.
 */
#include "commands/providers/connection_check_rules.h"

#include <gtest/gtest.h>

namespace qm::commands::providers {
namespace {

using platform::HttpCause;

TEST(ConnectionCheckRules, base_urls_lose_pasted_endpoints_and_get_their_version_segment) {
  // Endpoints are cut from the end until none is left: `/v1/models/completions` loses both parts,
  // and Ollama's `/api/generate/v1/v1` loses everything. Matching is by exact case, so
  // `/Responses` stays. Ollama ends without a version segment, whereas the bare OpenAI and
  // Anthropic bases here gain `/v1`.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"openai-completions", "http://127.0.0.1:8/v1/chat/completions/", "http://127.0.0.1:8/v1"},
      {"openai-completions", "http://h/v1/models/completions", "http://h/v1"},
      {"openai-completions", "http://localhost:11434", "http://localhost:11434/v1"},
      {"openai-completions", "http://localhost:11434/v1", "http://localhost:11434/v1"},
      {"openai-responses", "https://h/v1/models", "https://h/v1"},
      {"openai-responses", "https://h/v1/Responses", "https://h/v1/Responses"},
      {"anthropic-messages", "https://api.anthropic.com", "https://api.anthropic.com/v1"},
      {"anthropic-messages", "https://h/v1/messages//", "https://h/v1"},
      {"ollama", "http://localhost:11434/api/", "http://localhost:11434"},
      {"ollama", "http://localhost:11434/v1", "http://localhost:11434"},
      {"ollama", "http://h:11434/api/generate/v1/v1", "http://h:11434"},
      {"google-generative-ai",
       "https://generativelanguage.googleapis.com/v1beta/models/gemini-pro:generateContent",
       "https://generativelanguage.googleapis.com/v1beta"},
      {"google-generative-ai", "https://g.example/v1beta/models", "https://g.example/v1beta"},
      {"some-type", "http://h:11434/chat/completions", "http://h:11434/v1"},
  };
  for (const auto& [type, base, expected] : cases)
    EXPECT_EQ(normalize_api_base_url(type, base), expected) << type << " " << base;
}

TEST(ConnectionCheckRules, request_paths_follow_the_api_type) {
  EXPECT_EQ(check_request_path("ollama", "m"), "/api/generate");
  EXPECT_EQ(check_request_path("openai-completions", "m"), "/chat/completions");
  EXPECT_EQ(check_request_path("openai-codex-responses", "m"), "/responses");
  EXPECT_EQ(check_request_path("anthropic-messages", "m"), "/messages");
  EXPECT_EQ(check_request_path("google-generative-ai", "gemini-pro"),
            "/models/gemini-pro:generateContent");
  // No path marks a type that cannot be checked.
  EXPECT_EQ(check_request_path("bedrock", "m"), std::nullopt);
}

TEST(ConnectionCheckRules, error_messages_come_from_the_first_useful_member_or_line) {
  const std::string long_line(300, 'z');
  // `error.message` comes first, then `error.detail`, then the whole `error` as JSON text. A null
  // or blank `error` lets the top-level members speak, and a body with none of these is used
  // whole. Dumped objects have sorted keys, so `code` precedes `type`. A body that is not JSON
  // gives its first non-blank line, cut to 240 characters.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {R"({"error":{"message":" Invalid key ","detail":"d"}})", "Invalid key"},
      {R"({"error":{"message":"","detail":"the detail"}})", "the detail"},
      {R"({"error":{"type":"invalid","code":7}})", R"({"code":7,"type":"invalid"})"},
      {R"({"error":null,"message":"top message"})", "top message"},
      {R"({"error":"  ","detail":false})", "false"},
      {R"({"error":[1,2]})", "[1,2]"},
      {R"({"other":1})", R"({"other":1})"},
      {"\n  \r\n<html>\r\n<h1>Bad gateway</h1>\n", "<html>"},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {long_line, std::string(240, 'z')},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(api_error_message(body), expected) << body;
}

TEST(ConnectionCheckRules, send_failures_are_named_by_their_group_with_the_host) {
  const std::string timeout =
      "网络连接超时，未能访问 api.example.com。如果是 OpenAI、Google Gemini、Anthropic "
      "等官方服务，当前网络环境可能需要代理或科学上网。";
  const std::string dns = "域名解析失败，无法解析 api.example.com。请检查网络、DNS 或代理设置。";
  const std::string unreachable =
      "网络不可达，未能连接到 api.example.com。如果是 OpenAI、Google Gemini、Anthropic "
      "等官方服务，当前网络环境可能需要代理或科学上网。";
  const std::string tls =
      "安全连接失败，访问 api.example.com 时出现证书或 TLS "
      "握手问题。请检查系统时间、证书环境或代理设置。";
  const std::string base = "https://api.example.com/v1";
  // A known cause beats the words: the third text contains `dns`, yet `kConnection` makes it an
  // unreachable network. For `kOther` a text naming both timeout and tls is a timeout.
  const std::vector<std::tuple<std::string, HttpCause, std::string>> cases{
      {"Operation timed out after 18000 milliseconds", HttpCause::kTimedOut, timeout},
      {"Could not resolve host: api.example.com", HttpCause::kNameResolution, dns},
      {"Failed to connect to dns.example port 443", HttpCause::kConnection, unreachable},
      {"SSL certificate problem: self-signed certificate", HttpCause::kSecureConnection, tls},
      // Without a known cause the client's own words decide, in group order.
      {"request timeout while tls handshake", HttpCause::kOther, timeout},
      {"Connection reset by peer during TLS", HttpCause::kOther, unreachable},
      {"error in TLS layer", HttpCause::kOther, tls},
  };
  for (const auto& [description, cause, expected] : cases)
    EXPECT_EQ(classify_send_failure(description, cause, base), expected) << description;
  // A base without a host is shown whole in the host's place.
  EXPECT_EQ(classify_send_failure("x", HttpCause::kTimedOut, "not a url"),
            "网络连接超时，未能访问 not a url。如果是 OpenAI、Google Gemini、Anthropic "
            "等官方服务，当前网络环境可能需要代理或科学上网。");
  // Text that fits no group is passed on behind a prefix, with `?key=sk-1` cut out; the fragment
  // stays.
  EXPECT_EQ(classify_send_failure("too many redirects for url https://g.example/m?key=sk-1#f",
                                  HttpCause::kOther, base),
            "API 请求失败: too many redirects for url https://g.example/m#f");
}

TEST(ConnectionCheckRules, queries_and_secrets_are_taken_out_of_texts) {
  // A query ends at a space or a closing bracket. The lone `?` after `end` belongs to no address,
  // so it stays.
  EXPECT_EQ(without_url_queries("at http://a/b?key=1 and (https://c?x=2&key=3) end?"),
            "at http://a/b and (https://c) end?");
  EXPECT_EQ(
      without_secret("Incorrect API key provided: sk-abcdef (sk-abcdef)", std::string("sk-abcdef")),
      "Incorrect API key provided: **** (****)");
  // A one-letter secret is left alone; masking it would garble ordinary words.
  EXPECT_EQ(without_secret("a b c", std::string("a")), "a b c");
  EXPECT_EQ(without_secret("text", std::nullopt), "text");
}

}  // namespace
}  // namespace qm::commands::providers
