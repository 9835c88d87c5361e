#pragma once
// The one way to run `openclaw plugins <verb> [flags] -- <operand>`: the
// operand always after "--" so that one starting with "-" is never read as an
// option; a failure whose output names --accept-capabilities is run once more
// with it (2026.5 refuses that flag, so it is never given first).

#include <string>
#include <string_view>

#include "base/result.h"

namespace qm::commands::cli {

enum class PluginForce {
  kNever,
  // From the first run: 2026.9 refuses a source outside its own registry
  // without it, 2026.5 takes it as "overwrite".
  kAlways,
  // Only after a failure whose output asks to "rerun with --force".
  kWhenAsked,
};

// The program's output, or its error text. Each flag is added at most once,
// so the command runs at most three times.
Result<std::string> run_plugin_command(std::string_view verb, std::string_view operand,
                                       PluginForce force);

}  // namespace qm::commands::cli
