// quenlow-port-sentinel start|check <state folder>
// Stands in for the developer's own OpenClaw gateway on the default port
// 18789 while the test suite runs, so that a test which reaches for that port
// (a save whose refresh restarts "the running gateway", a stop that frees the
// port) fails the suite instead of ending a real gateway one day.
//
//   start  (the suite's first test) listens on 127.0.0.1:18789 in a process
//          named like a gateway ("openclaw-guard"), so the manager's port cleanup
//          would take it for one, and returns once it listens. When the port
//          is busy (a real gateway of the user, most likely) it records that
//          and does nothing else: the check is then skipped.
//   check  (the suite's last test) fails when the sentinel was ended or
//          signalled, no longer listens, or was connected to; then it ends
//          the sentinel. Exit 77 (skipped) when start found the port busy.
//
// The sentinel answers nothing and closes every connection at once; it ends by
// itself when the ctest that started it is gone, so an interrupted run leaves
// nothing behind.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/process_table.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kDefaultGatewayPort = 18789;
constexpr int kSkipped = 77;

fs::path state_folder;
volatile sig_atomic_t ended_by = 0;

fs::path pid_file() {
  return state_folder / "sentinel.pid";
}
fs::path busy_file() {
  return state_folder / "port-busy";
}
fs::path events_file() {
  return state_folder / "events.log";
}

// Appends one line to the events file; plain writes, safe in a signal handler.
void record(const char* text) {
  int fd = ::open(events_file().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] auto written = ::write(fd, text, std::strlen(text));
  ::close(fd);
}

void on_signal(int signal) {
  ended_by = signal;
}

std::string read_text(const fs::path& file) {
  std::ifstream stream(file);
  std::stringstream text;
  text << stream.rdbuf();
  return text.str();
}

// The sentinel's own life: accept and note every connection, until the check
// ends it (SIGUSR1), a signal of anyone else ends it, or ctest is gone.
[[noreturn]] void serve(int listener, pid_t ctest, int ready) {
  ::prctl(PR_SET_NAME, "openclaw-guard");
  ::setsid();
  struct sigaction action {};
  action.sa_handler = on_signal;
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1})
    ::sigaction(signal, &action, nullptr);
  std::ofstream(pid_file()) << ::getpid() << "\n";
  [[maybe_unused]] auto told = ::write(ready, "1", 1);
  ::close(ready);
  for (;;) {
    if (ended_by == SIGUSR1) ::_exit(0);
    if (ended_by != 0) {
      std::string line = "ended by signal " + std::to_string(ended_by) + "\n";
      record(line.c_str());
      ::_exit(1);
    }
    if (::kill(ctest, 0) != 0 && errno == ESRCH) ::_exit(0);
    pollfd wait{listener, POLLIN, 0};
    if (::poll(&wait, 1, 500) <= 0) continue;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    int connection = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ::close(connection);
    std::string line = "connection from 127.0.0.1:" + std::to_string(ntohs(peer.sin_port)) +
                       " at " + std::to_string(std::time(nullptr)) + "\n";
    record(line.c_str());
  }
}

int start() {
  fs::remove_all(state_folder);
  fs::create_directories(state_folder);
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kDefaultGatewayPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    std::ofstream(busy_file()) << std::strerror(errno) << "\n";
    std::cout << "port " << kDefaultGatewayPort << " is busy (" << std::strerror(errno)
              << "): the default-port check of this run is skipped\n";
    return 0;
  }
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return 1;
  pid_t ctest = ::getppid();
  pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::close(ready[0]);
    // Output of the suite's first test must not be held open by the sentinel.
    int null = ::open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) ::dup2(null, fd);
    serve(listener, ctest, ready[1]);
  }
  ::close(ready[1]);
  ::close(listener);
  char byte = 0;
  bool up = ::read(ready[0], &byte, 1) == 1;
  std::cout << "sentinel " << child << " listens on 127.0.0.1:" << kDefaultGatewayPort << "\n";
  return up ? 0 : 1;
}

int check() {
  if (fs::exists(busy_file())) {
    std::cout << "SKIP port " << kDefaultGatewayPort << " was busy when the suite started\n";
    return kSkipped;
  }
  pid_t pid = 0;
  std::istringstream(read_text(pid_file())) >> pid;
  if (pid <= 0) {
    std::cout << "FAIL the sentinel never started (no " << pid_file() << ")\n";
    return 1;
  }
  bool failed = false;
  auto command = qm::platform::process_command(pid);
  bool alive = command && command->name == "openclaw-guard";
  if (!alive) {
    std::cout << "FAIL the sentinel " << pid << " on port " << kDefaultGatewayPort
              << " was ended during the suite\n";
    failed = true;
  } else {
    auto listeners = qm::platform::listeners_on_port(kDefaultGatewayPort);
    if (std::ranges::find(listeners, pid) == listeners.end()) {
      std::cout << "FAIL the sentinel " << pid << " no longer listens on port "
                << kDefaultGatewayPort << "\n";
      failed = true;
    }
  }
  auto events = read_text(events_file());
  if (!events.empty()) {
    std::cout << "FAIL a test reached port " << kDefaultGatewayPort << ":\n" << events;
    failed = true;
  }
  if (alive) ::kill(pid, SIGUSR1);
  if (!failed) std::cout << "port " << kDefaultGatewayPort << " was left alone by every test\n";
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quenlow-port-sentinel start|check <state folder>\n";
    return 2;
  }
  state_folder = argv[2];
  std::string mode = argv[1];
  if (mode == "start") return start();
  if (mode == "check") return check();
  std::cerr << "unknown mode " << mode << "\n";
  return 2;
}
