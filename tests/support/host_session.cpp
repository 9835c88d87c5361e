/*
 * Runs a helper program as a child process and exchanges JSON with it over two pipes, one object
 * per line. A reader thread sorts what the child prints into answers and events, while the test's
 * calls write requests and poll those lists under one mutex. The free functions pick text out of
 * the collected events.
 */
#include "support/host_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace qm::test {

HostSession::HostSession() {
  int in[2], out[2];
  // Close-on-exec keeps the parent's ends out of the child. With its own copy of the input pipe's
  // write end, the child would never see end of file when the destructor closes `input_`.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = std::string(QUENLOW_BINARY_DIR) + "/quenlow-test-host";
  char* argv[] = {program.data(), nullptr};
  if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  output_ = out[0];
  reader_ = std::thread([this] { read_lines(); });
}

HostSession::~HostSession() {
  // The order matters: closing the input gives the host end of file, its exit closes the output
  // pipe, and that ends the reader's blocking read, so the join returns.
  if (input_ >= 0) ::close(input_);
  if (reader_.joinable()) reader_.join();
  if (output_ >= 0) ::close(output_);
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

void HostSession::read_lines() {
  std::string pending;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      // Parsing without exceptions turns bad JSON into a discarded value, which is no object and
      // is skipped below.
      auto line = Json::parse(pending.substr(start, end - start), nullptr, false);
      start = end + 1;
      if (!line.is_object()) continue;
      std::lock_guard lock(mutex_);
      (line.contains("event") ? events_ : answers_).push_back(std::move(line));
    }
    // An unfinished line stays for the next read: of `{}\n{"id"` only the first three bytes go.
    pending.erase(0, start);
  }
}

Json HostSession::call(const std::string& command, const Json& args,
                       std::chrono::milliseconds limit) {
  int id = next_id_++;
  auto line = Json{{"id", id}, {"cmd", command}, {"args", args}}.dump() + "\n";
  if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      // Answers are not removed, but ids grow with each call, so a late answer cannot match a
      // later call.
      for (const auto& answer : answers_)
        if (answer.value("id", Json()) == id) return answer;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

bool HostSession::wait_for_events(const std::function<bool(const std::vector<Json>&)>& ready,
                                  std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Asked before the clock is read, so even a zero limit checks the events once.
      if (ready(events_)) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<Json> HostSession::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::string terminal_text(const Json& payload) {
  if (payload.value("data", Json()).is_string()) return payload["data"].get<std::string>();
  std::string text;
  if (payload.value("chunks", Json()).is_array())
    for (const auto& chunk : payload["chunks"]) text += chunk.get<std::string>();
  return text;
}

std::vector<std::string> log_lines(const std::vector<Json>& events, std::string_view event) {
  std::vector<std::string> lines;
  for (const auto& received : events) {
    if (received["event"] != event) continue;
    const auto& payload = received["payload"];
    if (payload.value("line", Json()).is_string()) lines.push_back(payload["line"]);
    if (payload.value("lines", Json()).is_array())
      for (const auto& line : payload["lines"]) lines.push_back(line);
  }
  return lines;
}

std::optional<std::string> service_start_outcome(const std::vector<Json>& events) {
  // The first matching line wins. The loop keeps the returned vector alive, so the line can be
  // moved out.
  for (auto& line : log_lines(events, "service:log"))
    if (line.find("[服务] 后台启动完成") != std::string::npos ||
        line.find("[服务] 后台启动失败") != std::string::npos)
      return std::move(line);
  return std::nullopt;
}

}  // namespace qm::test
