#pragma once
// The page's calls as both ends of the bridge see them, written once for the
// window and the test host: a call is {"cmd": name, "args": {...}, "bytes":
// true when the page sent raw bytes}; its answer {"ok":true,"value":…} or
// {"ok":false,"error":…}. Plug-in operations ("plugin:…") go to the plug-in
// router, everything else to the command table.

#include <string>
#include <string_view>

#include "app/command_registry.h"
#include "app/plugin_router.h"
#include "base/json.h"
#include "base/result.h"

namespace qm::app {

struct PageCall {
  std::string name;
  Json args = Json::object();
  bool bytes_payload = false;
  // Keys the message's text gave twice inside "args", with pointers under
  // the argument object, for the typed records that refuse them.
  DuplicateKeys duplicate_keys;
};

// The call in a parsed bridge message (parse_json_noting_duplicate_keys);
// "invalid bridge message" when it is none. Keys given twice are kept for the
// typed records, which alone refuse them.
Result<PageCall> parse_page_call(ParsedJson message);
// The same for the message's text, which is first parsed with the depth limit
// of parse_json (its error text when it fails).
Result<PageCall> parse_page_call(std::string_view message_text);

// The answer envelope around an answer's JSON text (ok) or a rejection's.
std::string page_answer_envelope(bool ok, std::string_view json);

// Hands the call to the plug-in router or the command table; the responder
// is answered exactly once either way.
void dispatch_page_call(PageCall call, CommandResponder responder, PluginRouter& router,
                        const CommandRegistry& registry = command_registry());

}  // namespace qm::app
