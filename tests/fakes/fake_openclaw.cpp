// fake-openclaw: a stand-in for the `openclaw` program in tests.
//
// Two ways to call it, as the manager does:
//   found form:   an executable (or link) named `openclaw`:   openclaw ARGS...
//   managed form: installed as <home>/.runtime/node/bin/node:  node <home>/openclaw.mjs ARGS...
//                 (argv[1] is skipped when it ends in ".mjs")
//
// Environment:
//   FAKE_OPENCLAW_SCENARIO  JSON file with the rules below (none: exit 0 silently)
//   FAKE_OPENCLAW_RECORD    file to which every call appends one JSON line:
//                           {"argv":[ARGS...],"cwd":"...","pid":N,"grandchild_pid":N|null,
//                            "env":{OPENCLAW_*, QUENLOW_OPENCLAW_HOME, PATH}}
//
// Scenario: {"rules":[RULE, ...]}; the first rule whose "args" is a prefix of
// ARGS wins ("args":[] matches every call), as long as its conditions hold:
//   "when_exists": "path"    the file exists (a state an earlier call made)
//   "unless_exists": "path"  the file does not exist
//   "when_config_has": "text"  the file at OPENCLAW_CONFIG_PATH (else
//                         ~/.openclaw/openclaw.json) holds the text (a staged
//                         copy that `config validate` refuses)
//   "when_env": {"NAME": "value", ...}  each variable is set to that value
// A rule's actions, in this order:
//   "grandchild_ms": N    fork a grandchild that keeps stdout/stderr open and
//                         sleeps N ms (its pid is recorded)
//   "grandchild_detach": true  the grandchild leaves the process group (new session)
//   "create_file": "path"  the file is created, empty (for later conditions)
//   "stdout": "text"      written to standard output
//   "stdout_bytes": N     N more bytes of "x" written to standard output
//   "stderr": "text"      written to the error output
//   "sleep_ms": N         sleep before exiting
//   "ignore_term": true   SIGTERM is ignored from the start (only SIGKILL ends it)
//   "listen_after_ms": N  after N ms listen on 127.0.0.1 at the port that follows
//                         "--port" in ARGS, answer every connection with
//                         "HTTP/1.1 200 OK", and run until ended (a gateway)
//   "listen_ipv6_too": true  with "listen_after_ms": also listen on ::1 at that
//                         port, as a gateway bound to both loopbacks does
//   "reload": {...}       with "listen_after_ms": watch OPENCLAW_CONFIG_PATH and
//                         at each change of its text write "stdout" and
//                         "stderr"; with "down_ms": N then close the listeners
//                         for N ms (a restart in place) and write
//                         "[gateway] http server listening (fake)" once back;
//                         with "unwatched": true neither (a gateway still
//                         arming its watcher); with "debounce_ms": N it
//                         answers only N ms after it saw the change, as
//                         OpenClaw waits for a burst of writes to end; with
//                         "down_ms" far beyond a test's waits, a restart in
//                         place that never listens again. Unless so, the gateway holds an
//                         inotify watch on the file, as OpenClaw's does
//   "exit": N             exit code (default 0)
// No rule matches: exit 0 without output.
//
// To extend (e.g. "listen on a port after N ms"), add a key here and its
// action in run_rule(), keeping the order of actions documented above.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

using Json = nlohmann::json;

Json read_scenario() {
  const char* file = std::getenv("FAKE_OPENCLAW_SCENARIO");
  if (!file || !*file) return Json::object();
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  auto scenario = Json::parse(text.str(), nullptr, false);
  return scenario.is_discarded() ? Json::object() : scenario;
}

std::string file_text(const char* file);

std::string config_text() {
  if (const char* config = std::getenv("OPENCLAW_CONFIG_PATH"); config && *config)
    return file_text(config);
  const char* home = std::getenv("HOME");
  return home ? file_text((std::string(home) + "/.openclaw/openclaw.json").c_str()) : "";
}

const Json* matching_rule(const Json& scenario, const std::vector<std::string>& args) {
  if (!scenario.contains("rules")) return nullptr;
  for (const auto& rule : scenario["rules"]) {
    const auto& prefix = rule.value("args", Json::array());
    if (prefix.size() > args.size()) continue;
    bool matches = true;
    for (std::size_t i = 0; i < prefix.size(); ++i) matches = matches && prefix[i] == args[i];
    if (rule.contains("when_exists"))
      matches = matches && ::access(rule["when_exists"].get<std::string>().c_str(), F_OK) == 0;
    if (rule.contains("unless_exists"))
      matches = matches && ::access(rule["unless_exists"].get<std::string>().c_str(), F_OK) != 0;
    if (rule.contains("when_config_has"))
      matches = matches &&
                config_text().find(rule["when_config_has"].get<std::string>()) != std::string::npos;
    if (rule.contains("when_env"))
      for (const auto& [name, value] : rule["when_env"].items()) {
        const char* set = std::getenv(name.c_str());
        matches = matches && set && value == set;
      }
    if (matches) return &rule;
  }
  return nullptr;
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void record(const std::vector<std::string>& args, Json grandchild_pid) {
  const char* file = std::getenv("FAKE_OPENCLAW_RECORD");
  if (!file || !*file) return;
  Json env = Json::object();
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    auto name = text.substr(0, equals);
    if (name.starts_with("OPENCLAW_") || name == "QUENLOW_OPENCLAW_HOME" || name == "PATH")
      env[name] = text.substr(equals + 1);
  }
  char cwd[4096];
  Json line = {{"argv", args},
               {"cwd", ::getcwd(cwd, sizeof cwd) ? cwd : ""},
               {"pid", ::getpid()},
               {"grandchild_pid", grandchild_pid},
               {"env", env}};
  int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  write_all(fd, line.dump() + "\n");
  ::close(fd);
}

void sleep_ms(long long ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string file_text(const char* file) {
  if (!file || !*file) return {};
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The gateway's listeners on 127.0.0.1 (and ::1); false when they cannot be made.
bool open_listeners(int port, bool ipv6_too, std::vector<int>& listeners) {
  int yes = 1;
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (port <= 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    write_all(2, "fake gateway: cannot listen on port " + std::to_string(port) + "\n");
    ::close(listener);
    return false;
  }
  listeners.push_back(listener);
  if (ipv6_too) {
    // Only listed, never accepted on: the port's second socket of the same process.
    int second = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(second, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    sockaddr_in6 address6{};
    address6.sin6_family = AF_INET6;
    address6.sin6_port = htons(static_cast<std::uint16_t>(port));
    address6.sin6_addr = in6addr_loopback;
    if (::bind(second, reinterpret_cast<sockaddr*>(&address6), sizeof address6) != 0 ||
        ::listen(second, 16) != 0) {
      write_all(2, "fake gateway: cannot listen on [::1]:" + std::to_string(port) + "\n");
      return false;
    }
    listeners.push_back(second);
  }
  return true;
}

void close_listeners(std::vector<int>& listeners) {
  for (int listener : listeners) ::close(listener);
  listeners.clear();
}

// Listens like a gateway until the process is ended; returns only on failure.
// With `reload`, it watches OPENCLAW_CONFIG_PATH as OpenClaw does and
// answers each change of the file's text with the rule's lines, and with
// "down_ms" restarts in place: its listeners closed for that long.
int serve_gateway(const std::vector<std::string>& args, bool ipv6_too, const Json& reload) {
  int port = 0;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--port") port = std::atoi(args[i + 1].c_str());
  std::vector<int> listeners;
  if (!open_listeners(port, ipv6_too, listeners)) return 1;
  const char* config = std::getenv("OPENCLAW_CONFIG_PATH");
  std::string seen = file_text(config);
  bool watching = !(reload.is_object() && reload.value("unwatched", false));
  // Its events are never read: the watch is there to be seen. A save
  // replaces the file, and the next turn watches the new one.
  int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  auto watch = [&] {
    if (watching && config) (void)::inotify_add_watch(notify, config, IN_MODIFY | IN_MOVE_SELF);
  };
  watch();
  for (;;) {
    pollfd wait{.fd = listeners.front(), .events = POLLIN, .revents = 0};
    if (::poll(&wait, 1, 50) > 0) {
      int client = ::accept4(listeners.front(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        char request[1024];
        (void)::recv(client, request, sizeof request, MSG_DONTWAIT);
        write_all(client, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        ::close(client);
      }
    }
    watch();
    if (!reload.is_object() || !watching) continue;
    auto now = file_text(config);
    if (now == seen) continue;
    seen = now;
    if (reload.contains("debounce_ms")) sleep_ms(reload["debounce_ms"].get<long long>());
    if (reload.contains("stdout")) write_all(1, reload["stdout"].get<std::string>());
    if (reload.contains("stderr")) write_all(2, reload["stderr"].get<std::string>());
    if (reload.contains("down_ms")) {
      close_listeners(listeners);
      sleep_ms(reload["down_ms"].get<long long>());
      if (!open_listeners(port, ipv6_too, listeners)) return 1;
      write_all(1, "[gateway] http server listening (fake)\n");
      seen = file_text(config);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  int first = 1;
  if (argc > 1 && std::string(argv[1]).ends_with(".mjs")) first = 2;
  for (int i = first; i < argc; ++i) args.emplace_back(argv[i]);

  auto scenario = read_scenario();
  const Json* rule = matching_rule(scenario, args);
  Json grandchild_pid = nullptr;
  if (rule && rule->contains("grandchild_ms")) {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (rule->value("grandchild_detach", false)) ::setsid();
      sleep_ms((*rule)["grandchild_ms"].get<long long>());
      ::_exit(0);
    }
    grandchild_pid = pid;
  }
  record(args, grandchild_pid);
  if (!rule) return 0;
  if (rule->value("ignore_term", false)) ::signal(SIGTERM, SIG_IGN);

  if (rule->contains("create_file")) {
    int fd = ::open((*rule)["create_file"].get<std::string>().c_str(),
                    O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  if (rule->contains("stdout")) write_all(1, (*rule)["stdout"].get<std::string>());
  if (rule->contains("stdout_bytes"))
    write_all(1, std::string((*rule)["stdout_bytes"].get<std::size_t>(), 'x'));
  if (rule->contains("stderr")) write_all(2, (*rule)["stderr"].get<std::string>());
  if (rule->contains("sleep_ms")) sleep_ms((*rule)["sleep_ms"].get<long long>());
  if (rule->contains("listen_after_ms")) {
    sleep_ms((*rule)["listen_after_ms"].get<long long>());
    return serve_gateway(args, rule->value("listen_ipv6_too", false),
                         rule->value("reload", Json()));
  }
  return rule->value("exit", 0);
}
