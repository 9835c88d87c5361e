#pragma once
// The record in which one messaging channel travels between the channels page
// and the back end. Declared once for both directions: the list answers it,
// the save reads it back with the same snake-case keys.

#include <map>
#include <optional>
#include <string>

#include "base/args.h"
#include "base/json.h"

namespace qm::commands::channels {

struct ChannelConfig {
  std::string id;
  // The kind of channel; in the list always the same text as `id`.
  std::string channel_type;
  // In the list: switched on, or holding any settings, unless its switch is
  // false. The save does not read it: a save that changes the channel
  // switches it on, and `config.enabled` is the user's own word.
  bool enabled = false;
  // Every member of `channels.<id>` but `enabled`, with the values the list
  // fills in. A map so that a `config` that is no object is refused on reading.
  std::map<std::string, Json> config;
  // In the list: the name of the file a save of the channel writes, where
  // openclaw.json takes `channels` from an included file; none for
  // openclaw.json itself. The save does not read it.
  std::optional<std::string> written_to;
};
QM_RECORD_ARGS(ChannelConfig, kVerbatim, id, channel_type, enabled, config, written_to)

}  // namespace qm::commands::channels
