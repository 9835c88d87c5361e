/*
 * Wraps OpenSSL for digests, hexadecimal and base64url text, Ed25519 signatures and AES-256-GCM
 * sealing. Random bytes and opened plain text travel in SecretBytes, which zeroes its buffer
 * before letting it go. A sealed message is one buffer that opening takes apart again by fixed
 * sizes, so sealing and opening must agree on the same layout constants. Texts for OpenSSL
 * failures come from its per-thread error queue, which is emptied on the way so that one failure
 * does not show up in the text of another.
 */
#include "utils/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "platform/secure_random.h"

namespace qm::utils {
namespace {

// This size and the tag's are part of the sealed format: changing either makes data sealed before
// the change impossible to open.
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

// OpenSSL's reason for the last failure, or a fallback when it gave none.
std::string openssl_error(std::string_view fallback) {
  // ERR_get_error takes the oldest entry of the calling thread's queue; clearing the rest keeps
  // leftovers out of a later failure's text.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char text[256] = {};
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Frees the context on every return path. The allocation may yield null, so users test `context`
// before the first cipher call; freeing null does nothing.
struct CipherContext {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(context); }
};

// A character's position is its 6-bit value: encoding indexes this string, decoding searches it.
constexpr std::string_view kBase64UrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // Moving a vector in releases the old buffer without clearing it, so the old secret is wiped
    // first. Without the self check, assigning an object to itself would zero its own bytes.
    wipe();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

SecretBytes::~SecretBytes() {
  wipe();
}

void SecretBytes::wipe() {
  // A plain memset just before the memory is freed may be removed as a dead store; OPENSSL_cleanse
  // is not.
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

Result<SecretBytes> secure_random_bytes(std::size_t size) {
  SecretBytes bytes(size);
  QM_TRY_STATUS(platform::fill_secure_random(bytes.span()));
  return bytes;
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  // EVP_Digest writes as many bytes as the algorithm yields, so the array's size has to match the
  // algorithm passed here.
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::array<std::uint8_t, 16> md5(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 16> digest{};
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr);
  return digest;
}

namespace {

// Writes the high half of each byte first, so 0xaf gives "af" with lower-case digits. `digits`
// must hold 16 characters.
std::string hex_with(std::span<const std::uint8_t> data, std::string_view digits) {
  std::string text;
  text.reserve(data.size() * 2);
  for (auto byte : data) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0f];
  }
  return text;
}

}  // namespace

std::string hex_lower(std::span<const std::uint8_t> data) {
  return hex_with(data, "0123456789abcdef");
}

std::string hex_upper(std::span<const std::uint8_t> data) {
  return hex_with(data, "0123456789ABCDEF");
}

std::string base64url_encode(std::span<const std::uint8_t> data) {
  std::string text;
  // An upper bound, as no padding is written: 4 bytes reserve 8 characters but produce 6.
  text.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // Three bytes form 24 bits, cut into four 6-bit values from the top: 4d 61 6e gives 19, 22, 5,
    // 46, which is "TWFu".
    std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kBase64UrlAlphabet[(group >> shift) & 63];
  }
  auto rest = data.size() - i;
  // One byte left over needs two characters and two bytes need three, the missing low bits being
  // zero: 4d gives "TQ", 4d 61 gives "TWE".
  if (rest == 1) {
    std::uint32_t group = data[i] << 16;
    text += kBase64UrlAlphabet[(group >> 18) & 63];
    text += kBase64UrlAlphabet[(group >> 12) & 63];
  } else if (rest == 2) {
    std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8);
    text += kBase64UrlAlphabet[(group >> 18) & 63];
    text += kBase64UrlAlphabet[(group >> 12) & 63];
    text += kBase64UrlAlphabet[(group >> 6) & 63];
  }
  return text;
}

std::optional<Bytes> base64url_decode(std::string_view text) {
  while (text.ends_with('=')) text.remove_suffix(1);
  // A single character after the last full group carries 6 bits, too few for a byte, so no input
  // encodes to such a length.
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes bytes;
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    auto value = kBase64UrlAlphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    // Old bits fall off the top of `group`; that is harmless, because fewer than 8 unread bits are
    // ever carried over and only the low end is read.
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    // For "TQ" the values 19 and 16 make 1232 with 12 bits; shifting out the 4 spare bits leaves
    // 77, the byte 4d. Spare bits at the end of the text are dropped unchecked.
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>((group >> bits) & 0xff));
    }
  }
  return bytes;
}

// ---- Ed25519 --------------------------------------------------------------------

struct Ed25519Key::Key {
  // Null until from_seed fills it. EVP_PKEY_free accepts null, so a key whose creation failed can
  // be destroyed too.
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

Ed25519Key::Ed25519Key(std::unique_ptr<Key> key) : key_(std::move(key)) {}
Ed25519Key::Ed25519Key(Ed25519Key&&) noexcept = default;
Ed25519Key& Ed25519Key::operator=(Ed25519Key&&) noexcept = default;
// Defaulted here and not in the header, because destroying the unique_ptr needs the complete Key
// type.
Ed25519Key::~Ed25519Key() = default;

Result<Ed25519Key> Ed25519Key::from_seed(std::span<const std::uint8_t> seed) {
  if (seed.size() != kEd25519SeedBytes) return fail("Ed25519 种子长度错误");
  auto key = std::make_unique<Key>();
  key->pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
  if (!key->pkey) return fail(openssl_error("Ed25519 密钥无法生成"));
  return Ed25519Key(std::move(key));
}

// Reads the public half that OpenSSL derived from the seed. Like sign, it must not be called on a
// moved-from key, whose `key_` is null.
std::array<std::uint8_t, 32> Ed25519Key::public_key() const {
  std::array<std::uint8_t, 32> raw{};
  std::size_t length = raw.size();
  EVP_PKEY_get_raw_public_key(key_->pkey, raw.data(), &length);
  return raw;
}

Result<std::array<std::uint8_t, 64>> Ed25519Key::sign(std::string_view message) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  std::array<std::uint8_t, 64> signature{};
  std::size_t length = signature.size();
  // Ed25519 hashes internally, so no digest is named, and it signs the whole message in one call;
  // there is no update step.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_->pkey) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != signature.size())
    return fail(openssl_error("Ed25519 签名失败"));
  return signature;
}

// A public key of the wrong length gives a null `key`, and a signature of the wrong length fails
// the check, so malformed input answers false just like a wrong signature.
bool ed25519_verify(std::span<const std::uint8_t> public_key, std::string_view message,
                    std::span<const std::uint8_t> signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  bool valid =
      key && context &&
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  // A rejected signature leaves entries in the error queue, which would otherwise surface in the
  // next openssl_error text.
  ERR_clear_error();
  return valid;
}

// ---- AES-256-GCM ----------------------------------------------------------------

Result<Bytes> seal_aes256gcm(std::span<const std::uint8_t> key,
                             std::span<const std::uint8_t> plaintext, std::string_view associated) {
  if (key.size() != kSealKeyBytes) return fail("加密密钥长度错误");
  // Drawn anew for each call: under GCM, using a nonce twice with one key breaks both secrecy and
  // authentication.
  auto nonce = QM_TRY(secure_random_bytes(kNonceBytes));
  Bytes sealed(nonce.span().begin(), nonce.span().end());
  // Sized up front so the cipher writes in place: 5 bytes of plain text give 12 + 5 + 16 = 33.
  sealed.resize(kNonceBytes + plaintext.size() + kTagBytes);
  CipherContext cipher;
  int length = 0;
  auto* out = sealed.data() + kNonceBytes;
  // The order is fixed by GCM: key and nonce, then the associated text (a null output marks it as
  // such), then the data, and the tag only after the final step.
  if (!cipher.context ||
      EVP_EncryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, key.data(),
                         nonce.span().data()) != 1 ||
      EVP_EncryptUpdate(cipher.context, nullptr, &length,
                        reinterpret_cast<const unsigned char*>(associated.data()),
                        static_cast<int>(associated.size())) != 1 ||
      EVP_EncryptUpdate(cipher.context, out, &length, plaintext.data(),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(cipher.context, out + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          sealed.data() + kNonceBytes + plaintext.size()) != 1)
    return fail(openssl_error("加密失败"));
  return sealed;
}

Result<SecretBytes> open_aes256gcm(std::span<const std::uint8_t> key,
                                   std::span<const std::uint8_t> sealed,
                                   std::string_view associated) {
  if (key.size() != kSealKeyBytes) return fail("加密密钥长度错误");
  // Exactly 28 bytes is valid and stands for an empty plain text. The check also keeps the
  // subtraction below from wrapping around.
  if (sealed.size() < kNonceBytes + kTagBytes) return fail("密文长度错误");
  auto cipher_text = sealed.subspan(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
  // A copy, because the control call that sets the tag takes a pointer to non-const data.
  Bytes tag(sealed.end() - kTagBytes, sealed.end());
  SecretBytes plain(cipher_text.size());
  CipherContext cipher;
  int length = 0;
  // Plain text is already written before the final step compares the tag, so `plain` must not be
  // used unless the whole chain succeeded. On failure its destructor wipes it.
  bool opened = cipher.context &&
                EVP_DecryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, key.data(),
                                   sealed.data()) == 1 &&
                EVP_DecryptUpdate(cipher.context, nullptr, &length,
                                  reinterpret_cast<const unsigned char*>(associated.data()),
                                  static_cast<int>(associated.size())) == 1 &&
                EVP_DecryptUpdate(cipher.context, plain.span().data(), &length, cipher_text.data(),
                                  static_cast<int>(cipher_text.size())) == 1 &&
                EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_TAG,
                                    static_cast<int>(kTagBytes), tag.data()) == 1 &&
                EVP_DecryptFinal_ex(cipher.context, plain.span().data() + length, &length) == 1;
  ERR_clear_error();
  // One text for every cause, since a failed tag cannot tell a wrong key from changed bytes or a
  // different associated text.
  if (!opened) return fail("数据校验失败：密钥不匹配或数据已损坏");
  return plain;
}

}  // namespace qm::utils
