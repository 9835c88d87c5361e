#pragma once
// The AI connection check: one small, real request to a configured provider
// with a chosen model, answered with whether a usable reply came back, how
// long the provider took to answer, the API type and the endpoint path. It
// writes nothing; the provider's key appears in no answer and no log line.

#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "commands/answers.h"
#include "commands/providers/connection_check_exchange.h"

namespace qm::commands::providers {

// The limits every check of this process uses (the product's by default).
ExchangeLimits connection_check_limits();
void set_connection_check_limits(const ExchangeLimits& limits);

// Checks model `model` of the configured provider named `provider` (ASCII case
// ignored). Errors are the texts that end the command: the overview's, a
// provider that is not configured or has no API type, a base URL that does
// not parse, a Gemini provider without key, a client that cannot be set up.
Result<AiConnectionTestResult> run_ai_connection_check(
    const std::string& provider, const std::string& model,
    const ExchangeLimits& limits = connection_check_limits());

// The command for a provider and model named by the page. `agentId`, which
// the page sends, means nothing: providers are shared by every agent.
Result<AiConnectionTestResult> test_ai_model(const std::string& provider, const std::string& model,
                                             const std::optional<Json>& agent_id);

// The command for the configuration's default model (the same `agentId`).
Result<AiConnectionTestResult> test_ai_connection(const std::optional<Json>& agent_id);

}  // namespace qm::commands::providers
