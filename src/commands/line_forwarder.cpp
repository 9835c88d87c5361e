#include "commands/line_forwarder.h"

#include <ctime>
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

namespace {

// Lines a forwarder holds before a push waits for it: a page that falls
// behind slows the operation down instead of piling up its log in memory.
constexpr std::size_t kHeldLines = 4096;

}  // namespace

void LineForwarder::forward(LineChannel& channel, const Deliver& deliver, Batching batching) {
  std::vector<std::string> batch;
  auto flush = [&] {
    if (batch.empty()) return;
    deliver(batch);
    batch.clear();
  };
  std::string line;
  for (;;) {
    switch (channel.receive(line, batching.quiet)) {
      case LineChannel::Received::kItem:
        batch.push_back(std::move(line));
        if (batch.size() >= batching.size) flush();
        break;
      case LineChannel::Received::kQuiet:
        flush();
        break;
      case LineChannel::Received::kClosed:
        flush();
        return;
    }
  }
}

LineForwarder::LineForwarder(Deliver deliver) : deliver_(std::move(deliver)) {}

// A forwarder that goes ends its forwarding, so that its job does not wait
// for lines for ever.
LineForwarder::~LineForwarder() {
  (void)stop();
}

JobWork LineForwarder::work(std::shared_ptr<LineChannel> channel, Batching batching) const {
  return [channel = std::move(channel), deliver = deliver_, batching](const JobProgress&) {
    forward(*channel, deliver, batching);
    return Result<std::string>(std::string());
  };
}

void LineForwarder::attach(std::shared_ptr<LineChannel> channel, JobHandle forwarder) {
  std::shared_ptr<LineChannel> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(channel_, std::move(channel));
    forwarder_ = std::move(forwarder);
  }
  // The replaced forwarder delivers what it holds and ends.
  if (previous) previous->close();
}

void LineForwarder::start(Batching batching) {
  auto channel = std::make_shared<LineChannel>(kHeldLines);
  auto job = start_job(work(channel, batching));
  if (!job) return;
  attach(std::move(channel), std::move(*job));
}

Result<std::optional<JobHandle>> LineForwarder::start_in(JobSlot& slot, Batching batching) {
  auto channel = std::make_shared<LineChannel>(kHeldLines);
  auto started = QM_TRY(slot.try_start(work(channel, batching)));
  if (started) attach(std::move(channel), *started);
  return started;
}

std::optional<JobHandle> LineForwarder::stop() {
  std::shared_ptr<LineChannel> previous;
  std::optional<JobHandle> forwarder;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(channel_, nullptr);
    forwarder = std::exchange(forwarder_, std::nullopt);
  }
  if (previous) previous->close();
  return forwarder;
}

void LineForwarder::push(std::string line) {
  std::shared_ptr<LineChannel> channel;
  {
    std::lock_guard lock(mutex_);
    channel = channel_;
  }
  // Outside the lock: a full channel must not hold up a stop or a start.
  if (channel) channel->send(std::move(line));
}

}  // namespace qm::commands
