/*
 * Decides whether a plug-in call may run, runs it and answers its responder. The grant check comes
 * first; then the file dialog gets the responder itself, while the other operations run in a
 * spawned task whose outcome is turned into an answer. Event subscriptions are kept under their
 * own mutex, because those tasks may change them while another thread asks for listeners.
 */
#include "app/plugin_router.h"

#include <algorithm>
#include <cctype>

#include "app/plugin_grant.h"
#include "app/run_modes.h"
#include "base/identity.h"
#include "platform/autostart_entry.h"

namespace qm::app {

std::uint64_t EventSubscriptions::listen(std::string event) {
  std::lock_guard lock(mutex_);
  // Ids start at 1, count up across all events and are not reused, so a late unlisten cannot
  // remove a newer subscription.
  std::uint64_t id = next_id_++;
  listeners_.emplace(std::move(event), id);
  return id;
}

// Event and id must both match; an unknown pair changes nothing.
void EventSubscriptions::unlisten(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto [first, last] = listeners_.equal_range(event);
  for (auto it = first; it != last; ++it) {
    if (it->second == id) {
      listeners_.erase(it);
      return;
    }
  }
}

bool EventSubscriptions::has_listener(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return listeners_.find(event) != listeners_.end();
}

bool opener_target_allowed(std::string_view target) {
  // Spaces and control characters are refused anywhere in the target, before the scheme is looked
  // at.
  if (std::ranges::any_of(target, [](unsigned char c) { return c <= ' ' || c == 0x7f; }))
    return false;
  auto colon = target.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(target.substr(0, colon));
  // The scheme is lowered for the comparison, so "HTTPS" counts as "https".
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string_view rest = target.substr(colon + 1);
  if (scheme == "http" || scheme == "https")
    return rest.starts_with("//") && rest.size() > 2 && rest[2] != '/';
  return scheme == "mailto" && !rest.empty();
}

namespace {

std::string_view operation_of(std::string_view name) {
  auto bar = name.find('|');
  return bar == std::string_view::npos ? name : name.substr(bar + 1);
}

struct ListenArgs {
  std::string event;
};
QM_ARGS(ListenArgs, event)

struct UnlistenArgs {
  std::string event;
  std::uint64_t event_id = 0;
};
QM_ARGS(UnlistenArgs, event, event_id)

struct OpenArgs {
  std::string path;
  // A program to open it with; only the system's default handler is allowed.
  std::optional<Json> with;
};
QM_ARGS(OpenArgs, path, with)

bool valid_event_name(std::string_view event) {
  // The characters arrive as unsigned because std::isalnum is undefined for negative values.
  // "chat:a_1" passes; the empty name and "a b" do not.
  return !event.empty() && std::ranges::all_of(event, [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

}  // namespace

PluginRouter::PluginRouter(PluginServices services) : services_(std::move(services)) {}

// Compares the full name with one operation after another. Operations that take arguments come
// after the shared source is built, and those without a result answer the JSON text null.
CommandOutcome PluginRouter::run(std::string_view name, const Json& args) {
  const std::string product(identity::kProductName);
  if (name == "plugin:app|version") return answer_text(std::string(identity::kVersion));
  const std::string launch_args[] = {std::string(identity::kAutostartSwitch)};
  if (name == "plugin:autostart|enable") {
    QM_TRY_STATUS(platform::enable_autostart(product, launch_args));
    return std::string("null");
  }
  if (name == "plugin:autostart|disable") {
    QM_TRY_STATUS(platform::disable_autostart(product));
    return std::string("null");
  }
  if (name == "plugin:autostart|is_enabled") {
    return answer_text(QM_TRY(platform::autostart_enabled(product, launch_args)));
  }
  const ArgSource source{args, operation_of(name)};
  if (name == "plugin:event|listen") {
    auto listen = QM_TRY(read_args<ListenArgs>(source));
    if (!valid_event_name(listen.event)) return fail("无效的事件名: {}", listen.event);
    return answer_text(events_.listen(std::move(listen.event)));
  }
  if (name == "plugin:event|unlisten") {
    auto unlisten = QM_TRY(read_args<UnlistenArgs>(source));
    events_.unlisten(unlisten.event, unlisten.event_id);
    return std::string("null");
  }
  if (name == "plugin:shell|open") {
    auto open = QM_TRY(read_args<OpenArgs>(source));
    if (open.with) return fail("不允许指定打开程序");
    if (!opener_target_allowed(open.path))
      return fail("只允许打开 http、https 或 mailto 地址: {}", open.path);
    QM_TRY_STATUS(services_.open_url(open.path));
    return std::string("null");
  }
  // Reached by granted operations that have no branch above.
  return fail("插件操作 {} 尚未实现", name);
}

void PluginRouter::dispatch(CommandCall call) {
  if (!is_granted(call.name)) {
    std::move(call.responder).reject(fmt::format("Command {} not allowed by ACL", call.name));
    return;
  }
  if (call.name == "plugin:dialog|open") {
    if (!services_.open_dialog) {
      std::move(call.responder).reject("插件操作 plugin:dialog|open 尚未实现");
      return;
    }
    // The arguments are passed from this function's own call object, so a chooser that finishes
    // later must copy what it needs before returning.
    services_.open_dialog(call.args, std::move(call.responder));
    return;
  }
  // The task keeps a pointer to this router, which must therefore outlive every task it spawned.
  services_.spawn([this, call = std::move(call)]() mutable {
    CommandOutcome outcome = run(call.name, call.args);
    if (outcome) {
      std::move(call.responder).resolve(std::move(*outcome));
    } else {
      std::move(call.responder).reject(outcome.error());
    }
  });
}

}  // namespace qm::app
