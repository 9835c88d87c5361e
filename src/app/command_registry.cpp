/*
 * Looks commands up by name and runs each as a task handed to the spawner, which answers through
 * the call's responder. dispatch is the entry that also answers unknown names; invoke only reports
 * them. An unknown name is refused on the calling thread, before any task is made.
 */
#include "app/command_registry.h"

#include <exception>

#include "app/task_pool.h"
#include "base/log.h"

namespace qm::app {
namespace {
spdlog::logger& logger() {
  return log::get(log::kCommandRegistry);
}
}  // namespace

CommandRegistry::CommandRegistry(std::vector<CommandEntry> entries, TaskSpawner spawn)
    : entries_(std::move(entries)), spawn_(std::move(spawn)) {
  by_name_.reserve(entries_.size());
  // The map points into entries_, so that vector must not grow or be reordered afterwards. With a
  // duplicate name the first entry wins.
  for (const auto& entry : entries_) by_name_.emplace(entry.name, &entry);
}

const CommandEntry* CommandRegistry::find(std::string_view name) const {
  auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : found->second;
}

std::vector<std::string_view> CommandRegistry::names() const {
  std::vector<std::string_view> names;
  for (const auto& entry : entries_) names.push_back(entry.name);
  return names;
}

// On false the call is untouched, which lets dispatch still use its name and responder; on true it
// has been moved into the task.
bool CommandRegistry::invoke(CommandCall& call) const {
  const CommandEntry* entry = find(call.name);
  if (!entry) return false;
  // The task keeps a bare pointer to the entry, so the registry must outlive the tasks it spawns.
  // The lambda is mutable because the responder is moved out of the captured call.
  spawn_([entry, call = std::move(call)]() mutable {
    CommandOutcome outcome;
    try {
      outcome = entry->run(call);
    } catch (const std::exception& error) {
      // Bodies return their errors as values; this only keeps a fault in one
      // command from taking the process down with it.
      logger().error("command {} failed unexpectedly: {}", entry->name, error.what());
      outcome = fail("{} 执行异常: {}", entry->name, error.what());
    }
    if (outcome) {
      std::move(call.responder).resolve(std::move(*outcome));
    } else {
      std::move(call.responder).reject(outcome.error());
    }
  });
  return true;
}

void CommandRegistry::dispatch(CommandCall call) const {
  if (!invoke(call)) {
    std::move(call.responder).reject(fmt::format("Command {} not found", call.name));
  }
}

// Built on first use and kept for the rest of the process, which keeps the entry pointers held by
// tasks valid.
const CommandRegistry& command_registry() {
  static const CommandRegistry registry(command_table(), &spawn_task);
  return registry;
}

}  // namespace qm::app
