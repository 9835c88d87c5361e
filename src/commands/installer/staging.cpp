#include "commands/installer/staging.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <random>

#include <fmt/format.h>

#include "platform/private_folder.h"

namespace qm::commands::installer {

Result<path> installer_temp_root() {
  return platform::private_temp_folder();
}

std::string local_stamp_millis() {
  auto now = std::chrono::system_clock::now();
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  return fmt::format("{}{:03}", stamp, millis);
}

path unique_staging_path(const path& parent, std::string_view prefix) {
  std::random_device device;
  std::uint64_t random = (std::uint64_t{device()} << 32) | device();
  return parent / fmt::format(".{}-{}-{:016x}", prefix, local_stamp_millis(), random);
}

}  // namespace qm::commands::installer
