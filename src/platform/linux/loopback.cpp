#include "platform/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/unique_fd.h"
#include "platform/system_error.h"

namespace qm::platform {
namespace {

UniqueFd open_socket() {
  return UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

// Non-blocking connect bounded by `timeout`; the socket is blocking again afterwards.
bool connect_loopback(const UniqueFd& socket, std::uint16_t port,
                      std::chrono::milliseconds timeout) {
  if (socket.get() < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  // The old flags are kept so that they can be put back exactly at the end.
  int flags = ::fcntl(socket.get(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) < 0) return false;
  int result = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (result != 0) {
    // EINPROGRESS is the normal answer of a non-blocking connect under way; other errors are
    // final.
    if (errno != EINPROGRESS) return false;
    pollfd waiting{.fd = socket.get(), .events = POLLOUT, .revents = 0};
    int ready;
    do {
      ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    // poll also reports the socket as ready when the connect failed, so SO_ERROR has to tell
    // success from refusal.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
      return false;
  }
  // Blocking mode must return before any transfer: otherwise recv would fail at once with EAGAIN
  // instead of waiting for the I/O timeout.
  return ::fcntl(socket.get(), F_SETFL, flags) == 0;
}

void set_io_timeout(const UniqueFd& socket, std::chrono::milliseconds timeout) {
  // Splits into whole seconds and microseconds: 2500 ms gives 2 s and 500 * 1000 = 500000 µs.
  timeval value{.tv_sec = static_cast<time_t>(timeout.count() / 1000),
                .tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  // A timeout that cannot be set leaves the system's default; not worth failing for.
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
  ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

}  // namespace

// Sends no data, so true says only that something accepts connections on the port, not what it is.
bool loopback_accepts(std::uint16_t port, std::chrono::milliseconds timeout) {
  auto socket = open_socket();
  return connect_loopback(socket, port, timeout);
}

Result<std::string> loopback_exchange(std::uint16_t port, std::string_view request,
                                      std::chrono::milliseconds connect_timeout,
                                      std::chrono::milliseconds io_timeout, std::size_t max_reply) {
  auto socket = open_socket();
  if (!connect_loopback(socket, port, connect_timeout))
    return fail("connection refused or timed out");
  set_io_timeout(socket, io_timeout);

  while (!request.empty()) {
    ssize_t sent = ::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0)
      return fail(sent < 0 ? last_system_error_text() : std::string("nothing was sent"));
    request.remove_prefix(static_cast<std::size_t>(sent));
  }

  // Sized up front as the receive buffer and cut to the received length below. The reply holds at
  // most max_reply bytes, may be only the first part of a longer answer, and is empty when the
  // peer closes without sending.
  std::string reply(max_reply, '\0');
  ssize_t received;
  do {
    received = ::recv(socket.get(), reply.data(), reply.size(), 0);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return fail(last_system_error_text());
  reply.resize(static_cast<std::size_t>(received));
  return reply;
}

}  // namespace qm::platform
