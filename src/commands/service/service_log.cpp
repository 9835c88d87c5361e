#include "commands/service/service_log.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>

#include "base/events.h"
#include "base/log.h"
#include "commands/service/gateway_timings.h"
#include "utils/shell/manager_log.h"

namespace qm::commands::service {
namespace {

// An unbounded queue of lines; closing it lets the reader drain what is left.
class LineChannel {
 public:
  void send(std::string line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    }
    ready_.notify_one();
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
  }

  enum class Wait { kLine, kTimeout, kClosed };

  Wait receive(std::string& line, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return !lines_.empty() || closed_; });
    if (!lines_.empty()) {
      line = std::move(lines_.front());
      lines_.pop_front();
      return Wait::kLine;
    }
    return closed_ ? Wait::kClosed : Wait::kTimeout;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  bool closed_ = false;
};

// The sending end installed in the sink; dropping the last one closes the channel.
class Sender {
 public:
  explicit Sender(std::shared_ptr<LineChannel> channel) : channel_(std::move(channel)) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { channel_->close(); }
  void send(std::string line) { channel_->send(std::move(line)); }

 private:
  std::shared_ptr<LineChannel> channel_;
};

struct ServiceLogSink {
  std::mutex mutex;
  std::unique_ptr<Sender> sender;
  std::optional<JobHandle> forwarder;
};

ServiceLogSink& service_log_sink() {
  static ServiceLogSink sink;
  return sink;
}

void forwarder_thread(std::shared_ptr<LineChannel> channel) {
  auto timings = gateway_timings();
  std::vector<std::string> batch;
  std::string line;
  for (;;) {
    switch (channel->receive(line, timings.log_quiet)) {
      case LineChannel::Wait::kLine:
        batch.push_back(std::move(line));
        if (batch.size() >= timings.log_batch) emit_service_log(batch);
        break;
      case LineChannel::Wait::kTimeout:
        emit_service_log(batch);
        break;
      case LineChannel::Wait::kClosed:
        emit_service_log(batch);
        return;
    }
  }
}

}  // namespace

std::string format_service_line(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return fmt::format("[{}] {}", stamp, text);
}

void service_log(std::string_view text) {
  log::get(log::kService).info("{}", text);
  shell::append_manager_log(text);
  auto line = format_service_line(text);
  auto& sink = service_log_sink();
  std::lock_guard lock(sink.mutex);
  if (sink.sender) sink.sender->send(std::move(line));
}

void service_log_string(std::string text) {
  service_log(text);
}

void start_service_log_forwarder() {
  auto channel = std::make_shared<LineChannel>();
  auto job = start_job([channel](const JobProgress&) -> Result<std::string> {
    forwarder_thread(channel);
    return std::string();
  });
  // Without a thread there is no forwarding this time; the lines still reach both logs.
  if (!job) return;
  auto replacement = std::make_unique<Sender>(std::move(channel));
  auto& sink = service_log_sink();
  std::unique_ptr<Sender> previous;
  {
    std::lock_guard lock(sink.mutex);
    previous = std::exchange(sink.sender, std::move(replacement));
    sink.forwarder = std::move(*job);
  }
  // `previous` closes its channel here, outside the lock.
}

std::optional<JobHandle> stop_service_log_forwarder() {
  auto& sink = service_log_sink();
  std::unique_ptr<Sender> previous;
  std::lock_guard lock(sink.mutex);
  previous = std::move(sink.sender);
  return std::exchange(sink.forwarder, std::nullopt);
}

void emit_service_log(std::vector<std::string>& batch) {
  if (batch.empty()) return;
  auto window = event_sink();
  if (!window || !window->is_visible()) {
    batch.clear();
    return;
  }
  ServiceLogPayload payload;
  if (batch.size() == 1) {
    payload.line = std::move(batch.front());
  } else {
    payload.lines = std::move(batch);
  }
  batch.clear();
  window->emit("service:log", answer_text(payload));
}

}  // namespace qm::commands::service
