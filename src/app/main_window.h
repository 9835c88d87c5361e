#pragma once
// The window `main` as the event senders of the back end see it: whether it is
// shown, and a way to send it an event. The desktop shell (or the test host)
// installs the real one; until then there is none and events are dropped.

#include <memory>
#include <string>
#include <string_view>

#include "app/command_registry.h"

namespace qm::app {

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual bool is_visible() const = 0;
  // Sends one event; `payload_json` is the payload's JSON text. Callable from
  // any thread; events reach the page in the order they were sent.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

void set_main_window(std::shared_ptr<MainWindow> window);
std::shared_ptr<MainWindow> get_main_window();

// Sends `payload` (written like a command answer) to the window, if there is one.
template <class T>
void emit_to_main_window(std::string_view event, const T& payload) {
  if (auto window = get_main_window()) window->emit(event, answer_text(payload));
}

}  // namespace qm::app
