// quenlow-test-host: the real back end without a window, for scripted checks
// and the front end's end-to-end tests. JSON lines in, JSON lines out:
//   in:  {"id":N,"cmd":"name","args":{...}}       (a command or "plugin:…" operation)
//   out: {"id":N,"ok":true,"value":...} | {"id":N,"ok":false,"error":"text"}
//        {"event":"name","payload":...}  (everything sent to the window `main`)
// Calls are parsed, routed and answered by the same code as the window's.
// Answers come in completion order. At end of input it waits for the calls
// still running and a gateway refresh they began, then exits 0. The system opener is not started:
// an address the page asks to open comes out as the event "test-host:open-url".
//
// With QUENLOW_TEST_HOST_QUICK_GATEWAY=1 the gateway's waits are the tests'
// short ones (support/quick_gateway_timings.h); else the product's, with the
// real release's longer bound on a start (the tests' load slows it).
// OpenClaw's runtime log is read from "tmp-openclaw" in HOME, not from the
// folder of every installation of the user (support/runtime_log_folder.h).
// QUENLOW_TEST_HOST_AI_TEST_LIMIT_MS=N gives the AI connection test a time
// limit of N milliseconds instead of the product's 18 s (a silent fake
// provider then times out quickly).
//
//   quenlow-test-host --list-commands
// prints the command table as one JSON array in table order,
// [{"name","keys":[{"key","required","type"}],"answer":"type"}], and
//   quenlow-test-host --list-records
// the records the commands answer with or take (nested ones included) as one
// JSON object, {"RecordName":{"key":"type",...}}, names sorted, keys in the
// order they are written. Types are named as value_type_name names them
// ("text", "nullable number", "list of record LogFileInfo", ...). The front
// end's command and record types are generated from both listings
// (web/scripts/generate-bridge-types.ts).
//
//   quenlow-test-host --list-channel-keys
// prints the channel keys whose types a save checks, {"common":{"key":"kind"},
// "channels":{"feishu":{"key":"kind"},...}}, for the test that holds the
// channels page's field catalogue to them.

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "app/command_registry.h"
#include "app/logging_setup.h"
#include "app/page_calls.h"
#include "app/plugin_router.h"
#include "app/run_modes.h"
#include "app/subsystems.h"
#include "app/task_pool.h"
#include "base/events.h"
#include "base/json.h"
#include "base/log.h"
#include "commands/channels/channel_field_types.h"
#include "commands/config/file_lock/file_lock_startup.h"
#include "commands/providers/connection_check.h"
#include "commands/service/gateway_refresh.h"
#include "platform/environment.h"
#include "support/quick_gateway_timings.h"
#include "support/runtime_log_folder.h"

namespace {

class Output {
 public:
  void write_line(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

// The window as the back end sees it: always visible, events go to stdout.
class HostWindow : public qm::EventSink {
 public:
  explicit HostWindow(Output& out) : out_(out) {}
  bool is_visible() const override { return true; }
  void emit(std::string_view event, std::string payload_json) override {
    out_.write_line("{\"event\":" + qm::json_string_literal(event) +
                    ",\"payload\":" + payload_json + "}");
  }

 private:
  Output& out_;
};

class InFlight {
 public:
  void begin() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int count_ = 0;
};

int list_commands() {
  qm::OrderedJson rows = qm::OrderedJson::array();
  for (const auto& entry : qm::app::command_registry().entries()) {
    qm::OrderedJson keys = qm::OrderedJson::array();
    for (const auto& key : entry.keys)
      keys.push_back({{"key", key.key}, {"required", key.required}, {"type", key.type}});
    rows.push_back(
        {{"name", entry.name}, {"keys", std::move(keys)}, {"answer", entry.answer_type}});
  }
  std::cout << qm::to_json_text(rows) << "\n";
  return 0;
}

int list_records() {
  qm::RecordKeys records;
  for (const auto& entry : qm::app::command_registry().entries())
    if (entry.records) entry.records(records);
  qm::OrderedJson listing = qm::OrderedJson::object();
  for (const auto& [name, keys] : records) {
    qm::OrderedJson typed = qm::OrderedJson::object();
    for (const auto& [key, type] : keys) typed[key] = type;
    listing[name] = std::move(typed);
  }
  std::cout << qm::to_json_text(listing) << "\n";
  return 0;
}

int list_channel_keys() {
  qm::OrderedJson common = qm::OrderedJson::object();
  qm::OrderedJson channels = qm::OrderedJson::object();
  for (const auto& [channel, key, kind] : qm::commands::channels::channel_key_types()) {
    auto& keys = channel.empty() ? common : channels[std::string(channel)];
    keys[std::string(key)] = kind;
  }
  qm::OrderedJson listing = {{"common", std::move(common)}, {"channels", std::move(channels)}};
  std::cout << qm::to_json_text(listing) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qm::app::init_logging_from_environment();
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() == 2 && args[1] == "--list-commands") return list_commands();
  if (args.size() == 2 && args[1] == "--list-records") return list_records();
  if (args.size() == 2 && args[1] == "--list-channel-keys") return list_channel_keys();
  // Started as the elevated file-lock helper (by a lock request of this very
  // host), it behaves as the manager's executable does.
  if (qm::app::select_mode(args) == qm::app::RunMode::kLockHelper)
    return qm::app::default_mode_handlers().lock_helper(qm::app::lock_helper_request_path(args));
  std::ios::sync_with_stdio(false);
  Output out;
  InFlight in_flight;
  qm::set_event_sink(std::make_shared<HostWindow>(out));
  // What the window's start-up does before it takes commands.
  qm::app::connect_subsystems();
  qm::test::read_runtime_log_in_home();
  qm::commands::service::set_gateway_timings(
      qm::platform::env_var("QUENLOW_TEST_HOST_QUICK_GATEWAY") == "1"
          ? qm::test::quick_gateway_timings()
          : qm::test::real_release_gateway_timings());
  if (auto limit = qm::platform::env_var("QUENLOW_TEST_HOST_AI_TEST_LIMIT_MS"); limit) {
    auto limits = qm::commands::providers::connection_check_limits();
    limits.total = std::chrono::milliseconds(std::stoll(*limit));
    qm::commands::providers::set_connection_check_limits(limits);
  }
  if (auto filled = qm::commands::config::fill_file_lock_registry(); !filled)
    qm::log::get(qm::log::kApp).warn("初始化统一文件锁失败: {}", filled.error());
  qm::app::PluginRouter router({
      .open_dialog = nullptr,
      .open_url = [](const std::string& url) -> qm::Status {
        qm::emit_event("test-host:open-url", url);
        return qm::ok();
      },
      .spawn = [](qm::app::Task task) { qm::app::spawn_task(std::move(task)); },
  });

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = qm::parse_json_noting_duplicate_keys(line);
    auto call = request ? qm::app::parse_page_call(*request)
                        : qm::Result<qm::app::PageCall>(qm::fail(request.error()));
    if (!call) {
      out.write_line(R"({"id":null,"ok":false,"error":"invalid request line"})");
      continue;
    }
    std::string id = qm::to_json_text(request->value.value("id", qm::Json()));
    in_flight.begin();
    qm::app::CommandResponder responder([&out, &in_flight, id](bool ok, std::string json) {
      // {"ok":…} becomes {"id":N,"ok":…}
      out.write_line("{\"id\":" + id + "," + qm::app::page_answer_envelope(ok, json).substr(1));
      in_flight.end();
    });
    qm::app::dispatch_page_call(std::move(*call), std::move(responder), router);
  }
  in_flight.wait_idle();
  // A save answers before the running gateway has taken it up; the host ends
  // once that is done (or failed), as the window outlives it.
  (void)qm::commands::service::wait_for_gateway_refresh();
  qm::set_event_sink(nullptr);
  return 0;
}
