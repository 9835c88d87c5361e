#pragma once
// Stands in for the gateway refresh that follows every configuration change:
// each refresh is recorded by its label and answered with `result`. The
// configuration hooks are cleared when it is made and again when it goes.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "commands/config/store/config_hooks.h"

namespace qm::test {

class RecordedRefreshes {
 public:
  // `check` runs at each refresh, before it is recorded.
  explicit RecordedRefreshes(std::function<void(std::string_view label)> check = nullptr)
      : check_(std::move(check)) {
    commands::config::install_config_hooks([this](commands::config::ConfigHooks& hooks) {
      hooks = {};
      hooks.prepare_gateway_refresh = [this] {
        return [this](std::string_view label, const commands::config::SavedForGateway&) -> Status {
          if (check_) check_(label);
          labels.emplace_back(label);
          return result;
        };
      };
    });
  }
  ~RecordedRefreshes() {
    commands::config::install_config_hooks(
        [](commands::config::ConfigHooks& hooks) { hooks = {}; });
  }
  RecordedRefreshes(const RecordedRefreshes&) = delete;
  RecordedRefreshes& operator=(const RecordedRefreshes&) = delete;

  std::vector<std::string> labels;
  Status result = ok();

 private:
  std::function<void(std::string_view)> check_;
};

}  // namespace qm::test
