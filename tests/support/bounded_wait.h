#pragma once
// Running a step that a fault would make wait for good (a FIFO opened or read
// as a file), so that the fault fails the test instead of hanging it.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <vector>

#include <gtest/gtest.h>

namespace qm::test {

// Runs `step` on another thread and answers what it answers. When it still
// waits after `limit`, the test fails, and writers come and leave at the
// FIFOs until it goes on (each writer that leaves ends a reader's wait).
template <class Step>
auto without_waiting_on(const std::vector<std::filesystem::path>& fifos, Step step,
                        std::chrono::seconds limit = std::chrono::seconds(20)) {
  auto running = std::async(std::launch::async, std::move(step));
  if (running.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "the step waited on a FIFO";
    while (running.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
      for (const auto& fifo : fifos) {
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
      }
  }
  return running.get();
}

}  // namespace qm::test
