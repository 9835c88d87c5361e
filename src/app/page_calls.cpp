#include "app/page_calls.h"

#include "base/identity.h"

namespace qm::app {

Result<PageCall> parse_page_call(const Json& message) {
  auto name = message.is_object() ? message.find("cmd") : message.end();
  if (name == message.end() || !name->is_string()) return fail("invalid bridge message");
  PageCall call{.name = name->get<std::string>()};
  if (auto args = message.find("args"); args != message.end()) call.args = *args;
  if (auto bytes = message.find("bytes"); bytes != message.end())
    call.bytes_payload = *bytes == true;
  return call;
}

Result<PageCall> parse_page_call(std::string_view message_text) {
  return parse_page_call(QM_TRY(parse_json(message_text)));
}

std::string page_answer_envelope(bool ok, std::string_view json) {
  return std::string(ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") +
         std::string(json) + "}";
}

void dispatch_page_call(PageCall call, CommandResponder responder, PluginRouter& router,
                        const CommandRegistry& registry) {
  CommandCall command{
      .name = std::move(call.name),
      .args = std::move(call.args),
      .bytes_payload = call.bytes_payload,
      .window = std::string(identity::kMainWindowLabel),
      .responder = std::move(responder),
  };
  if (PluginRouter::is_plugin_call(command.name)) {
    router.dispatch(std::move(command));
  } else {
    registry.dispatch(std::move(command));
  }
}

}  // namespace qm::app
