/*
 * Turns the owner record into JSON text and back, and decides whether a record belongs to a given
 * installation. Both sides of that comparison go through the same path normalisation, so a link
 * and its target count as equal.
 */
#include "commands/service/gateway_owner.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

namespace qm::commands::service {

std::string owner_record_text(const GatewayOwnerRecord& record) {
  OrderedJson json = record;
  return to_pretty_json_text(json);
}

std::optional<GatewayOwnerRecord> parse_owner_record(std::string_view text) {
  auto document = parse_json_noting_duplicate_keys(text);
  // Only a repeat among the record's own keys rejects it, not one inside a nested value.
  if (!document || std::ranges::any_of(document->duplicate_keys, [](const DuplicateKey& duplicate) {
        return duplicate.object.empty();
      }))
    return std::nullopt;
  auto record = ArgDecoder<GatewayOwnerRecord>::decode(document->value);
  if (!record) return std::nullopt;
  return std::move(*record);
}

std::string normalize_path_string(const std::filesystem::path& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  return error ? path.string() : resolved.string();
}

bool owner_record_matches(const GatewayOwnerRecord& record, const GatewayIdentity& identity) {
  if (record.started_by != kStartedByManager) return false;
  // The record's paths are resolved again here, while `identity` must arrive normalised; a folder
  // since removed is compared by its recorded text.
  if (normalize_path_string(record.install_dir) != identity.install_dir) return false;
  if (normalize_path_string(record.config_dir) != identity.config_dir) return false;
  if (record.cli_path && identity.cli_path &&
      normalize_path_string(*record.cli_path) != *identity.cli_path)
    return false;
  return true;
}

std::string rfc3339_local_now() {
  auto now = std::chrono::system_clock::now();
  auto since_epoch = now.time_since_epoch();
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();

  std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  localtime_r(&whole, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);

  std::string fraction;
  // The shortest form that loses nothing: 250,000,000 ns gives .250, 250,500,000 ns gives .250500,
  // and a whole second gives no fraction.
  if (nanos % 1'000'000 == 0 && nanos != 0) {
    fraction = fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0 && nanos != 0) {
    fraction = fmt::format(".{:06}", nanos / 1'000);
  } else if (nanos != 0) {
    fraction = fmt::format(".{:09}", nanos);
  }
  long offset_minutes = local.tm_gmtoff / 60;
  // The sign is taken before the absolute value: -12600 s is -210 minutes and prints as -03:30.
  char sign = offset_minutes < 0 ? '-' : '+';
  offset_minutes = std::labs(offset_minutes);
  return fmt::format("{}{}{}{:02}:{:02}", stamp, fraction, sign, offset_minutes / 60,
                     offset_minutes % 60);
}

}  // namespace qm::commands::service
