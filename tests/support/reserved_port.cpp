#include "support/reserved_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "support/loopback_server.h"

namespace qm::test {
namespace {

// Below 32768, where Linux starts handing out ports for outgoing connections.
constexpr int kFirstPort = 20000;
constexpr int kBlocks = (32000 - kFirstPort) / ReservedPort::kBlockSize;

bool block_is_free(std::uint16_t base) {
  for (int offset = 0; offset < ReservedPort::kBlockSize; ++offset) {
    auto port = static_cast<std::uint16_t>(base + offset);
    if (!LoopbackListener(port).ok() || !LoopbackListener(port, true).ok()) return false;
  }
  return true;
}

}  // namespace

ReservedPort::ReservedPort() {
  const std::string folder = "/tmp/quenlow-test-ports";
  ::mkdir(folder.c_str(), 0777);
  std::random_device random;
  int start = static_cast<int>(random() % kBlocks);
  for (int i = 0; i < kBlocks * 4; ++i) {
    auto base = static_cast<std::uint16_t>(kFirstPort + ((start + i) % kBlocks) * kBlockSize);
    std::string lock_path = folder + "/" + std::to_string(base) + ".lock";
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && block_is_free(base)) {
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

}  // namespace qm::test
