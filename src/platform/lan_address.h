#pragma once
// The address other machines on the local network reach this one under.

#include <cstdint>
#include <optional>
#include <string>

namespace qm::platform {

// The IPv4 address (dotted decimal) that the system picks as the source for
// traffic towards `remote_ipv4`:`port`, found by connecting a UDP socket,
// which sends nothing. None without such a route, for a loopback source
// (127.0.0.0/8), or when a step fails.
std::optional<std::string> outbound_ipv4_address(const std::string& remote_ipv4,
                                                 std::uint16_t port);

}  // namespace qm::platform
