#pragma once
<<<<<<< HEAD
// A file descriptor closed when it goes out of scope.
=======
// A file descriptor that is closed when its owner goes.
>>>>>>> gateway

#include <unistd.h>

#include <utility>

namespace qm::platform {

class UniqueFd {
 public:
<<<<<<< HEAD
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
=======
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      close_now();
>>>>>>> gateway
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
<<<<<<< HEAD
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
=======
  ~UniqueFd() { close_now(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  void close_now() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
>>>>>>> gateway
};

}  // namespace qm::platform
