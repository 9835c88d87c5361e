#pragma once
// Single instance of the window mode: the first process claims the channel and
// listens on it; a later start finds it claimed and hands its start over.
// Only processes of the same user are heard.

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace qm::platform {

struct SecondStart {
  std::vector<std::string> args;
  std::string working_folder;
};

class InstanceChannel {
 public:
  virtual ~InstanceChannel() = default;
};

// We are the first: the channel is held (and listened on) until destroyed;
// `on_second_start` runs on the channel's own thread.
using ClaimedChannel = std::unique_ptr<InstanceChannel>;
// Another process holds the channel and has taken over this start.
struct HandedOver {};

// `name` names the channel within the user's runtime folder.
Result<std::variant<ClaimedChannel, HandedOver>> claim_single_instance(
    const std::string& name, const SecondStart& this_start,
    std::function<void(SecondStart)> on_second_start);

}  // namespace qm::platform
