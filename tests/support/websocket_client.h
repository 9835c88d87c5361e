/*
 * Opens a TCP connection, upgrades it over HTTP and then exchanges text messages as frames. open
 * has to succeed before send_text or receive_text is used, since both work on the descriptor it
 * leaves in fd_. Sending goes through send_all and receiving through read_exact, which loop
 * because a socket may take or give fewer bytes than asked. When the server closes with a close
 * frame, receive_text returns nothing and keeps the reason for close_reason.
 */
#pragma once
// A small WebSocket client for tests (RFC 6455, text frames, no extensions)
// on 127.0.0.1: it speaks to the gateway the way the page's socket does.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace qm::test {

class WebSocketClient {
 public:
  WebSocketClient() = default;
  // The destructor closes the descriptor, so a copy would close it a second time.
  WebSocketClient(const WebSocketClient&) = delete;
  ~WebSocketClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Connects and upgrades `target` (path and query) with `origin` as the
  // Origin header; the error names the step that failed.
  std::optional<std::string> open(std::uint16_t port, const std::string& target,
                                  const std::string& origin) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      return "connect failed";
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\nOrigin: " +
                          origin + "\r\n\r\n";
    if (!send_all(request)) return "sending the upgrade failed";
    std::string head;
    // The head is read one byte at a time so that nothing after the blank line is consumed; a
    // frame the server sends right behind it stays for receive_text.
    while (head.find("\r\n\r\n") == std::string::npos) {
      char c;
      if (!read_exact(&c, 1, std::chrono::seconds(10))) return "no upgrade answer: " + head;
      head += c;
    }
    if (head.find(" 101 ") == std::string::npos) return "upgrade refused: " + head;
    return std::nullopt;
  }

  bool send_text(const std::string& text) {
    std::string frame;
    // 0x81 is the final-fragment bit plus opcode 1, text: each message goes out as a single frame.
    frame += static_cast<char>(0x81);
    // The top bit of the length byte announces a mask. Lengths up to 125 fit beside it; 126 and
    // 127 announce two or eight length bytes, highest first. A text of 300 bytes gives 0xFE, 0x01,
    // 0x2C.
    if (text.size() < 126) {
      frame += static_cast<char>(0x80 | text.size());
    } else if (text.size() < 65536) {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(text.size() >> 8);
      frame += static_cast<char>(text.size() & 0xff);
    } else {
      frame += static_cast<char>(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8)
        frame += static_cast<char>((static_cast<std::uint64_t>(text.size()) >> shift) & 0xff);
    }
    std::random_device random;
    // The protocol requires every client frame to be masked with a four-byte key sent ahead of the
    // payload; the server applies the same XOR to read it.
    unsigned char mask[4];
    for (auto& byte : mask) byte = static_cast<unsigned char>(random());
    frame.append(reinterpret_cast<char*>(mask), 4);
    for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
    return send_all(frame);
  }

  // The next text message; none when the socket closed or nothing came in time.
  std::optional<std::string> receive_text(std::chrono::milliseconds timeout) {
    std::string message;
    while (true) {
      unsigned char head[2];
      if (!read_exact(reinterpret_cast<char*>(head), 2, timeout)) return std::nullopt;
      int opcode = head[0] & 0x0f;
      // The low seven bits are the length. The top bit stays clear in server frames, which are
      // never masked, so no key is read.
      std::uint64_t length = head[1] & 0x7f;
      if (length >= 126) {
        unsigned char extended[8];
        int bytes = length == 126 ? 2 : 8;
        if (!read_exact(reinterpret_cast<char*>(extended), bytes, timeout)) return std::nullopt;
        length = 0;
        // The bytes come highest first: 0x01, 0x2C gives 1 * 256 + 44 = 300.
        for (int i = 0; i < bytes; ++i) length = length << 8 | extended[i];
      }
      std::string payload(length, '\0');
      if (length && !read_exact(payload.data(), length, timeout)) return std::nullopt;
      if (opcode == 8) {
        // A close payload starts with a two-byte status code, and the reason is what follows. With
        // the code alone the reason is empty.
        close_reason_ = payload.size() > 2 ? payload.substr(2) : "";
        return std::nullopt;
      }
      if (opcode == 9) continue;  // pings need no answer for the few seconds a test runs
      // Opcode 0 continues a fragmented message, so its pieces are joined until a frame carries
      // the final bit.
      if (opcode == 1 || opcode == 0) message += payload;
      if (head[0] & 0x80) return message;
    }
  }

  const std::string& close_reason() const { return close_reason_; }

 private:
  bool send_all(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end
      // the whole test process.
      auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool read_exact(char* out, std::size_t size, std::chrono::milliseconds timeout) {
    std::size_t got = 0;
    while (got < size) {
      pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
      // The timeout applies to each wait for more bytes, not to the read as a whole.
      if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return false;
      auto n = ::recv(fd_, out + got, size - got, 0);
      // Zero means that the peer closed the connection.
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  std::string close_reason_;
};

}  // namespace qm::test
