// quenlow-test-host: the real back end without a window, for scripted checks
// and the front end's end-to-end tests. JSON lines in, JSON lines out:
//   in:  {"id":N,"cmd":"name","args":{...}}
//   out: {"id":N,"ok":true,"value":...} | {"id":N,"ok":false,"error":"text"}
//        {"event":"name","payload":...}  (everything sent to the window `main`)
// Answers come in completion order. At end of input it waits for the calls
// still running, then exits 0.

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "app/command_registry.h"
#include "app/logging_setup.h"
#include "base/log.h"
#include "base/events.h"
#include "app/subsystems.h"
#include "app/run_modes.h"
#include "commands/config/file_lock_startup.h"
#include "base/json.h"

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
    out_.write_line("{\"event\":" + qm::json_string_literal(event) + ",\"payload\":" +
                    payload_json + "}");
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

}  // namespace

int main(int argc, char** argv) {
  qm::app::init_logging_from_environment();
  // Started as the elevated file-lock helper (by a lock request of this very
  // host), it behaves as the manager's executable does.
  std::vector<std::string> args(argv, argv + argc);
  if (qm::app::select_mode(args) == qm::app::RunMode::kLockHelper)
    return qm::app::default_mode_handlers().lock_helper(qm::app::lock_helper_request_path(args));
  std::ios::sync_with_stdio(false);
  Output out;
  InFlight in_flight;
  qm::set_event_sink(std::make_shared<HostWindow>(out));
  // What the window's start-up does before it takes commands.
  qm::app::connect_subsystems();
  if (auto filled = qm::commands::config::fill_file_lock_registry(); !filled)
    qm::log::get(qm::log::kApp).warn("初始化统一文件锁失败: {}", filled.error());
  const auto& registry = qm::app::command_registry();

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = qm::Json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("cmd") ||
        !request["cmd"].is_string()) {
      out.write_line(R"({"id":null,"ok":false,"error":"invalid request line"})");
      continue;
    }
    std::string id = qm::to_json_text(request.value("id", qm::Json()));
    in_flight.begin();
    qm::app::CommandCall call{
        .name = request["cmd"].get<std::string>(),
        .args = request.value("args", qm::Json::object()),
        .responder = qm::app::CommandResponder([&out, &in_flight, id](bool ok, std::string json) {
          out.write_line("{\"id\":" + id + (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":") +
                         json + "}");
          in_flight.end();
        }),
    };
    registry.dispatch(std::move(call));
  }
  in_flight.wait_idle();
  qm::set_event_sink(nullptr);
  return 0;
}
