#pragma once
// The addresses of this machine on its networks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace qm::platform {

// The IPv4 address (dotted decimal) that the system picks as the source for
// traffic towards `remote_ipv4`:`port`, found by connecting a UDP socket,
// which sends nothing. None without such a route, for a loopback source
// (127.0.0.0/8), or when a step fails.
std::optional<std::string> outbound_ipv4_address(const std::string& remote_ipv4,
                                                 std::uint16_t port);

// Every IPv4 address (dotted decimal) held by one of this machine's network
// interfaces, loopback included, in the order the system lists them; the
// system's error text when it cannot list them.
Result<std::vector<std::string>> machine_ipv4_addresses();

// Answers these addresses in place of the interfaces' from now on (tests);
// none goes back to the system's list.
void set_machine_ipv4_addresses_for_tests(std::optional<std::vector<std::string>> addresses);

}  // namespace qm::platform
