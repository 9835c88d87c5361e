// The log commands' three figures, on fixtures written to a temporary folder:
//   - a 200-line page from the end of a 1 GiB log against one of a 1 MiB log
//     (the page reads only what it returns: the two should cost the same);
//   - the entry search over 1 GiB against `grep -F -c` on the same file, the
//     page cache warm (target: within 2x);
//   - the merged latest lines of six sources of 8 MiB each (target: < 50 ms).
//
//   ./build/bench/log_reading_bench [--benchmark_min_time=1]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "commands/logs/log_commands.h"
#include "commands/logs/log_page.h"
#include "commands/logs/log_search.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace logs = qm::commands::logs;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr const char* kRareWord = "needle-7f3a";
constexpr const char* kCommonWord = "timeout";

// Gateway-style lines with colour codes, a stack trace now and then, the
// common word in about one entry in a hundred and the rare one in one in a
// million.
void write_log(const fs::path& file, std::uint64_t bytes) {
  std::ofstream out(file, std::ios::binary);
  std::string chunk;
  std::uint64_t written = 0;
  for (std::uint64_t i = 0; written < bytes; ++i) {
    chunk +=
        "\x1b[90m2026-12-14T17:41:28.704+00:00\x1b[39m \x1b[36m[gateway]\x1b[39m \x1b[36mrequest " +
        std::to_string(i) + " served in 12ms for agent main session abc\x1b[39m\n";
    if (i % 100 == 7) chunk += "  caused by: upstream " + std::string(kCommonWord) + " after 30s\n";
    if (i % 1000000 == 500000) chunk += "  marker " + std::string(kRareWord) + "\n";
    if (chunk.size() >= kMiB) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      written += chunk.size();
      chunk.clear();
    }
  }
}

struct Fixtures {
  fs::path folder;
  fs::path small;  // 1 MiB
  fs::path large;  // 1 GiB
  std::vector<logs::LogSource> sources;

  Fixtures() {
    folder = fs::temp_directory_path() / ("quenlow-log-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    small = folder / "small.log";
    large = folder / "large.log";
    write_log(small, kMiB);
    write_log(large, 1024 * kMiB);
    for (const auto* id :
         {"operation", "gateway", "gateway_err", "stderr", "stdout", "gateway_runtime"}) {
      auto file = folder / (std::string(id) + ".log");
      write_log(file, 8 * kMiB);
      sources.push_back({id, id, file.string()});
    }
  }
  ~Fixtures() { fs::remove_all(folder); }
};

const Fixtures& fixtures() {
  static Fixtures made;
  return made;
}

void page_from_the_end(benchmark::State& state) {
  const auto& file = state.range(0) == 0 ? fixtures().small : fixtures().large;
  for (auto _ : state) {
    auto page = logs::read_log_page(file, 200);
    if (!page || page->lines.size() != 200) state.SkipWithError("no full page");
    benchmark::DoNotOptimize(page);
  }
  state.SetLabel(state.range(0) == 0 ? "1 MiB log" : "1 GiB log");
}
BENCHMARK(page_from_the_end)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void search_entries(benchmark::State& state) {
  const char* word = state.range(0) == 0 ? kRareWord : kCommonWord;
  auto in = qm::platform::ReadableFile::open(fixtures().large);
  for (auto _ : state) {
    auto found = logs::search_log_entries(*in, word, 200);
    benchmark::DoNotOptimize(found);
  }
  state.SetLabel(std::string("1 GiB, keyword ") + word);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 1024 * kMiB));
}
BENCHMARK(search_entries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void grep_fixed_count(benchmark::State& state) {
  std::string word = state.range(0) == 0 ? kRareWord : kCommonWord;
  std::string file = fixtures().large.string();
  // Not /dev/null: grep stops at the first match when nobody reads its count.
  auto counted = (fixtures().folder / "grep-count.txt").string();
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, counted.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const char* argv[] = {"grep", "-F", "-c", word.c_str(), file.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "grep", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      state.SkipWithError("grep could not be started");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  state.SetLabel("1 GiB, keyword " + word);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 1024 * kMiB));
}
BENCHMARK(grep_fixed_count)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void merged_latest_lines_of_six_sources(benchmark::State& state) {
  for (auto _ : state) {
    auto lines =
        logs::merged_latest_lines(fixtures().sources, static_cast<std::size_t>(state.range(0)));
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(merged_latest_lines_of_six_sources)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
