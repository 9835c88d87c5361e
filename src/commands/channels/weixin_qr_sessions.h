#pragma once
// The WeChat QR logins in memory (WEIXIN_QR_SESSIONS): one entry a login,
// keyed by the plug-in's session key, with the state the page polls, the
// helper a verify code may go to, and the login's wait with its control.
//
// The table owns the waits: a cancel stops and waits for its session's, a
// newer login under the same key stops the one it replaces, a newer login
// replaces every one still waiting, and the table stops and waits for every
// one when the program ends, so no wait outlives it.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/job.h"
#include "commands/channels/weixin_helper.h"
#include "commands/channels/weixin_qr_login.h"

namespace qm::commands::channels {

// What a cancel, a newer login under the same key or the end of the program
// asks of a login's wait, and how far the wait has come. Stopped before its
// "wait" line goes out, the wait never sends it; once it has, only the end of
// its helper ends it (the helper answers nothing else during a wait).
class WaitControl {
 public:
  // Marks the wait stopped; answers the helper it is waiting on, if any, for
  // the caller to end. A cancelled wait still records how it ended under its
  // key, which the cancel has taken out.
  std::shared_ptr<WeixinQrHelper> stop(bool cancelled);

  // False once stopped: the wait then ends without sending "wait".
  bool begin_waiting(std::shared_ptr<WeixinQrHelper> helper);

  void done_waiting();

  bool cancelled() const;

 private:
  mutable std::mutex mutex_;
  bool stopped_ = false;
  bool cancelled_ = false;
  std::shared_ptr<WeixinQrHelper> waiting_on_;
};

// A login's wait: the job that follows the scan, and its control.
struct LoginWait {
  std::shared_ptr<WaitControl> control;
  JobHandle job;
};

// Records a started login under its key with its wait. An entry it replaces
// gives up its wait: stopped, and kept by the table until it has ended.
void record_started_session(const std::string& key, WeixinQrSession session, LoginWait wait);

// A new login replaces every login still waiting for its scan: each such
// session is taken out of the table and the helper its wait holds is ended
// (under the table's lock, as a cancel does), which ends the wait at once.
// Answers once those waits have ended. Sessions that have settled stay.
void replace_waiting_logins();

// Whether a wait's new state keeps or takes away the helper a verify code may
// go to.
enum class WaitingHelper { kKeep, kClear };

// A wait's new state, kept only while the entry is its own (a newer login
// under the key has replaced it otherwise), or, after a cancel took it out,
// recorded anew.
void store_weixin_qr_session(const std::string& key, const std::shared_ptr<WaitControl>& writer,
                             WeixinQrSession session, WaitingHelper helper = WaitingHelper::kKeep);

// Names (or with none, takes away) the helper a verify code of the session may
// go to: the helper whose wait is reading standard input for the code. A
// session that a cancel took out stays out.
void set_waiting_helper(const std::string& key, const std::shared_ptr<WaitControl>& writer,
                        std::shared_ptr<WeixinQrHelper> helper);

// A copy of one entry as the page's commands see it.
struct WeixinQrSessionView {
  WeixinQrSession session;
  // None outside the wait's reading of the code.
  std::shared_ptr<WeixinQrHelper> waiting_helper;
};
std::optional<WeixinQrSessionView> find_weixin_qr_session(std::string_view key);

// Whether a login is under way: a session still pending.
bool any_weixin_login_pending();

// A session still pending says that its code went to WeChat (`message`) and
// asks for none.
void note_verify_code_submitted(std::string_view key, std::string_view message);

// Takes the session out (known or not) and ends the helper its wait holds,
// no other; answers its wait for the caller to wait on. The wait, marked
// cancelled first, records its end under the key again.
std::optional<LoginWait> cancel_weixin_qr_session(std::string_view key);

}  // namespace qm::commands::channels
