#pragma once
// The installed release's own checks of openclaw.json (`config schema`,
// `config validate`) that ran to their time limit. A release that hangs on
// something it opens (a FIFO where its state database should be) costs every
// check its whole limit, a minute and more for each save; once a check of it
// ran out, the checks of the next ten minutes do not wait for it and go on as
// they do for a release that gives no answer. Another release (by its
// `--version`), another configuration file or state folder, and a check
// started after the one that ran out and answered since, end the pause at
// once; a new start of the manager knows of none.

#include <chrono>
#include <optional>
#include <string>

namespace qm::commands::config {

inline constexpr std::chrono::minutes kUnansweredCheckPause{10};

// One run of a check, taken just before it starts.
class ReleaseCheckRun {
 public:
  ReleaseCheckRun();

  // The run ended by itself, whatever it printed: the release answers.
  void answered() const;
  // The run was ended at `limit`.
  void ran_out(std::chrono::seconds limit) const;

 private:
  std::string release_;
  std::chrono::steady_clock::time_point started_;
};

// The pause while the installed release is not waited for.
struct UnansweredRelease {
  // The limit its check ran out of.
  std::chrono::seconds limit{0};
  // Until it is asked again, rounded up.
  std::chrono::minutes left{0};
};

// None when the release is to be asked.
std::optional<UnansweredRelease> unanswered_release();

// "OpenClaw 未在 <limit> 秒内给出结果，<left> 分钟内不再等待它校验配置".
std::string unanswered_release_text(const UnansweredRelease& pause);

}  // namespace qm::commands::config
