#pragma once
// The multimodal commands: the built-in media scripts' catalogue and the
// defaults for image, generation, audio and speech models.

#include <string>

#include "base/result.h"
#include "commands/media/media_records.h"

namespace qm::commands::media {

// Rewrites the built-in media scripts (under CONFIG_WRITE_LOCK, which the
// caller must not hold) and answers their routes.
Result<BuiltinMultimodalCatalog> get_builtin_multimodal_catalog();

// Sets the whole set of multimodal defaults in openclaw.json with the full
// save, then refreshes a running gateway. "多模态默认路由已保存".
Result<std::string> save_media_defaults(const MediaDefaultsArgs& defaults);

}  // namespace qm::commands::media
