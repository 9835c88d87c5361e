#pragma once
// The asynchronous runtime: every command runs as a task of its own on one
// process-wide pool of worker threads. Command bodies may wait on child
// processes for as long as the child takes, some without any limit, so a task
// never waits for a free worker: when every worker is busy the pool adds one.
// Workers beyond a few kept ones leave again after a quiet spell.

#include <functional>

namespace qm::app {

// Runs `task` on a worker of the pool, starting at once.
void spawn_task(std::move_only_function<void()> task);

}  // namespace qm::app
