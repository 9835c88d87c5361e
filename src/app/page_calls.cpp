/*
 * Turns a bridge message into a call, routes the call by its name, and wraps an answer for the way
 * back. The text form of the parser only adds the JSON parsing and then uses the parsed form.
 */
#include "app/page_calls.h"

#include "base/identity.h"

namespace qm::app {

Result<PageCall> parse_page_call(ParsedJson message) {
  const Json& text = message.value;
  // A message that is no object takes the same failure path as one without a text "cmd".
  auto name = text.is_object() ? text.find("cmd") : text.end();
  if (name == text.end() || !name->is_string()) return fail("invalid bridge message");
  PageCall call{.name = name->get<std::string>()};
  if (auto args = text.find("args"); args != text.end()) call.args = *args;
  if (auto bytes = text.find("bytes"); bytes != text.end()) call.bytes_payload = *bytes == true;
  constexpr std::string_view kArgs = "/args";
  for (auto& duplicate : message.duplicate_keys) {
    // Pointers are made relative to the arguments: "/args" becomes the empty text and "/args/a"
    // becomes "/a", while "/argsx" is skipped.
    if (duplicate.object == kArgs || duplicate.object.starts_with("/args/"))
      call.duplicate_keys.push_back(
          {duplicate.object.substr(kArgs.size()), std::move(duplicate.key)});
  }
  return call;
}

Result<PageCall> parse_page_call(std::string_view message_text) {
  return parse_page_call(QM_TRY(parse_json_noting_duplicate_keys(message_text)));
}

// The text is inserted as it stands, so it must already be valid JSON.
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
      .duplicate_keys = std::move(call.duplicate_keys),
      .window = std::string(identity::kMainWindowLabel),
      .responder = std::move(responder),
  };
  // The name is read from the command, since the call's own was moved out above.
  if (PluginRouter::is_plugin_call(command.name)) {
    router.dispatch(std::move(command));
  } else {
    registry.dispatch(std::move(command));
  }
}

}  // namespace qm::app
