#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests of downloads:
// it answers each path with a prepared response (a file, an error status, a
// chunked body, a body that breaks off after N bytes or never ends, a stall,
// a redirect) and records
// every request it gets. One connection at a time, closed after each answer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qm::test {

struct HttpTestResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sent with Transfer-Encoding: chunked instead of a Content-Length.
  bool chunked = false;
  // The body goes out in pieces of this size (chunks when chunked).
  std::size_t piece = 64 * 1024;
  // The connection is closed after this many body bytes, whatever was announced.
  std::optional<std::size_t> drop_after;
  // Announced instead of the body's own length (not with chunked).
  std::optional<std::uint64_t> content_length;
  // The body is sent again and again, without end, until the client hangs up.
  bool endless = false;
  // After the body (or the drop), the connection stays open without a word
  // until the client hangs up: a server that stalls.
  bool stall = false;
  // Called after each piece with the body bytes sent so far (e.g. to wait
  // until the client has taken them).
  std::function<void(std::size_t sent)> after_piece;
};

struct HttpTestRequest {
  std::string method;
  std::string target;  // as sent: a path, or a whole address through a proxy
  std::string head;    // the request line and header lines
  std::string body;    // as many bytes as its Content-Length announced
};

class HttpTestServer {
 public:
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;

  // Answers `path` (without the query) with `response`; unknown paths get 404.
  void route(const std::string& path, HttpTestResponse response);
  // A file of `body` at `path`.
  void serve_file(const std::string& path, std::string body);
  // A redirect (302) from `path` to `location`.
  void redirect(const std::string& path, const std::string& location);

  std::vector<HttpTestRequest> requests() const;

 private:
  void run();
  void answer(int client);

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_ = false;
  mutable std::mutex mutex_;
  std::map<std::string, HttpTestResponse> routes_;
  std::vector<HttpTestRequest> requests_;
  std::thread thread_;
};

}  // namespace qm::test
