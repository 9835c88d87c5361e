#include "commands/channels/weixin_qr_sessions.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "base/log.h"

namespace qm::commands::channels {

std::shared_ptr<WeixinQrHelper> WaitControl::stop(bool cancelled) {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  cancelled_ = cancelled_ || cancelled;
  return waiting_on_;
}

bool WaitControl::begin_waiting(std::shared_ptr<WeixinQrHelper> helper) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  waiting_on_ = std::move(helper);
  return true;
}

void WaitControl::done_waiting() {
  std::lock_guard lock(mutex_);
  waiting_on_.reset();
}

bool WaitControl::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

namespace {

spdlog::logger& logger() {
  return log::get(log::kDiagnostics);
}

// One entry of the table: the state the page polls, the helper whose wait is
// reading standard input for the code (the only one a verify code may go to:
// named once the "wait" line is sent, taken away as soon as the wait's final
// reply is read), and the wait that writes the entry.
struct SessionEntry {
  WeixinQrSession session;
  std::shared_ptr<WeixinQrHelper> waiting_helper;
  std::shared_ptr<WaitControl> writer;
  // None once a cancel took the entry out and its wait recorded its end.
  std::optional<LoginWait> wait;
};

class SessionTable {
 public:
  // The helper slot is made first so that it goes only after the table: the
  // waits that the table ends at exit end their helpers through it.
  SessionTable() { (void)running_weixin_helper(); }

  ~SessionTable() {
    std::vector<LoginWait> waits;
    {
      std::lock_guard hold(lock);
      for (auto& [key, entry] : entries)
        if (entry.wait) waits.push_back(*std::exchange(entry.wait, std::nullopt));
      std::ranges::move(replaced, std::back_inserter(waits));
      replaced.clear();
    }
    // A wait still queued behind an exchange gets it once the helper is gone.
    kill_weixin_helper();
    for (auto& wait : waits) end_weixin_helper(wait.control->stop(false));
    for (auto& wait : waits) wait.job.wait();
  }

  SessionTable(const SessionTable&) = delete;
  SessionTable& operator=(const SessionTable&) = delete;

  std::mutex lock;
  std::map<std::string, SessionEntry, std::less<>> entries;
  // Waits of replaced entries, stopped and not yet seen to end.
  std::vector<LoginWait> replaced;
};

SessionTable& sessions() {
  static SessionTable table;
  return table;
}

}  // namespace

void record_started_session(const std::string& key, WeixinQrSession session, LoginWait wait) {
  std::shared_ptr<WaitControl> previous;
  {
    auto& table = sessions();
    std::lock_guard lock(table.lock);
    std::erase_if(table.replaced, [](const LoginWait& old) { return old.job.finished(); });
    auto& entry = table.entries[key];
    previous = entry.writer;
    if (entry.wait) table.replaced.push_back(*std::exchange(entry.wait, std::nullopt));
    entry = {.session = std::move(session),
             .waiting_helper = nullptr,
             .writer = wait.control,
             .wait = std::move(wait)};
  }
  // The start still holds the exchange, so the replaced wait has not sent
  // "wait" on this helper; one on a helper that has gone ends with it.
  if (previous) end_weixin_helper(previous->stop(false));
}

// The page shows one QR code at a time, and the shared helper serves one wait
// at a time, so a start that queued behind a running wait would hang for as
// long as the phone stays silent (up to the plug-in's 480 s).
void replace_waiting_logins() {
  std::vector<LoginWait> replaced;
  {
    auto& table = sessions();
    std::lock_guard lock(table.lock);
    for (auto entry = table.entries.begin(); entry != table.entries.end();) {
      auto& [key, session] = *entry;
      if (!session.wait || session.wait->job.finished()) {
        ++entry;
        continue;
      }
      logger().info("[微信二维码] 新的扫码登录取代进行中的会话: session_key={}", key);
      end_weixin_helper(session.wait->control->stop(false));
      replaced.push_back(*std::exchange(session.wait, std::nullopt));
      entry = table.entries.erase(entry);
    }
  }
  for (auto& wait : replaced) wait.job.wait();
}

void store_weixin_qr_session(const std::string& key, const std::shared_ptr<WaitControl>& writer,
                             WeixinQrSession session, WaitingHelper helper) {
  auto& table = sessions();
  std::lock_guard lock(table.lock);
  auto found = table.entries.find(key);
  if (found == table.entries.end()) {
    if (!writer->cancelled()) return;
    found = table.entries.emplace(key, SessionEntry{.writer = writer}).first;
  }
  auto& entry = found->second;
  if (entry.writer != writer) return;
  entry.session = std::move(session);
  if (helper == WaitingHelper::kClear) entry.waiting_helper.reset();
}

void set_waiting_helper(const std::string& key, const std::shared_ptr<WaitControl>& writer,
                        std::shared_ptr<WeixinQrHelper> helper) {
  auto& table = sessions();
  std::lock_guard lock(table.lock);
  if (auto found = table.entries.find(key);
      found != table.entries.end() && found->second.writer == writer)
    found->second.waiting_helper = std::move(helper);
}

std::optional<WeixinQrSessionView> find_weixin_qr_session(std::string_view key) {
  auto& table = sessions();
  std::lock_guard lock(table.lock);
  auto found = table.entries.find(key);
  if (found == table.entries.end()) return std::nullopt;
  return WeixinQrSessionView{.session = found->second.session,
                             .waiting_helper = found->second.waiting_helper};
}

bool any_weixin_login_pending() {
  auto& table = sessions();
  std::lock_guard lock(table.lock);
  return std::ranges::any_of(
      table.entries, [](const auto& entry) { return entry.second.session.status == "pending"; });
}

void note_verify_code_submitted(std::string_view key, std::string_view message) {
  auto& table = sessions();
  std::lock_guard lock(table.lock);
  if (auto found = table.entries.find(key);
      found != table.entries.end() && found->second.session.status == "pending") {
    auto& session = found->second.session;
    session.message = std::string(message);
    session.requires_verify_code = false;
  }
}

std::optional<LoginWait> cancel_weixin_qr_session(std::string_view key) {
  std::optional<LoginWait> wait;
  auto& table = sessions();
  std::lock_guard lock(table.lock);
  if (auto found = table.entries.find(key); found != table.entries.end()) {
    // Marked cancelled before its entry goes, so that the end the wait sees
    // next is recorded under the key again. Only the helper this login waits
    // on is ended, and under the table's lock: a page that closes one login
    // and starts the next at once must not have the close end the helper the
    // new start has just taken.
    if (found->second.writer) end_weixin_helper(found->second.writer->stop(true));
    wait = std::move(found->second.wait);
    table.entries.erase(found);
  }
  return wait;
}

}  // namespace qm::commands::channels
