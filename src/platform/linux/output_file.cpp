/*
 * Writes an output file through a descriptor with a single owner, and computes the SHA-256 of a
 * file on disk. Moving an OutputFile hands the descriptor on and leaves -1 behind, so it is closed
 * once.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "platform/linux/unique_fd.h"
#include "platform/linux/write_all.h"
#include "platform/system_error.h"

namespace qm::platform {

Result<OutputFile> OutputFile::create(const std::filesystem::path& file) {
  // An existing file is emptied at once, and a link as the last path component is refused. The
  // umask narrows 0666.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_system_error_text());
  return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status OutputFile::write(std::string_view bytes) {
  return write_all(fd_, bytes);
}

// Call this before destruction when the data must have reached the disk: the destructor ignores
// what close returns.
Status OutputFile::sync() {
  if (::fsync(fd_) != 0) return fail(last_system_error_text());
  return ok();
}

Result<std::string> file_sha256_hex(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(last_system_error_text());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    return fail("SHA-256 unavailable");
  // The file is hashed in pieces of up to 64 KiB, so its size does not affect memory use.
  char buffer[64 * 1024];
  for (;;) {
    auto n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error_text());
    }
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return fail("SHA-256 unavailable");
  std::string hex;
  // Two digits per byte keep leading zeros: 10 becomes "0a", and the 32 bytes of SHA-256 give 64
  // characters.
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

}  // namespace qm::platform
