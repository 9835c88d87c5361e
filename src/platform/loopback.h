#pragma once
// TCP on the IPv4 loopback address only: whether a port accepts a
// connection, and one short request/answer exchange.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qm::platform {

// Connects to 127.0.0.1:port within `timeout` and closes at once.
bool loopback_accepts(std::uint16_t port, std::chrono::milliseconds timeout);

// Connects to 127.0.0.1:port within `connect_timeout`, sends the whole
// request, and receives once, at most `max_reply` bytes; each send and
// receive is limited to `io_timeout`. The bytes received (possibly none), or
// an error when a step fails.
Result<std::string> loopback_exchange(std::uint16_t port, std::string_view request,
                                      std::chrono::milliseconds connect_timeout,
                                      std::chrono::milliseconds io_timeout, std::size_t max_reply);

}  // namespace qm::platform
