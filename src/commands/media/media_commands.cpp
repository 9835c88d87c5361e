#include "commands/media/media_commands.h"

#include "commands/config/store/config_transaction.h"
#include "commands/config/store/config_write_lock.h"
#include "commands/media/media_rules.h"
#include "commands/media/media_scripts.h"

namespace qm::commands::media {

Result<BuiltinMultimodalCatalog> get_builtin_multimodal_catalog() {
  // The full save rewrites the same files under the same lock.
  auto guard = config::lock_config_write();
  return BuiltinMultimodalCatalog{QM_TRY(ensure_builtin_media_scripts(guard))};
}

Result<std::string> save_media_defaults(const MediaDefaultsArgs& defaults) {
  QM_TRY_STATUS(check_media_defaults(defaults));
  // Asked before the lock: the first question to a release runs it.
  auto forms = installed_media_forms();
  return config::edit_openclaw_config<std::string>(
      {.label = "多模态默认路由配置",
       .load = config::ConfigLoad::kFileOnly,
       .write = config::ConfigWrite::kFull},
      [&](config::ConfigEdit& edit) -> Result<std::string> {
        const Json before = edit.document();
        QM_TRY_STATUS(put_media_defaults(edit.document(), defaults, forms));
        // The defaults as they were: the full save would still rewrite the file.
        if (edit.document() == before) edit.keep_unchanged();
        return std::string("多模态默认路由已保存");
      });
}

}  // namespace qm::commands::media
