/*
 * Holds the current main window behind a mutex; callers get their own shared pointer, so a window
 * replaced meanwhile lives until they finish.
 */
#include "app/main_window.h"

#include <mutex>

namespace qm::app {
namespace {
std::mutex window_mutex;
std::shared_ptr<MainWindow> main_window;
}  // namespace

void set_main_window(std::shared_ptr<MainWindow> window) {
  std::lock_guard lock(window_mutex);
  main_window = std::move(window);
}

std::shared_ptr<MainWindow> get_main_window() {
  std::lock_guard lock(window_mutex);
  return main_window;
}

}  // namespace qm::app
