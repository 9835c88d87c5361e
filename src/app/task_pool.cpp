#include "app/task_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/log.h"

namespace qm::app {
namespace {

using Task = std::move_only_function<void()>;

// Idle workers that stay for the next calls; the others leave after kSpareIdle.
constexpr std::size_t kKeptWorkers = 8;
constexpr std::chrono::seconds kSpareIdle{30};

class ElasticPool {
 public:
  void post(Task task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // Every idle worker takes one queued task; a task beyond them gets a new worker.
    if (idle_ >= queue_.size()) {
      wake_.notify_one();
      return;
    }
    try {
      std::thread([this] { run_worker(); }).detach();
      ++workers_;
    } catch (const std::system_error& error) {
      // The task stays queued for the next worker that comes free.
      log::get(log::kApp).error("无法启动新的任务线程: {}", error.what());
    }
  }

 private:
  void run_worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      bool has_work = wake_.wait_for(lock, kSpareIdle, [&] { return !queue_.empty(); });
      --idle_;
      if (!has_work) {
        if (workers_ > kKeptWorkers) {
          --workers_;
          return;
        }
        continue;
      }
      Task task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
};

ElasticPool& task_pool() {
  // Never destroyed: at exit a worker may still be waiting on a child.
  static auto* pool = new ElasticPool;
  return *pool;
}

}  // namespace

void spawn_task(std::move_only_function<void()> task) {
  task_pool().post(std::move(task));
}

}  // namespace qm::app
