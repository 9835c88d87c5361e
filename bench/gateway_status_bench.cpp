// The cost of one get_service_status while the real OpenClaw gateway runs
// (target: under 20 ms), with the machine's own processes only and with a few
// hundred more beside them (the status walks the process table to find who
// listens where). Lays out a temporary HOME like the integration tests,
// starts the gateway, measures, stops it.
//
//   ./build/bench/gateway_status_bench [--benchmark_min_time=2]
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/logging_setup.h"
#include "base/json.h"
#include "commands/service/gateway_start.h"
#include "commands/service/gateway_stop.h"
#include "commands/service/service_commands.h"
#include "platform/process_table.h"
#include "support/real_openclaw.h"
#include "support/reserved_port.h"

namespace {

// `count` idle processes of this benchmark's own while it lives: each holds
// a socket, as most processes of a desktop do.
class IdleProcesses {
 public:
  explicit IdleProcesses(int count) {
    for (int i = 0; i < count; ++i) {
      pid_t child = ::fork();
      if (child == 0) {
        std::array<int, 2> ends{};
        (void)::socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data());
        for (;;) ::pause();
      }
      if (child > 0) children_.push_back(child);
    }
  }
  ~IdleProcesses() {
    for (auto child : children_) ::kill(child, SIGKILL);
    for (auto child : children_) ::waitpid(child, nullptr, 0);
  }
  IdleProcesses(const IdleProcesses&) = delete;
  IdleProcesses& operator=(const IdleProcesses&) = delete;

 private:
  std::vector<pid_t> children_;
};

void BM_get_service_status(benchmark::State& state) {
  namespace service = qm::commands::service;
  IdleProcesses beside(static_cast<int>(state.range(0)));
  state.counters["processes"] = static_cast<double>(state.range(0));
  for (auto _ : state) {
    auto status = service::get_service_status();
    if (!status || !status->running || !status->pid) {
      state.SkipWithError("the gateway is not running");
      break;
    }
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_get_service_status)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto install = qm::test::real_openclaw_install();
  if (!qm::test::real_openclaw_present(install)) {
    std::fprintf(stderr, "no OpenClaw at %s; run tests/integration/setup-openclaw.sh\n",
                 install.c_str());
    return 1;
  }
  qm::test::TempHome temp;
  qm::test::use_real_openclaw(temp, install);
  ::setenv("QUENLOW_LOG", "warn", 1);
  qm::app::init_logging_from_environment();
  qm::test::ReservedPort reserved;
  auto port = reserved.port();
  qm::Json config = {{"gateway",
                      {{"mode", "local"},
                       {"port", port},
                       {"bind", "loopback"},
                       {"auth", {{"mode", "token"}, {"token", "bench-token-0123456789"}}}}}};
  temp.write(temp.config_path(), config.dump(2));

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
  return exit_code;
}
