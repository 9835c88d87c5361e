#pragma once
// The one place where a call from the page meets the back end: a fixed table
// from command name to row (commands/command_row.h), each call run as its own
// task.

#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/command_row.h"

namespace qm::app {

using commands::command;
using commands::CommandCall;
using commands::CommandEntry;
using commands::CommandOutcome;
using commands::CommandResponder;

// Runs a call's task off the calling thread.
using Task = std::move_only_function<void()>;
using TaskSpawner = std::function<void(Task)>;

class CommandRegistry {
 public:
  CommandRegistry(std::vector<CommandEntry> entries, TaskSpawner spawn);

  const CommandEntry* find(std::string_view name) const;
  std::vector<std::string_view> names() const;
  const std::vector<CommandEntry>& entries() const { return entries_; }

  // Starts the named command as its own task and answers true at once; an
  // unknown name is left untouched and answers false.
  bool invoke(CommandCall& call) const;

  // invoke(), refusing an unknown name with "Command {} not found".
  void dispatch(CommandCall call) const;

 private:
  std::vector<CommandEntry> entries_;
  std::unordered_map<std::string_view, const CommandEntry*> by_name_;
  TaskSpawner spawn_;
};

// The application's table, running its tasks on the shared task pool.
const CommandRegistry& command_registry();

// The rows of the application's table: every subsystem's rows, joined
// (command_table.cpp).
std::vector<CommandEntry> command_table();

}  // namespace qm::app
