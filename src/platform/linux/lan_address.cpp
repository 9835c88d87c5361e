/*
 * Answers two questions about this machine's IPv4 addresses: which one it would use to reach a
 * given remote, and which ones its interfaces carry. The first is found by connecting a datagram
 * socket and reading back the local end the kernel chose. The second walks the interface list
 * unless a stored replacement is set, which a mutex guards; the replacement does not affect the
 * first.
 */
#include "platform/lan_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>

#include "platform/linux/unique_fd.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

std::mutex addresses_mutex;
// nullopt means the real interfaces are asked; an empty vector is still a replacement and reports
// no addresses.
std::optional<std::vector<std::string>> addresses_override;

}  // namespace

std::optional<std::string> outbound_ipv4_address(const std::string& remote_ipv4,
                                                 std::uint16_t port) {
  UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::nullopt;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
    return std::nullopt;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  // Accepts dotted IPv4 text only; a host name gives nullopt, as nothing is resolved here.
  if (::inet_pton(AF_INET, remote_ipv4.c_str(), &remote.sin_addr) != 1) return std::nullopt;
  // Connecting a datagram socket sends no packet. It only fixes the peer and makes the kernel pick
  // a route and a source address, so the remote need not be running.
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0)
    return std::nullopt;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      local.sin_family != AF_INET)
    return std::nullopt;
  auto address = ntohl(local.sin_addr.s_addr);
  if (address == INADDR_ANY || (address >> 24) == 127) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

Result<std::vector<std::string>> machine_ipv4_addresses() {
  {
    std::lock_guard lock(addresses_mutex);
    if (addresses_override) return *addresses_override;
  }
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return fail(last_system_error_text());
  std::vector<std::string> addresses;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // An interface without an address has a null ifa_addr. Loopback addresses are kept in this
    // list, unlike in outbound_ipv4_address.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) addresses.emplace_back(text);
  }
  ::freeifaddrs(list);
  return addresses;
}

void set_machine_ipv4_addresses_for_tests(std::optional<std::vector<std::string>> addresses) {
  std::lock_guard lock(addresses_mutex);
  addresses_override = std::move(addresses);
}

}  // namespace qm::platform
