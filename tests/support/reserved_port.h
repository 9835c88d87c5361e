#pragma once
// Ports for tests that listen, or expect nothing to listen, on 127.0.0.1.
// Tests run in parallel processes, so a port that was merely free a moment ago
// may be taken by another test before it is used. A reservation takes a block
// of eight consecutive ports below the kernel's range for outgoing connections
// and holds a lock file for it until it goes, so no other test process gets an
// overlapping block (OpenClaw also opens side services a few ports above the
// gateway's, inside the same block). A block may also be held past its
// reservation, for as long as a process that listens on it lives (a gateway
// shared by the tests of a run outlives the step that started it).

#include <cstdint>

#include "platform/process_table.h"

namespace qm::test {

class ReservedPort {
 public:
  static constexpr int kBlockSize = 8;

  // Blocks until a block whose every port is free has been reserved.
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  // The first port of the block.
  std::uint16_t port() const { return port_; }

  // Keeps the block from every later reservation while `pid` lives, after
  // this reservation has gone too, or until release_held() of its port.
  void hold_while_alive(platform::ProcessId pid) const;
  static void release_held(std::uint16_t port);

 private:
  std::uint16_t port_ = 0;
  int lock_fd_ = -1;
};

}  // namespace qm::test
