/*
 * Serves prepared responses over plain sockets from one background thread, which reads a request,
 * records it, finds the response by path and sends it, breaking off, stalling or repeating where
 * the response says so. Routes and recorded requests are shared with the test's thread under a
 * mutex. An atomic flag lets the destructor end the accept loop, endless bodies and stalls.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

namespace qm::test {
namespace {

bool send_all(int client, std::string_view bytes) {
  while (!bytes.empty()) {
    // A client that hung up must show as a failed send; without MSG_NOSIGNAL the SIGPIPE would by
    // default end the whole test process.
    auto n = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Appends what arrives to `bytes` until `enough` holds (at most 5 s of waiting).
template <class Enough>
void receive_until(int client, std::string& bytes, Enough enough) {
  char buffer[4096];
  while (!enough() && bytes.size() < 1024 * 1024) {
    pollfd readable{.fd = client, .events = POLLIN, .revents = 0};
    // The limit holds for each wait, so a client that keeps sending can take longer in all, up to
    // the size cap.
    if (::poll(&readable, 1, 5000) <= 0) break;
    auto n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// The announced Content-Length of a request head; 0 when there is none.
std::size_t content_length(const std::string& head) {
  std::string lower = head;
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // The 17 skips "\r\ncontent-length:" (2 + 15 characters). Lowering keeps the length, so the
  // offset fits `head` too; strtoul passes the blank and stops at the line's end.
  return std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

// The request head up to the blank line, and the body its Content-Length announces.
void read_request(int client, HttpTestRequest& request) {
  std::string bytes;
  receive_until(client, bytes, [&] { return bytes.find("\r\n\r\n") != std::string::npos; });
  auto head_end = bytes.find("\r\n\r\n");
  request.head = bytes.substr(0, head_end);
  if (head_end == std::string::npos) return;
  auto length = content_length(request.head);
  // The read that found the blank line may have brought body bytes along; they count towards the
  // length.
  std::string body = bytes.substr(head_end + 4);
  receive_until(client, body, [&] { return body.size() >= length; });
  request.body = body.substr(0, length);
}

// Waits until the client closes its end (or the server stops).
void wait_for_hang_up(int client, const std::atomic<bool>& stop) {
  char buffer[4096];
  while (!stop) {
    pollfd readable{.fd = client, .events = POLLIN, .revents = 0};
    // Wakes every 50 ms to look at `stop`; a silent client would otherwise block the destructor's
    // join.
    if (::poll(&readable, 1, 50) == 0) continue;
    if (::recv(client, buffer, sizeof buffer, 0) <= 0) return;
  }
}

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

HttpTestServer::HttpTestServer() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the kernel choose; getsockname below reads the choice back.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd_, 16);
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

HttpTestServer::~HttpTestServer() {
  // The socket is closed only after the join, because the thread still polls it until it sees the
  // flag.
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

std::string HttpTestServer::url(const std::string& path) const {
  return fmt::format("http://127.0.0.1:{}{}", port_, path);
}

void HttpTestServer::route(const std::string& path, HttpTestResponse response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

void HttpTestServer::serve_file(const std::string& path, std::string body) {
  route(path, {.body = std::move(body)});
}

void HttpTestServer::redirect(const std::string& path, const std::string& location) {
  route(path, {.status = 302, .headers = {{"Location", location}}});
}

std::vector<HttpTestRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpTestServer::run() {
  while (!stop_) {
    pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

void HttpTestServer::answer(int client) {
  HttpTestRequest request;
  read_request(client, request);
  auto line_end = request.head.find("\r\n");
  auto line = request.head.substr(0, line_end);
  auto first_blank = line.find(' ');
  auto second_blank = line.find(' ', first_blank + 1);
  request.method = line.substr(0, first_blank);
  request.target = line.substr(first_blank + 1, second_blank - first_blank - 1);
  // Through a proxy the target is a whole address; its path picks the route.
  std::string path = request.target;
  if (auto scheme = path.find("://"); scheme != std::string::npos) {
    auto slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? "/" : path.substr(slash);
  }
  path = path.substr(0, path.find('?'));
  HttpTestResponse response{.status = 404, .body = "not found"};
  {
    // The request is recorded before any byte goes out, so a client holding its answer finds it in
    // requests(). The response is copied so that sending, and `after_piece`, run without the lock.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (auto found = routes_.find(path); found != routes_.end()) response = found->second;
  }

  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason(response.status));
  for (const auto& [name, value] : response.headers) head += fmt::format("{}: {}\r\n", name, value);
  if (response.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    head += fmt::format("Content-Length: {}\r\n",
                        response.content_length.value_or(response.body.size()));
  }
  head += "Connection: close\r\n\r\n";
  if (!send_all(client, head)) return;

  auto send_piece = [&](std::string_view piece) {
    // A chunk carries its size in hex: "hello" goes out as "5\r\nhello\r\n".
    auto framed =
        response.chunked ? fmt::format("{:x}\r\n{}\r\n", piece.size(), piece) : std::string(piece);
    return send_all(client, framed);
  };
  if (response.endless) {
    auto piece = std::string_view(response.body).substr(0, response.piece);
    // An empty piece would loop without sending any body, and as a chunk it would mark the end.
    while (!stop_ && !piece.empty() && send_piece(piece)) {
    }
    return;
  }
  std::size_t sent = 0;
  // With a body of 100, `drop_after` 30 and pieces of 20, this sends 20 and then 10 bytes.
  auto limit = std::min(response.body.size(), response.drop_after.value_or(response.body.size()));
  // A piece size of 0 would never advance `sent`.
  auto piece_size = std::max<std::size_t>(response.piece, 1);
  while (sent < limit) {
    auto piece = std::string_view(response.body).substr(sent, std::min(piece_size, limit - sent));
    if (!send_piece(piece)) return;
    sent += piece.size();
    if (response.after_piece) response.after_piece(sent);
  }
  if (response.stall) return wait_for_hang_up(client, stop_);
  // Leaving out the last chunk after a drop lets the client see the body as cut off; a stall
  // returns before it as well.
  if (response.chunked && !response.drop_after) send_all(client, "0\r\n\r\n");
}

}  // namespace qm::test
