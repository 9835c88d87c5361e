/*
 * Runs one real exchange with a configured model and turns what happens into a result the page can
 * show. Both commands settle on a provider and a model and hand them to run_ai_connection_check,
 * which looks the provider up, resolves its key, builds the request, sends it and reads the reply
 * text. Failures take two forms: an error ends the command, while a result without success carries
 * its text in `error`. The exchange limits are shared by the whole process and sit behind a lock.
 */
#include "commands/providers/connection_check.h"

#include <algorithm>
#include <chrono>

#include "base/locked_value.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/providers/ai_config_commands.h"
#include "commands/providers/connection_check_requests.h"
#include "commands/providers/connection_check_rules.h"
#include "commands/providers/provider_save_rules.h"
#include "utils/shell/env_substitution.h"

namespace qm::commands::providers {
namespace {

// A function-local static: set up on first use, and the one object that the getter and the setter
// below share.
LockedValue<ExchangeLimits>& current_limits() {
  static LockedValue<ExchangeLimits> limits;
  return limits;
}

spdlog::logger& check_log() {
  return log::get(log::kDiagnostics);
}

// A failed result of the commands' own checks, before the core runs.
AiConnectionTestResult refused(std::string provider, std::string model, std::string error) {
  return {.success = false,
          .provider = std::move(provider),
          .model = std::move(model),
          .error = std::move(error)};
}

// The first match wins. The pointer leads into `overview`, so it holds only as long as that object
// lives unchanged.
const ConfiguredProvider* find_provider(const AiConfigOverview& overview,
                                        std::string_view provider) {
  for (const auto& configured : overview.configured_providers)
    if (equals_ignore_ascii_case(configured.name, provider)) return &configured;
  return nullptr;
}

// The provider's own type wins; otherwise the first model that has one decides, even when another
// model is the one being checked.
std::optional<std::string> raw_api_type(const ConfiguredProvider& provider) {
  if (provider.api_type) return provider.api_type;
  for (const auto& model : provider.models)
    if (model.api_type) return model.api_type;
  return std::nullopt;
}

// Reasoning uses up output tokens before any answer text, hence the larger allowance. A model that
// is not listed, or whose reasoning flag is unset, gets 64. build_check_request uses the number
// for openai-completions alone.
int token_limit(const ConfiguredProvider& provider, std::string_view model) {
  for (const auto& configured : provider.models)
    if (equals_ignore_ascii_case(configured.id, model))
      return configured.reasoning == true ? 192 : 64;
  return 64;
}

}  // namespace

// Answers a copy, taken when a check is called without limits of its own; a later
// set_connection_check_limits does not change a check already running.
ExchangeLimits connection_check_limits() {
  return current_limits().get();
}

void set_connection_check_limits(const ExchangeLimits& limits) {
  current_limits().set(limits);
}

Result<AiConnectionTestResult> run_ai_connection_check(const std::string& provider_text,
                                                       const std::string& model_text,
                                                       const ExchangeLimits& limits) {
  auto label = fmt::format("{}/{}", provider_text, model_text);
  auto overview = QM_TRY(load_ai_config_overview());
  const auto* found = find_provider(overview, provider_text);
  if (!found) return fail("Provider {} 尚未保存配置，请先保存后再检测", provider_text);
  const auto provider = *found;
  auto raw_type = raw_api_type(provider);
  if (!raw_type) return fail("Provider {} 缺少 API 类型配置", provider_text);
  auto api_type = normalize_model_api_type(*raw_type);
  auto request_path = check_request_path(api_type, model_text);
  // The key OpenClaw sends: a `${NAME}` written for it is never the key.
  auto api_key = provider.api_key;
  // Resolved before usable_api_key, so that the request and the masking both work with the real
  // key and not the placeholder. A reference that cannot be resolved ends the check here, with
  // nothing sent.
  if (api_key) {
    auto value = shell::resolve_config_text(
        *api_key, fmt::format("models.providers.{}.apiKey", provider.name));
    if (!value) return refused(provider_text, model_text, value.error());
    api_key = std::move(*value);
  }
  // Whatever a provider echoes back, the key is shown as "****".
  auto secret = usable_api_key(api_key);
  auto shown = [&](std::string_view text) { return without_secret(text, secret); };
  AiConnectionTestResult result{.provider = provider_text,
                                .model = model_text,
                                .api_type = api_type,
                                .request_path = request_path};

  // A missing base URL is answered as a result rather than an error, so the page still gets the
  // API type and path worked out above.
  auto base = trim(provider.base_url);
  if (base.empty()) {
    result.error = "请先填写 API Base URL";
    return result;
  }
  auto base_url = normalize_api_base_url(api_type, base);
  check_log().info(
      "[AI测试] 执行真实 API 调用检测: provider={}, model={}, api_type={}, base_url={}",
      provider_text, model_text, api_type, shown(without_url_queries(base_url)));

  auto request = QM_TRY(build_check_request({.api_type = api_type,
                                             .base_url = base_url,
                                             .provider = provider_text,
                                             .model = model_text,
                                             .token_limit = token_limit(provider, model_text),
                                             .api_key = api_key,
                                             .auth_header = provider.auth_header}));
  // An empty optional means there is no request for this API type; a malformed URL or a Gemini
  // provider without key has already left through QM_TRY.
  if (!request) {
    result.error = fmt::format("暂不支持 {} 类型的快速 API 检测", api_type);
    return result;
  }

  auto outcome = send_exchange(std::move(*request), limits);
  // The last case that ends the command with an error; the failures below are put into the result.
  if (auto* client = std::get_if<ExchangeClientError>(&outcome.result))
    return fail("创建 HTTP 客户端失败: {}", shown(without_url_queries(client->text)));
  // Time up to the final response's head, redirects included, the download of the body not. Set
  // before the status is looked at, so a refused call reports it too. Fractions are cut: 1250.9 ms
  // gives 1250.
  result.latency_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(outcome.elapsed).count());

  if (auto* failure = std::get_if<ExchangeFailure>(&outcome.result)) {
    result.error = shown(classify_send_failure(failure->description, failure->cause, base_url));
    check_log().warn("[AI测试] ✗ API 调用失败 {}: {}", label, *result.error);
    return result;
  }
  const auto& reply = std::get<ExchangeReply>(outcome.result);
  // A redirect that was not followed lands here as well: a 302 without a location reads "HTTP
  // 302", with the provider's message behind it if the body holds one.
  if (reply.status < 200 || reply.status > 299) {
    auto message = api_error_message(reply.body);
    result.error = shown(message ? fmt::format("HTTP {}: {}", reply.status, *message)
                                 : fmt::format("HTTP {}", reply.status));
    check_log().warn("[AI测试] ✗ API 调用失败 {}: {}", label, *result.error);
    return result;
  }
  // A 2xx status alone is not success: the body must yield non-blank text in the shape this API
  // type uses.
  auto text = extract_reply_text(api_type, reply.body);
  if (!text) {
    check_log().warn("[AI测试] ✗ API 已响应但未解析出有效内容 {} (HTTP {})", label, reply.status);
    result.error = "API 已响应，但未解析出有效回复内容";
    return result;
  }
  check_log().info("[AI测试] ✓ API 调用成功: {} (HTTP {})", label, reply.status);
  result.success = true;
  result.response =
      shown(fmt::format("模型调用成功（{}，HTTP {}）：{}", api_type, reply.status, *text));
  return result;
}

// The check runs with the trimmed names, while the refusal repeats them as they came in.
Result<AiConnectionTestResult> test_ai_model(const std::string& provider, const std::string& model,
                                             const std::optional<Json>&) {
  auto provider_text = trim(provider);
  auto model_text = trim(model);
  if (provider_text.empty() || model_text.empty())
    return refused(provider, model, "provider 和 model 不能为空");
  return run_ai_connection_check(std::string(provider_text), std::string(model_text));
}

Result<AiConnectionTestResult> test_ai_connection(const std::optional<Json>&) {
  check_log().info("[AI测试] 开始测试 AI 连接...");
  auto overview = QM_TRY(load_ai_config_overview());
  if (!overview.primary_model)
    return refused("current", "default", "请先设置一个默认模型，再测试连接");
  const auto& primary = *overview.primary_model;
  // Split at the first slash, since a model id may hold slashes itself: "a/b/c" checks model "b/c"
  // of provider "a".
  if (auto slash = primary.find('/'); slash != std::string::npos)
    return run_ai_connection_check(primary.substr(0, slash), primary.substr(slash + 1));
  // A bare model id counts only when exactly one provider has it.
  std::optional<std::string> owner;
  for (const auto& provider : overview.configured_providers) {
    bool has = std::ranges::any_of(
        provider.models, [&](const ConfiguredModel& model) { return model.id == primary; });
    if (!has) continue;
    // A second owner makes the id ambiguous. Leaving the loop matters: with three owners, going on
    // would let the third fill the emptied `owner` and pass for the only one.
    if (owner) {
      owner.reset();
      break;
    }
    owner = provider.name;
  }
  if (!owner)
    return refused("current", primary,
                   "默认模型格式无法识别，请重新选择一个 provider/model 格式的默认模型");
  return run_ai_connection_check(*owner, primary);
}

}  // namespace qm::commands::providers
