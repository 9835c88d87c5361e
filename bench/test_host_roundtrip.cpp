// Sequential round trips through quenlow-test-host: write one request line,
// read its answer line, then the next. Prints the total and the mean per call.
//   build/bench/test_host_roundtrip [build/quenlow-test-host] [calls]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "base/identity.h"

// Runs the host as a child with its standard input and output on two pipes. Only one request is
// under way at a time, so the mean is the latency of a call and not a throughput; any failed
// write, missing answer or unexpected answer ends the run with 1.
int main(int argc, char** argv) {
  const char* host = argc > 1 ? argv[1] : "build/quenlow-test-host";
  const long calls = argc > 2 ? std::atol(argv[2]) : 10000;
  int to_host[2], from_host[2];
  if (pipe(to_host) != 0 || pipe(from_host) != 0) return 1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(to_host[0], 0);
    dup2(from_host[1], 1);
    // Were this write end left open in the child, the host would hold its own input open and never
    // see it end.
    close(to_host[1]);
    close(from_host[0]);
    execl(host, host, nullptr);
    _exit(127);
  }
  close(to_host[0]);
  // With the parent's copy closed, getline gets end of file if the host exits, instead of waiting
  // forever.
  close(from_host[1]);
  FILE* in = fdopen(from_host[0], "r");
  char* line = nullptr;
  size_t capacity = 0;
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) {
    std::string request =
        "{\"id\":" + std::to_string(i) + ",\"cmd\":\"get_client_version\",\"args\":{}}\n";
    if (write(to_host[1], request.data(), request.size()) != static_cast<ssize_t>(request.size()))
      return 1;
    if (getline(&line, &capacity, in) < 0) return 1;
    // The answer is compared byte for byte, including key order, spacing and the final newline.
    std::string expected = "{\"id\":" + std::to_string(i) + ",\"ok\":true,\"value\":\"" +
                           std::string(qm::identity::kVersion) + "\"}\n";
    if (expected != line) {
      std::fprintf(stderr, "unexpected answer: %s", line);
      return 1;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Ends the host's input before waiting for it to exit. The time is already taken, so the
  // shutdown is not counted.
  close(to_host[1]);
  waitpid(pid, nullptr, 0);
  // For example, 0.5 s over 10000 calls prints as 50.0 us per call.
  std::printf("%ld sequential get_client_version calls: %.3f s (%.1f us per call)\n", calls,
              seconds, seconds / calls * 1e6);
  return 0;
}
