#pragma once
// The multimodal defaults as edits of an openclaw.json document.

#include "base/json.h"
#include "base/result.h"
#include "commands/media/media_records.h"

namespace qm::commands::media {

// Where the installed release keeps the places the defaults write. Releases
// from 2026.9 on refuse the older places; a release that cannot be asked
// counts as having them.
struct MediaForms {
  // `tools.media.audio.models`, else capability-tagged entries of `tools.media.models`.
  bool section_route_lists = true;
  // `messages.tts`, else the top-level `tts`.
  bool tts_under_messages = true;
  // `agents.defaults.imageGenerationModel`/`videoGenerationModel`, else
  // `agents.defaults.mediaModels.image`/`.video`.
  bool generation_models_in_defaults = true;
};

// The forms of the installed release (its configuration schema).
MediaForms installed_media_forms();

// The two refusals checked before anything is read: a TTS model without a
// provider, an audio model that is no provider/model reference.
Status check_media_defaults(const MediaDefaultsArgs& defaults);

// Writes the whole set of defaults into the document in the given forms: a
// blank value clears its place. A value found in the other form is read as
// the same place (moved, or cleared with it). A container of another type
// on the way is refused ("<key> 配置格式无效"); the document is then not to
// be saved.
Status put_media_defaults(Json& document, const MediaDefaultsArgs& defaults,
                          const MediaForms& forms);

}  // namespace qm::commands::media
