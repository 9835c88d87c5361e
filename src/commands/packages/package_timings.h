#pragma once
// Every wait and limit of fetching and unpacking packages in one value: the
// installer's components, the client's updates and skill bundles. The
// defaults are the product's; tests install shorter ones.

#include <chrono>
#include <cstdint>

namespace qm::commands::packages {

using std::chrono::milliseconds;

// The most an archive may unpack to. The real payloads are far below it
// (Node 24 with its tools: 121 MiB; OpenClaw 2026.5.7: 321 MiB, 2026.9.6:
// 466 MiB), while a small archive of zeros that unpacks to gigabytes, and
// would fill the temporary folder, is refused.
inline constexpr std::uint64_t kUnpackedArchiveLimitBytes = std::uint64_t{1536} * 1024 * 1024;

struct PackageTimings {
  // Downloads: the connection, and the whole request with its body.
  milliseconds download_connect{20'000};
  milliseconds download_total{1'800'000};
  // Removing a folder: the attempts before the entry-by-entry removal, and
  // the pause after each failed one.
  int removal_attempts = 5;
  milliseconds removal_pause{400};
  // Archive extraction: the most bytes one archive may unpack to.
  std::uint64_t unpacked_archive_bytes = kUnpackedArchiveLimitBytes;
};

// The timings in force (the defaults unless replaced).
PackageTimings package_timings();

// Replaces the timings for everything that starts afterwards.
void set_package_timings(const PackageTimings& timings);

}  // namespace qm::commands::packages
