#pragma once
// Transcript lines as both releases write them, for the chat view's tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qm::commands::chat {

// One message line: its role, a text part and, where given, its time.
inline std::string message(std::string_view role, std::string_view text,
                           std::optional<std::uint64_t> time = std::nullopt) {
  Json line = {{"type", "message"},
               {"message", {{"role", role}, {"content", {{{"type", "text"}, {"text", text}}}}}}};
  if (time) line["timestamp"] = *time;
  return line.dump() + "\n";
}

}  // namespace qm::commands::chat
