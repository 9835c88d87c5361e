#include "app/shell/main_thread.h"

#include <glib.h>

namespace qm::app::shell {

void run_on_main_thread(std::function<void()> work) {
  // Always queued, never run in place, so that work handed over keeps its order
  // and never runs inside a caller's lock.
  auto* owned = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace qm::app::shell
