// The cost of one get_service_status while the real OpenClaw gateway runs
// (target: under 20 ms). Lays out a temporary HOME like the integration tests,
// starts the gateway, measures, stops it.
//
//   ./build/bench/gateway_status_bench [--benchmark_min_time=2]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "app/logging.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_stop.h"
#include "platform/processes.h"
#include "support/loopback_server.h"
#include "utils/json.h"

namespace {

std::filesystem::path real_install() {
  if (const char* cache = std::getenv("QUENLOW_TEST_CACHE"); cache && *cache)
    return std::filesystem::path(cache) / "install";
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "quenlow-manager-test" / "install";
  return std::filesystem::path(std::getenv("HOME")) / ".cache" / "quenlow-manager-test" / "install";
}

void BM_get_service_status(benchmark::State& state) {
  namespace service = qm::commands::service;
  for (auto _ : state) {
    auto status = service::get_service_status();
    if (!status || !status->running || !status->pid) {
      state.SkipWithError("the gateway is not running");
      break;
    }
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_get_service_status)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto install = real_install();
  if (!std::filesystem::exists(install / "openclaw.mjs")) {
    std::fprintf(stderr, "no OpenClaw at %s; run tests/integration/setup-openclaw.sh\n", install.c_str());
    return 1;
  }
  auto root = std::filesystem::temp_directory_path() / ("qm-bench-" + std::to_string(::getpid()));
  auto home = root / "home";
  std::filesystem::create_directories(home / ".local" / "bin");
  std::filesystem::create_directories(root / "state");
  std::filesystem::create_directory_symlink(install, home / "openclaw");
  auto launcher = home / ".local" / "bin" / "openclaw";
  std::ofstream(launcher) << "#!/bin/sh\nexec \"$HOME/openclaw/.runtime/node/bin/node\" "
                             "\"$HOME/openclaw/openclaw.mjs\" \"$@\"\n";
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("OPENCLAW_STATE_DIR", (root / "state").c_str(), 1);
  ::setenv("QUENLOW_LOG", "warn", 1);
  qm::log::init_from_environment();
  auto port = qm::test::free_loopback_port();
  qm::Json config = {{"gateway",
                      {{"mode", "local"},
                       {"port", port},
                       {"bind", "loopback"},
                       {"auth", {{"mode", "token"}, {"token", "bench-token-0123456789"}}}}}};
  std::ofstream(root / "state" / "openclaw.json") << config.dump(2);

  int exit_code = 1;
  if (auto started = qm::commands::service::start_gateway(); !started) {
    std::fprintf(stderr, "the gateway did not start: %s\n", started.error().c_str());
  } else {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    exit_code = 0;
  }
  (void)qm::commands::service::stop_gateway();
  for (auto pid : qm::platform::listeners_on_port(port)) qm::platform::end_process_tree(pid, true);
  std::filesystem::remove_all(root);
  return exit_code;
}
