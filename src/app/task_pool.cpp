#include "app/task_pool.h"

#include <asio/post.hpp>

namespace qm::app {
namespace {
// Enough for a page that keeps a few dozen slow commands in flight at once.
constexpr std::size_t kWorkerThreads = 64;
}  // namespace

asio::thread_pool& task_pool() {
  static asio::thread_pool pool(kWorkerThreads);
  return pool;
}

void spawn_task(std::move_only_function<void()> task) {
  asio::post(task_pool(), std::move(task));
}

}  // namespace qm::app
