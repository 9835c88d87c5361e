// One command call through the application's registry: lookup, a task on the
// pool, the body, the answer writer and the responder, waited for in turn.
#include <future>

#include <benchmark/benchmark.h>

#include "app/command_registry.h"

namespace {

void sequential_get_client_version(benchmark::State& state) {
  const auto& registry = qm::app::command_registry();
  for (auto _ : state) {
    std::promise<std::string> answer;
    registry.dispatch(
        qm::app::CommandCall{.name = "get_client_version",
                             .responder = qm::app::CommandResponder([&](bool, std::string json) {
                               answer.set_value(std::move(json));
                             })});
    benchmark::DoNotOptimize(answer.get_future().get());
  }
}
BENCHMARK(sequential_get_client_version)->UseRealTime();

void unknown_name_refusal(benchmark::State& state) {
  const auto& registry = qm::app::command_registry();
  for (auto _ : state) {
    std::string refusal;
    registry.dispatch(qm::app::CommandCall{
        .name = "get_client_versio",
        .responder =
            qm::app::CommandResponder([&](bool, std::string json) { refusal = std::move(json); })});
    benchmark::DoNotOptimize(refusal);
  }
}
BENCHMARK(unknown_name_refusal);

}  // namespace
