/*
 * Lets one answer reach the sink: resolve and reject empty sink_ before calling it, so the
 * destructor rejects only when the responder still holds a sink.
 */
#include "commands/command_row.h"

namespace qm::commands {

CommandResponder::~CommandResponder() {
  if (sink_) sink_(false, json_string_literal("command ended without an answer"));
}

void CommandResponder::resolve(std::string answer_json) && {
  if (auto sink = std::exchange(sink_, nullptr)) sink(true, std::move(answer_json));
}

void CommandResponder::reject(std::string_view error_text) && {
  if (auto sink = std::exchange(sink_, nullptr)) sink(false, json_string_literal(error_text));
}

}  // namespace qm::commands
