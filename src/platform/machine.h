#pragma once
// Facts about the machine the manager runs on.

#include <filesystem>
#include <string>

namespace qm::platform {

// The processor architecture as the system names it ("x86_64", "aarch64");
// "unknown" when the system does not say.
std::string machine_architecture();

// The distribution's name and version as its os-release file words them for
// people (PRETTY_NAME, e.g. "Ubuntu 24.04.1 LTS"); "unknown" when the file or
// the field is missing or empty.
std::string distribution_name();

// How many processors this process may run on (fewer than the machine has
// when it is pinned to some); at least 1.
unsigned usable_processors();

// Reads another file in place of /etc/os-release from now on (tests); an
// empty path goes back to the system's file.
void set_os_release_path_for_tests(std::filesystem::path path);

}  // namespace qm::platform
