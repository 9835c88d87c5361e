#include "commands/line_forwarder.h"

#include <condition_variable>
#include <ctime>
#include <deque>
#include <utility>

#include <fmt/format.h>

#include "base/events.h"

namespace qm::commands {

std::string stamped_line(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return fmt::format("[{}] {}", stamp, text);
}

void emit_log_lines(std::string_view event, std::vector<std::string>& batch) {
  if (batch.empty()) return;
  auto window = event_sink();
  if (!window || !window->is_visible()) {
    batch.clear();
    return;
  }
  LogLinesPayload payload;
  if (batch.size() == 1) {
    payload.line = std::move(batch.front());
  } else {
    payload.lines = std::move(batch);
  }
  batch.clear();
  window->emit(event, answer_text(payload));
}

// An unbounded queue of lines; closing it lets the reader drain what is left.
class LineForwarder::Channel {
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

// The sending end; dropping it closes the channel.
class LineForwarder::Sender {
 public:
  explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { channel_->close(); }
  void send(std::string line) { channel_->send(std::move(line)); }

 private:
  std::shared_ptr<Channel> channel_;
};

void LineForwarder::forward(Channel& channel, const Deliver& deliver, Batching batching) {
  std::vector<std::string> batch;
  auto flush = [&] {
    if (batch.empty()) return;
    deliver(batch);
    batch.clear();
  };
  std::string line;
  for (;;) {
    switch (channel.receive(line, batching.quiet)) {
      case Channel::Wait::kLine:
        batch.push_back(std::move(line));
        if (batch.size() >= batching.size) flush();
        break;
      case Channel::Wait::kTimeout:
        flush();
        break;
      case Channel::Wait::kClosed:
        flush();
        return;
    }
  }
}

LineForwarder::LineForwarder(Deliver deliver) : deliver_(std::move(deliver)) {}

LineForwarder::~LineForwarder() = default;

void LineForwarder::start(Batching batching) {
  auto channel = std::make_shared<Channel>();
  auto job = start_job([channel, deliver = deliver_, batching](const JobProgress&) {
    forward(*channel, deliver, batching);
    return Result<std::string>(std::string());
  });
  if (!job) return;
  auto replacement = std::make_unique<Sender>(std::move(channel));
  std::unique_ptr<Sender> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(sender_, std::move(replacement));
    forwarder_ = std::move(*job);
  }
  // `previous` closes its channel here, outside the lock.
}

std::optional<JobHandle> LineForwarder::stop() {
  std::unique_ptr<Sender> previous;
  std::lock_guard lock(mutex_);
  previous = std::move(sender_);
  return std::exchange(forwarder_, std::nullopt);
}

void LineForwarder::push(std::string line) {
  std::lock_guard lock(mutex_);
  if (sender_) sender_->send(std::move(line));
}

}  // namespace qm::commands
