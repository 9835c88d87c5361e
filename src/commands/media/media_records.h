#pragma once
// What the media commands answer and read.

#include <optional>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/json.h"

namespace qm::commands::media {

// One built-in media route: an entry script of `model-script` and its
// launcher, which OpenClaw runs as a command-line entry of `tools.media`.
struct MediaScriptPreset {
  std::string id;          // the entry script's name without ".mjs"
  std::string label;       // display name
  std::string provider;    // "zhipu", "mimo", "qwen" or "doubao"
  std::string capability;  // "image", "video" or "audio"
  std::string command;     // full path of the launcher
};
QM_RECORD(MediaScriptPreset, id, label, provider, capability, command)

struct BuiltinMultimodalCatalog {
  std::vector<MediaScriptPreset> presets;
};
QM_RECORD(BuiltinMultimodalCatalog, presets)

// The whole set of multimodal defaults: an absent or blank value clears its place.
struct MediaDefaultsArgs {
  std::optional<std::string> image_model;
  std::optional<std::string> image_generation_model;
  std::optional<std::string> video_generation_model;
  std::optional<std::string> audio_model;
  std::optional<std::string> tts_provider;
  std::optional<std::string> tts_model;
};
QM_ARGS(MediaDefaultsArgs, image_model, image_generation_model, video_generation_model, audio_model,
        tts_provider, tts_model)

}  // namespace qm::commands::media
