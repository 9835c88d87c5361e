#pragma once
// Running as a service of the system's service manager (systemd): the
// notifications a notify service sends it, its stop requests, and the one
// child process the service runs.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/append_file.h"
#include "platform/environment.h"
#include "platform/process_table.h"

namespace qm::platform {

// The channel to the service manager that started this process as a notify
// service.
class ServiceManagerLink {
 public:
  // Fails with a description when the process was not started that way
  // (started by hand, or as a service of another type).
  static Result<ServiceManagerLink> connect();

  // Sends one state report ("READY=1", "STOPPING=1", ...).
  Status notify(std::string_view state) const;

 private:
  explicit ServiceManagerLink(std::string address) : address_(std::move(address)) {}
  std::string address_;
};

// Stop requests (SIGTERM, SIGINT) kept for the caller to pick up instead of
// ending the process. Install it before any other thread starts: a thread
// started earlier would still die of the signal.
class StopRequests {
 public:
  static Result<StopRequests> install();
  StopRequests(StopRequests&&) noexcept;
  StopRequests& operator=(StopRequests&&) noexcept;
  ~StopRequests();  // the signals end the process again

  // True as soon as a stop request came, also one that came before the call;
  // false when none came within `timeout`.
  bool wait(std::chrono::milliseconds timeout);

 private:
  struct State;
  explicit StopRequests(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct ServiceChildLaunch {
  std::filesystem::path program;
  std::vector<std::string> args;
  // The child's whole environment.
  EnvBlock environment;
  std::filesystem::path working_dir;
};

// The child a service runs: it inherits standard input, writes to the two
// files, leads a process group of its own and is ended with it.
class ServiceChild {
 public:
  static Result<ServiceChild> start(const ServiceChildLaunch& launch, const AppendFile& output,
                                    const AppendFile& errors);
  ServiceChild(ServiceChild&& other) noexcept;
  ServiceChild& operator=(ServiceChild&&) = delete;
  ~ServiceChild() = default;  // a child still running is left running

  ProcessId pid() const { return pid_; }

  // How the child ended ("exit code: 1", "signal: 9 (KILL)"), none while it
  // runs; the error is the system error text.
  Result<std::optional<std::string>> try_wait();

  // Asks the child's group to end, ends it by force after `grace`, and
  // collects the child. Failures are ignored: the child may be gone already.
  void end(std::chrono::milliseconds grace);

 private:
  explicit ServiceChild(ProcessId pid) : pid_(pid) {}
  ProcessId pid_ = 0;
  bool collected_ = false;
};

}  // namespace qm::platform
