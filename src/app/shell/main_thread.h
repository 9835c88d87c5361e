#pragma once
// Work handed to the GTK main thread from any thread, run in the order handed over.

#include <functional>

namespace qm::app::shell {

void run_on_main_thread(std::function<void()> work);

}  // namespace qm::app::shell
