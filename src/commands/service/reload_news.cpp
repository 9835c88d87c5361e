#include "commands/service/reload_news.h"

#include <filesystem>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "commands/openclaw_cli/cli_output.h"
#include "commands/service/gateway_owner.h"
#include "utils/shell/locations.h"

namespace qm::commands::service {
namespace {

using platform::ReadableFile;

// What a line of OpenClaw's reload says.
enum class Says {
  kDetected,      // it saw the change, before anything else of its reload
  kInvalid,       // it refused the file; the line is its reason
  kApplied,       // applied in place, or a value it reads anew each time
  kDisabled,      // reload mode "off"
  kRefused,       // a restart it will not or cannot do
  kRestarting,    // its restart begins (or waits for running work)
  kListening,     // it listens, after its start or its restart
  kStartFailed,   // its start, or its restart in place, failed
  kDrainStarted,  // it holds its restart back until running work ends
  kDrainOver,     // the wait is over, the restart goes ahead
};

struct Phrase {
  Says says;
  // A line says it when it holds `text`, and `also` where one is given.
  std::string_view text;
  std::string_view also;
  // The releases that print it.
  std::string_view releases;
};

// Every line of OpenClaw's that the refresh acts on, by meaning. Lines that
// only look alike say nothing here: "[<channel>] auto-restart skipped,
// terminal disconnect" (2026.9) is a channel that stays down after its
// account was logged out, and "Telegram polling runner stopped (…);
// restarting in 5s" a channel's own reconnect: neither is about the gateway.
constexpr Phrase kPhrases[] = {
    {Says::kDetected, "config change detected", {}, "2026.5, 2026.9"},
    {Says::kInvalid, "config reload skipped (invalid config)", {}, "2026.5, 2026.9"},
    {Says::kApplied, "config hot reload applied", {}, "2026.5, 2026.9"},
    {Says::kApplied, "config change applied", {}, "2026.5, 2026.9"},
    {Says::kDisabled, "config reload disabled", {}, "2026.5, 2026.9"},
    // Mode "hot" and a change that needs a restart.
    {Says::kRefused, "hot mode ignoring", {}, "2026.5"},
    // No handler of the restart signal in the process: nothing restarts.
    {Says::kRefused, "no SIGUSR1 listener found; restart skipped", {}, "2026.5"},
    // Without its restart recovery it restarts nothing, nor tries again.
    {Says::kRefused, "restart-required reload rejected", {}, "2026.9"},
    {Says::kRefused, "restart recovery handler unavailable; restart skipped", {}, "2026.9"},
    {Says::kRefused, "restart recovery unavailable; retry skipped", {}, "2026.9"},
    {Says::kRestarting, "config change requires gateway restart", {}, "2026.5, 2026.9"},
    {Says::kRestarting, "received SIGUSR1; restarting", {}, "2026.5"},
    {Says::kRestarting, "received SIGUSR2; restarting", {}, "2026.9"},
    {Says::kRestarting, "restart mode:", {}, "2026.5, 2026.9"},
    {Says::kRestarting, "restarting gateway now", {}, "2026.5, 2026.9"},
    {Says::kListening, "http server listening", {}, "2026.5, 2026.9"},
    // The gateway's own start; a channel's ("[telegram] channel startup
    // failed: …") leaves the gateway running.
    {Says::kStartFailed, "startup failed: ", "Process will stay alive", "2026.5, 2026.9"},
    {Says::kDrainStarted, "config change requires gateway restart", "deferring until",
     "2026.5, 2026.9"},
    {Says::kDrainStarted, "restart still deferred", {}, "2026.5, 2026.9"},
    {Says::kDrainStarted, "restart blocked by active", {}, "2026.5, 2026.9"},
    {Says::kDrainOver, "restarting gateway now", {}, "2026.5, 2026.9"},
    {Says::kDrainOver, "forcing restart", {}, "2026.5, 2026.9"},
};

// The settings whose change moves the listener, as a restart names them.
constexpr std::string_view kListenerSettings[] = {"gateway.bind", "gateway.customBindHost",
                                                  "gateway.port", "gateway.tls"};

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool says(std::string_view line, Says meaning) {
  for (const auto& phrase : kPhrases) {
    if (phrase.says == meaning && has(line, phrase.text) &&
        (phrase.also.empty() || has(line, phrase.also)))
      return true;
  }
  return false;
}

bool listener_line(std::string_view line) {
  if (!has(line, "config change requires gateway restart")) return false;
  for (auto setting : kListenerSettings)
    if (has(line, setting)) return true;
  return false;
}

// The lines of `text` in order (the last one may be partial).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto stop = text.find('\n', start);
    if (stop == std::string_view::npos) stop = text.size();
    lines.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return lines;
}

// What a reload writes is a few lines; an output that grew by more than
// this since the save is read from its last part only.
constexpr std::uint64_t kNewsBudget = 1 << 20;

// What the file gained since `from`; all of it when it was cleared
// meanwhile (it is shorter than it was).
std::string text_since(const std::optional<ReadableFile>& file, std::uint64_t from) {
  if (!file) return {};
  auto size = file->size().value_or(0);
  if (size < from) from = 0;
  if (size - from > kNewsBudget) from = size - kNewsBudget;
  return file->read_at(from, static_cast<std::size_t>(size - from)).value_or(std::string());
}

std::optional<ReadableFile> output_of(platform::ProcessId gateway, ReadableFile::Output output) {
  auto file = ReadableFile::open_output_of(gateway, output);
  if (!file) {
    log::get(log::kService)
        .warn("[服务] 不读取 Gateway 进程 {} 的{}: {}", gateway,
              output == ReadableFile::Output::kStandard ? "输出" : "错误输出", file.error());
    return std::nullopt;
  }
  return std::move(*file);
}

std::uint64_t log_size(std::string_view name) {
  auto file = ReadableFile::open(shell::openclaw_state_dir() / "logs" / name);
  return file ? file->size().value_or(0) : 0;
}

}  // namespace

GatewayOutput::GatewayOutput(platform::ProcessId gateway)
    : out_(output_of(gateway, ReadableFile::Output::kStandard)),
      err_(output_of(gateway, ReadableFile::Output::kErrors)) {}

ReloadNews GatewayOutput::news_since(const GatewayLogMark& mark) const {
  return read_reload_news(text_since(out_, mark.out), text_since(err_, mark.err));
}

GatewayLogMark mark_gateway_logs() {
  auto record = read_gateway_owner();
  if (!record || !record->pid)
    return {.out = log_size("gateway.log"), .err = log_size("gateway.err.log")};
  auto end_of = [&](ReadableFile::Output output) -> std::uint64_t {
    auto file = ReadableFile::open_output_of(*record->pid, output);
    return file ? file->size().value_or(0) : 0;
  };
  return {.out = end_of(ReadableFile::Output::kStandard),
          .err = end_of(ReadableFile::Output::kErrors)};
}

ReloadNews read_reload_news(std::string_view out, std::string_view err) {
  ReloadNews news;
  // Both releases say that they saw the change before anything else of its
  // reload. What an earlier reload still writes after the mark (its outcome
  // came late, on a busy machine) comes before that line and is not this
  // save's answer.
  bool seen_in_out = false;
  for (auto line : lines_of(out)) {
    if (says(line, Says::kInvalid)) news.invalid = trim(cli::strip_ansi(line));
    if (says(line, Says::kDetected)) seen_in_out = news.detected = true;
  }
  for (auto line : lines_of(err)) {
    if (says(line, Says::kInvalid)) news.invalid = trim(cli::strip_ansi(line));
    if (says(line, Says::kDetected)) news.detected = true;
  }
  if (!news.detected) return news;
  bool drain_started = false;
  bool drain_over = false;
  for (auto line : lines_of(err)) {
    if (says(line, Says::kDrainStarted)) drain_started = true;
    if (says(line, Says::kDrainOver)) drain_over = true;
    if (says(line, Says::kRestarting)) news.restarting = true;
    if (listener_line(line)) news.listener_changed = true;
    if (news.restarting && says(line, Says::kStartFailed)) news.left_to_manager = true;
    if (says(line, Says::kRefused)) news.left_to_manager = true;
  }
  bool after_detection = !seen_in_out;
  bool restart_in_out = false;
  for (auto line : lines_of(out)) {
    if (says(line, Says::kDetected)) after_detection = true;
    if (!after_detection) continue;
    if (says(line, Says::kApplied)) news.applied = true;
    if (says(line, Says::kDisabled) || says(line, Says::kRefused)) news.left_to_manager = true;
    if (says(line, Says::kRestarting)) news.restarting = restart_in_out = true;
    if (restart_in_out && says(line, Says::kListening)) news.back = true;
    if (restart_in_out && says(line, Says::kStartFailed)) news.left_to_manager = true;
    if (says(line, Says::kDrainStarted)) drain_started = true;
    if (says(line, Says::kDrainOver)) drain_over = true;
  }
  news.draining = drain_started && !drain_over && !news.back;
  return news;
}

}  // namespace qm::commands::service
