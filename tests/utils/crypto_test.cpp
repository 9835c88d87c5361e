/*
 * Checks the crypto helpers against published vectors where the result is fixed, and by round
 * trips and refusals where it is random. MD5, base64url and Ed25519 are compared with known
 * values; AES-GCM sealing is checked through its size, its reopening and inputs that must fail.
 * Tests assert that an optional holds a value before they dereference it.
 */
#include "utils/crypto.h"

#include <gtest/gtest.h>

namespace qm::utils {
namespace {

// Reads two digits per byte, so "4ccd" gives 0x4c, 0xcd. An odd last digit is dropped, and stoi
// throws on a pair that does not start with a hex digit.
Bytes from_hex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

Bytes text_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

TEST(Crypto, md5_follows_rfc1321_in_either_hex_case) {
  EXPECT_EQ(hex_lower(md5(text_bytes(""))), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hex_upper(md5(text_bytes("message digest"))), "F96B697D7CB7938D525A2F31AAF161D0");
}

TEST(Crypto, base64url_has_no_padding_and_reads_back) {
  struct Case {
    std::string_view plain;
    std::string_view encoded;
  };
  // RFC 4648 test vectors, in the URL alphabet without padding.
  const Case cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"}};
  for (const auto& c : cases) {
    // The last case covers the two characters that differ from plain base64: the bits of fb ff
    // split into 62, 63 and 60, giving '-', '_' and '8' where the standard alphabet has "+/8".
    EXPECT_EQ(base64url_encode(text_bytes(c.plain)), c.encoded);
    EXPECT_EQ(base64url_decode(c.encoded), text_bytes(c.plain));
  }
  // '+' is not in the URL alphabet, and a lone character carries six bits, too few for a byte.
  EXPECT_FALSE(base64url_decode("Zm9v+").has_value());
  EXPECT_FALSE(base64url_decode("Z").has_value());
}

TEST(Crypto, ed25519_follows_rfc8032_and_refuses_a_changed_message) {
  // RFC 8032, section 7.1, test 2.
  auto key = Ed25519Key::from_seed(
      from_hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"));
  ASSERT_TRUE(key.has_value());
  auto public_key = key->public_key();
  EXPECT_EQ(hex_lower(public_key),
            "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  // Ed25519 signatures are deterministic, so the result can be compared with fixed bytes.
  auto signature = key->sign("\x72");
  ASSERT_TRUE(signature.has_value());
  EXPECT_EQ(hex_lower(*signature),
            "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
            "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  EXPECT_TRUE(ed25519_verify(public_key, "\x72", *signature));
  // 0x73 differs from the signed 0x72 in a single bit.
  EXPECT_FALSE(ed25519_verify(public_key, "\x73", *signature));
  // A seed has to be 32 bytes long.
  EXPECT_FALSE(Ed25519Key::from_seed(Bytes(31)).has_value());
}

TEST(Crypto, sealed_bytes_open_only_with_the_same_key_and_purpose) {
  auto key = secure_random_bytes(kSealKeyBytes);
  auto other = secure_random_bytes(kSealKeyBytes);
  ASSERT_TRUE(key && other);
  auto plain = text_bytes("a seed of thirty-two bytes here!");
  auto sealed = seal_aes256gcm(key->span(), plain, "purpose");
  ASSERT_TRUE(sealed.has_value());
  // The nonce takes 12 bytes and the tag 16, so these 32 bytes of text seal to 60.
  EXPECT_EQ(sealed->size(), 12 + plain.size() + 16);
  // A fresh nonce each time: the same plain text never seals the same way twice.
  EXPECT_NE(*sealed, *seal_aes256gcm(key->span(), plain, "purpose"));

  auto opened = open_aes256gcm(key->span(), *sealed, "purpose");
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(Bytes(opened->span().begin(), opened->span().end()), plain);

  auto tampered = *sealed;
  // Flipping one bit is enough: GCM authenticates the data, so opening fails instead of returning
  // altered text.
  tampered[14] ^= 1;
  EXPECT_FALSE(open_aes256gcm(key->span(), tampered, "purpose").has_value());
  EXPECT_FALSE(open_aes256gcm(other->span(), *sealed, "purpose").has_value());
  // The purpose is not secret, but it is bound to the sealed bytes and has to match on opening.
  EXPECT_FALSE(open_aes256gcm(key->span(), *sealed, "another purpose").has_value());
}

}  // namespace
}  // namespace qm::utils
