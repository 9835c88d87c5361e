#pragma once
// What the manager needs of cryptography, through OpenSSL: SHA-256,
// base64url, Ed25519 signatures and AES-256-GCM sealing. Random bytes come
// from the operating system (platform/secure_random.h).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qm::utils {

using Bytes = std::vector<std::uint8_t>;

// Bytes that are overwritten with zeros when they go (seeds, keys).
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  explicit SecretBytes(Bytes bytes) : bytes_(std::move(bytes)) {}
  SecretBytes(SecretBytes&&) noexcept = default;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  ~SecretBytes();

  std::span<std::uint8_t> span() { return bytes_; }
  std::span<const std::uint8_t> span() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  void wipe();
  Bytes bytes_;
};

// `size` bytes from the operating system's generator.
Result<SecretBytes> secure_random_bytes(std::size_t size);

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);

// RFC 1321. Not for anything that must resist forgery: only where a peer's
// request signature is defined with it.
std::array<std::uint8_t, 16> md5(std::span<const std::uint8_t> data);

// Lower-case hexadecimal, two digits per byte.
std::string hex_lower(std::span<const std::uint8_t> data);
// Upper-case hexadecimal, two digits per byte.
std::string hex_upper(std::span<const std::uint8_t> data);

// RFC 4648 section 5 ("-" and "_"), without padding.
std::string base64url_encode(std::span<const std::uint8_t> data);
// Padding is accepted but not needed; none for text outside the alphabet.
std::optional<Bytes> base64url_decode(std::string_view text);

inline constexpr std::size_t kEd25519SeedBytes = 32;

// An Ed25519 key pair (RFC 8032, plain Ed25519) derived from a 32-byte seed.
class Ed25519Key {
 public:
  static Result<Ed25519Key> from_seed(std::span<const std::uint8_t> seed);
  Ed25519Key(Ed25519Key&&) noexcept;
  Ed25519Key& operator=(Ed25519Key&&) noexcept;
  ~Ed25519Key();  // the private key is wiped

  std::array<std::uint8_t, 32> public_key() const;
  Result<std::array<std::uint8_t, 64>> sign(std::string_view message) const;

 private:
  struct Key;
  explicit Ed25519Key(std::unique_ptr<Key> key);
  std::unique_ptr<Key> key_;
};

bool ed25519_verify(std::span<const std::uint8_t> public_key, std::string_view message,
                    std::span<const std::uint8_t> signature);

// AES-256-GCM with a fresh random 12-byte nonce: the sealed form is nonce,
// cipher text and the 16-byte tag, in that order. `associated` is
// authenticated but not stored.
inline constexpr std::size_t kSealKeyBytes = 32;
Result<Bytes> seal_aes256gcm(std::span<const std::uint8_t> key,
                             std::span<const std::uint8_t> plaintext, std::string_view associated);
// Fails when the key, the associated text or the sealed bytes do not match.
Result<SecretBytes> open_aes256gcm(std::span<const std::uint8_t> key,
                                   std::span<const std::uint8_t> sealed,
                                   std::string_view associated);

}  // namespace qm::utils
