#include "commands/config/release/unanswered_checks.h"

#include <fmt/format.h>

#include "base/locked_value.h"
#include "commands/config/release/openclaw_release.h"
#include "utils/shell/locations.h"

namespace qm::commands::config {
namespace {

using Clock = std::chrono::steady_clock;

// The release whose checks are meant: the program by its version, and the
// files it reads (another HOME is another manager).
std::string release_in_use() {
  return fmt::format("{}\n{}\n{}", installed_openclaw_version().value_or(""),
                     shell::openclaw_config_path().string(), shell::openclaw_state_dir().string());
}

struct Pause {
  Clock::time_point ran_out_at;
  Clock::time_point started;
  std::chrono::seconds limit{0};
};

struct Checks {
  std::string release;
  // The start of the latest check that answered: a check that ran out and
  // started before it says nothing of the release as it is now.
  std::optional<Clock::time_point> answer_started;
  std::optional<Pause> pause;
};

LockedValue<Checks>& checks() {
  static LockedValue<Checks> checks;
  return checks;
}

// `checks` for `release`, forgotten when they were of another.
Checks& checks_of(Checks& known, const std::string& release) {
  if (known.release != release) known = Checks{.release = release};
  return known;
}

}  // namespace

ReleaseCheckRun::ReleaseCheckRun() : release_(release_in_use()), started_(Clock::now()) {}

void ReleaseCheckRun::answered() const {
  checks().edit([&](Checks& known) {
    auto& own = checks_of(known, release_);
    if (!own.answer_started || *own.answer_started < started_) own.answer_started = started_;
    if (own.pause && own.pause->started <= started_) own.pause.reset();
  });
}

void ReleaseCheckRun::ran_out(std::chrono::seconds limit) const {
  checks().edit([&](Checks& known) {
    auto& own = checks_of(known, release_);
    if (own.answer_started && *own.answer_started >= started_) return;
    own.pause = Pause{.ran_out_at = Clock::now(), .started = started_, .limit = limit};
  });
}

std::optional<UnansweredRelease> unanswered_release() {
  auto known = checks().get();
  if (!known.pause || known.release != release_in_use()) return std::nullopt;
  auto left = known.pause->ran_out_at + kUnansweredCheckPause - Clock::now();
  if (left <= Clock::duration::zero()) return std::nullopt;
  return UnansweredRelease{.limit = known.pause->limit,
                           .left = std::chrono::ceil<std::chrono::minutes>(left)};
}

std::string unanswered_release_text(const UnansweredRelease& pause) {
  return fmt::format("OpenClaw 未在 {} 秒内给出结果，{} 分钟内不再等待它校验配置",
                     pause.limit.count(), pause.left.count());
}

}  // namespace qm::commands::config
