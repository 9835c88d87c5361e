#pragma once
// The asynchronous runtime: one process-wide pool of worker threads on which
// every command runs as a task of its own. Command bodies may block on child
// processes for a long time, so the pool is much larger than the core count.

#include <functional>

#include <asio/thread_pool.hpp>

namespace qm::app {

asio::thread_pool& task_pool();

void spawn_task(std::move_only_function<void()> task);

}  // namespace qm::app
