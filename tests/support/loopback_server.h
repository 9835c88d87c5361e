#pragma once
// Listening sockets on the loopback addresses for tests, optionally answering
// each connection with fixed bytes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace qm::test {

class LoopbackListener {
 public:
  // Listens on 127.0.0.1 (or ::1 when `ipv6`) at `port`; port 0 picks a free one.
  explicit LoopbackListener(std::uint16_t port = 0, bool ipv6 = false) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    bool bound;
    if (ipv6) {
      ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_port = htons(port);
      address.sin6_addr = in6addr_loopback;
      bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    } else {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    if (!bound || ::listen(fd_, 16) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    sockaddr_storage actual{};
    socklen_t length = sizeof actual;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&actual), &length);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&actual)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&actual)->sin_port);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener() {
    stop_ = true;
    if (server_.joinable()) server_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  bool ok() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }
  // How many connections the server has accepted so far.
  int accepted() const { return accepted_; }

  // Accepts connections in the background; each gets `reply` (nothing when
  // none) and is then closed, unless `hold` keeps it open until the end.
  void serve(std::optional<std::string> reply, bool hold = false) {
    server_ = std::thread([this, reply = std::move(reply), hold] {
      std::vector<int> held;
      while (!stop_) {
        pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++accepted_;
        char request[1024];
        pollfd readable{.fd = client, .events = POLLIN, .revents = 0};
        if (::poll(&readable, 1, 500) > 0) (void)::recv(client, request, sizeof request, 0);
        if (reply) (void)::send(client, reply->data(), reply->size(), MSG_NOSIGNAL);
        if (hold) {
          held.push_back(client);
        } else {
          ::close(client);
        }
      }
      for (int client : held) ::close(client);
    });
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_ = false;
  std::atomic<int> accepted_ = 0;
  std::thread server_;
};

// A port that nothing listens on at the moment of the call.
}  // namespace qm::test
