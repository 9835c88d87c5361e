// quenlow-shell-gateway-smoke <output folder>
// The page in the real window opens the real gateway's socket the way the
// memory page does: it asks the back end for the dashboard URL, the token and
// the signed connect parameters, gets through the challenge and the connect,
// and gets an answer to `health`. First it opens a socket to a recorder here,
// to see which Origin header the web view really sends, and that origin must
// be one the manager allows. Run by run_with_real_openclaw.sh with the real
// OpenClaw laid out as ~/openclaw. Exit code 0 when every check held.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "app/logging_setup.h"
#include "commands/gateway/operator_access.h"
#include "real_window_check.h"
#include "support/reserved_port.h"

namespace {

using qm::Json;
using qm::test::expect;

// Runs in the page's own world, through the page's bridge only. RECORDER is
// the recorder's port.
constexpr std::string_view kPageScript = R"js(
const bridge = window.__QUENLOW_BRIDGE__;
const result = {};
result.recorder = await new Promise((resolve) => {
  const socket = new WebSocket(`ws://127.0.0.1:${RECORDER}/`);
  const timer = setTimeout(() => resolve('timeout'), 5000);
  socket.onerror = () => { clearTimeout(timer); resolve('error'); };
  socket.onclose = () => { clearTimeout(timer); resolve('closed'); };
});
const dashboard = await bridge.invoke('get_dashboard_url');
const token = await bridge.invoke('get_or_create_gateway_token');
// The socket address the memory page derives from the dashboard URL.
const address = new URL(dashboard);
address.protocol = address.protocol === 'https:' ? 'wss:' : 'ws:';
let path = address.pathname.replace(/\/+$/, '');
if (!path.endsWith('/ws')) path += '/ws';
address.pathname = path;
address.hash = '';
result.socketUrl = address.toString().replace(token, '<token>');

// One attempt: challenge, connect, health. A gateway still loading answers UNAVAILABLE.
const attempt = () => new Promise((resolve) => {
  const socket = new WebSocket(address.toString());
  const pending = new Map();
  let id = 0;
  const request = (method, params) => new Promise((done) => {
    const key = `smoke-${++id}`;
    pending.set(key, done);
    socket.send(JSON.stringify({ type: 'req', id: key, method, params }));
  });
  const timer = setTimeout(() => { socket.close(); resolve({ stage: 'timeout' }); }, 30000);
  const finish = (outcome) => { clearTimeout(timer); socket.close(); resolve(outcome); };
  socket.onclose = (event) => finish({ stage: 'closed', reason: event.reason, code: event.code });
  socket.onmessage = async (message) => {
    const frame = JSON.parse(message.data);
    if (frame.type === 'res' && pending.has(frame.id)) {
      pending.get(frame.id)(frame);
      pending.delete(frame.id);
      return;
    }
    if (frame.type !== 'event' || frame.event !== 'connect.challenge') return;
    try {
      const params = await bridge.invoke('build_gateway_connect_params',
                                         { gatewayToken: token, connectNonce: frame.payload.nonce });
      const connect = await request('connect', params);
      if (!connect.ok) return finish({ stage: 'connect', error: connect.error });
      const health = await request('health', {});
      finish({ stage: 'done', role: connect.payload?.auth?.role, healthOk: health.ok,
               healthError: health.error ?? null });
    } catch (error) {
      finish({ stage: 'params', error: String(error) });
    }
  };
});
for (let n = 0; n < 60; ++n) {
  result.gateway = await attempt();
  if (result.gateway.stage === 'done') break;
  if (result.gateway.stage === 'connect' && result.gateway.error?.code !== 'UNAVAILABLE') break;
  await new Promise((resolve) => setTimeout(resolve, 1000));
}
return result;
)js";

// Accepts one connection on 127.0.0.1 and keeps the Origin header of its request.
// It listens for as long as the check runs: the page only opens its socket once
// the gateway is up, which can take a minute on a busy machine.
class OriginRecorder {
 public:
  OriginRecorder() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 1);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { record(); });
  }
  ~OriginRecorder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  // The page has made its attempt by the time this is asked; a request still on
  // its way gets a few seconds.
  std::string origin() {
    if (recorded_.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
      return recorded_.get();
    }
    return "(none)";
  }

 private:
  void record() {
    int client = -1;
    while (!stop_ && client < 0) {
      pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&waiting, 1, 200) > 0) client = ::accept(fd_, nullptr, nullptr);
    }
    if (client < 0) return;
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{.fd = client, .events = POLLIN, .revents = 0};
      if (::poll(&readable, 1, 5000) <= 0) break;
      auto got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    std::string lower = head;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string origin = "(none)";
    if (auto at = lower.find("\r\norigin:"); at != std::string::npos) {
      auto start = head.find_first_not_of(' ', at + 9);
      origin = head.substr(start, head.find("\r\n", start) - start);
    }
    const char refusal[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    ::send(client, refusal, sizeof refusal - 1, MSG_NOSIGNAL);
    ::close(client);
    promise_.set_value(origin);
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_ = false;
  std::promise<std::string> promise_;
  std::future<std::string> recorded_ = promise_.get_future();
  std::thread thread_;
};

OriginRecorder* recorder = nullptr;
std::string page_script;

void check_page(const Json& result) {
  std::cout << "page answered: " << qm::to_json_text(result) << std::endl;
  auto origin = recorder->origin();
  std::cout << "measure websocket_origin " << origin << std::endl;
  bool allowed = std::ranges::find(qm::commands::gateway::kLocalUiOrigins, origin) !=
                 qm::commands::gateway::kLocalUiOrigins.end();
  expect(allowed, "the web view's WebSocket Origin (" + origin + ") is in the allow list");
  auto gateway = result.value("gateway", Json::object());
  expect(gateway.value("stage", "") == "done",
         "the page got through the challenge and the connect: " + gateway.dump());
  expect(gateway.value("role", "") == "operator", "the gateway took the page as an operator");
  expect(gateway.value("healthOk", false) == true, "the gateway answered health");
  qm::app::shell::quit_window_mode();
}

void on_page_loaded(qm::app::shell::WebWindow& window) {
  qm::test::run_page_script(
      window, page_script,
      [](qm::app::shell::WebWindow&, const Json& answer) { check_page(answer); },
      [](qm::app::shell::WebWindow&, const std::string& error) {
        expect(false, "page script ran: " + error);
        qm::app::shell::quit_window_mode();
      });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quenlow-shell-gateway-smoke <output folder>\n";
    return 2;
  }
  qm::app::init_logging_from_environment();
  qm::test::ReservedPort reservation;
  qm::test::write_gateway_config(reservation.port());

  OriginRecorder origin_recorder;
  recorder = &origin_recorder;
  page_script = std::string(kPageScript);
  page_script.replace(page_script.find("${RECORDER}"), 11, std::to_string(recorder->port()));

  // The gateway the manager starts: it writes the page's origins before the launch.
  return qm::test::run_window_on_real_gateway(argv[0], reservation.port(), on_page_loaded, 120);
}
