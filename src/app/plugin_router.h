#pragma once
// Calls of the desktop shell's plug-in operations ("plugin:<plugin>|<op>").
// They never reach the command registry: each is checked against the grant of
// window `main` first, then runs if this build implements it.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "app/command_registry.h"

namespace qm::app {

inline constexpr std::string_view kPluginPrefix = "plugin:";

// The events the page has subscribed to; an event nobody listens to is not sent.
class EventSubscriptions {
 public:
  std::uint64_t listen(std::string event);
  void unlisten(std::string_view event, std::uint64_t id);
  bool has_listener(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::multimap<std::string, std::uint64_t, std::less<>> listeners_;
};

// An operation that answers through the responder, possibly later.
using PluginOperation = std::function<void(const Json& args, CommandResponder responder)>;

// What the router needs from the system around it.
struct PluginServices {
  // The native file or folder chooser (`plugin:dialog|open`); runs on the caller's thread.
  PluginOperation open_dialog;
  // Hands an allowed URL to the system opener.
  std::function<Status(const std::string& url)> open_url;
  TaskSpawner spawn;
};

// Whether the system opener may be given this target: http, https and mailto only.
bool opener_target_allowed(std::string_view target);

class PluginRouter {
 public:
  explicit PluginRouter(PluginServices services);

  static bool is_plugin_call(std::string_view name) { return name.starts_with(kPluginPrefix); }

  // Refuses an operation outside the grant with "Command {} not allowed by ACL".
  void dispatch(CommandCall call);

  EventSubscriptions& events() { return events_; }

 private:
  CommandOutcome run(std::string_view name, const Json& args);

  PluginServices services_;
  EventSubscriptions events_;
};

}  // namespace qm::app
