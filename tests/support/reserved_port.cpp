#include "support/reserved_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "support/loopback_server.h"

namespace qm::test {
namespace {

// Below 32768, where Linux starts handing out ports for outgoing connections.
constexpr int kFirstPort = 20000;
constexpr int kBlocks = (32000 - kFirstPort) / ReservedPort::kBlockSize;
const std::string kFolder = "/tmp/quenlow-test-ports";

std::string held_path(std::uint16_t base) {
  return kFolder + "/" + std::to_string(base) + ".held";
}

// A holder that is gone (a run that was cut short) holds nothing.
bool block_is_held(std::uint16_t base) {
  std::ifstream file(held_path(base));
  platform::ProcessId pid = 0;
  return file >> pid && pid != 0 && platform::is_process_alive(pid);
}

bool block_is_free(std::uint16_t base) {
  for (int offset = 0; offset < ReservedPort::kBlockSize; ++offset) {
    auto port = static_cast<std::uint16_t>(base + offset);
    if (!LoopbackListener(port).ok() || !LoopbackListener(port, true).ok()) return false;
  }
  return true;
}

}  // namespace

ReservedPort::ReservedPort() {
  ::mkdir(kFolder.c_str(), 0777);
  std::random_device random;
  int start = static_cast<int>(random() % kBlocks);
  for (int i = 0; i < kBlocks * 4; ++i) {
    auto base = static_cast<std::uint16_t>(kFirstPort + ((start + i) % kBlocks) * kBlockSize);
    std::string lock_path = kFolder + "/" + std::to_string(base) + ".lock";
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && !block_is_held(base) && block_is_free(base)) {
      port_ = base;
      lock_fd_ = fd;
      return;
    }
    ::close(fd);
  }
  std::abort();  // thousands of ports in use at once: nothing sensible to test with
}

ReservedPort::~ReservedPort() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

// Written while the lock is still held, so that no reservation sees the block
// between the two.
void ReservedPort::hold_while_alive(platform::ProcessId pid) const {
  std::ofstream(held_path(port_), std::ios::trunc) << pid << "\n";
}

void ReservedPort::release_held(std::uint16_t port) {
  std::remove(held_path(port).c_str());
}

}  // namespace qm::test
