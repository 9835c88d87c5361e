#include "commands/installer/staging.h"

#include <cstdint>
#include <random>

#include <fmt/format.h>

#include "platform/private_folder.h"

namespace qm::commands::installer {

Result<path> installer_temp_root() {
  return platform::private_temp_folder();
}

path unique_staging_path(const path& parent, std::string_view prefix) {
  std::random_device device;
  std::uint64_t random = (std::uint64_t{device()} << 32) | device();
  return parent / fmt::format(".{}-{}-{:016x}", prefix, local_stamp_millis(), random);
}

}  // namespace qm::commands::installer
