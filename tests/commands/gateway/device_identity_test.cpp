/*
 * Exercises the device's Ed25519 identity from first creation to reload, along with the file that
 * holds it and the separate key file that seals its seed. One function either loads the stored
 * identity or makes a new one, so the tests prepare the files, call it and then look at both the
 * answer and what is on disk. A new identity is made only when none is stored: a file that is
 * damaged or cannot be opened is an error and stays untouched. The tests share the fixture's
 * temporary home, fresh for each of them.
 */
#include "commands/gateway/device_identity.h"

#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <set>
#include <vector>

#include "commands/gateway/gateway_access_fixture.h"
#include "support/bounded_wait.h"
#include "utils/crypto.h"

namespace qm::commands::gateway {
namespace {

using Identity = test::GatewayAccessFixture;

// An Ed25519 seed of 32 bytes as 64 hex digits. Upper case shows that the decoder takes both
// cases; the matching public key is spelled out in the test that loads it.
std::string seed_hex_upper() {
  return "4CCD089B28FF96DA9DB6C346EC114E0F5B8A319F35ABA624DA8CF6ED4FB8A6FB";
}

TEST_F(Identity, first_use_makes_a_private_identity_that_later_calls_load) {
  auto first = load_or_create_device_identity();
  ASSERT_TRUE(first.has_value()) << first.error();
  auto stored = test::read_json(identity_file());
  EXPECT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored["deviceId"], first->device_id);
  EXPECT_EQ(stored["publicKey"], first->public_key);
  // The id is the SHA-256 of the raw public key; the key is base64url without padding.
  auto raw = utils::base64url_decode(first->public_key);
  ASSERT_TRUE(raw.has_value());
  // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters once the padding is
  // left off.
  EXPECT_EQ(first->public_key.size(), 43u);
  EXPECT_EQ(first->device_id, utils::hex_lower(utils::sha256(*raw)));
  // The seed is sealed, never stored as its bare 64 digits.
  EXPECT_GT(stored["secretKey"].get<std::string>().size(), 64u);
  // Only the owner may read the identity and the sealing key, and the folder of the key is closed
  // to others as well.
  EXPECT_EQ(mode_of(identity_file()), 0600u);
  EXPECT_EQ(mode_of(seal_key_file()), 0600u);
  EXPECT_EQ(mode_of(seal_key_file().parent_path()), 0700u);

  auto again = load_or_create_device_identity();
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->device_id, first->device_id);
  // The loaded key is the same key: its signature verifies under the stored public key.
  auto signature = again->key.sign("payload");
  ASSERT_TRUE(signature.has_value());
  // The check uses the public key of the first call, so it fails if the second call had made or
  // opened a different key.
  EXPECT_TRUE(utils::ed25519_verify(*raw, "payload", *signature));
}

TEST_F(Identity, calls_at_once_on_first_use_make_one_identity) {
  std::vector<std::future<Result<DeviceIdentity>>> calls;
  // The async policy gives each call its own thread; the default policy could run them one after
  // another inside get() and never let them meet.
  for (int i = 0; i < 8; ++i)
    calls.push_back(std::async(std::launch::async, load_or_create_device_identity));
  std::set<std::string> ids;
  for (auto& call : calls) {
    auto identity = call.get();
    ASSERT_TRUE(identity.has_value()) << identity.error();
    ids.insert(identity->device_id);
  }
  // One id in the set means that no caller came away with a key that another then overwrote, and
  // the next check ties that id to the file.
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(test::read_json(identity_file())["deviceId"], *ids.begin());
}

TEST_F(Identity, a_bare_seed_of_an_earlier_version_loads_and_is_sealed) {
  temp_->write(
      identity_file(),
      Json{{"deviceId", "old-id"}, {"publicKey", "old-key"}, {"secretKey", seed_hex_upper()}}
          .dump());
  auto identity = load_or_create_device_identity();
  ASSERT_TRUE(identity.has_value()) << identity.error();
  // The stored texts stay as they were; the key is the one of that seed.
  EXPECT_EQ(identity->device_id, "old-id");
  // The public key is derived from the seed, not read from the file, whose "old-key" does not
  // match it.
  EXPECT_EQ(utils::hex_lower(identity->key.public_key()),
            "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");

  auto rewritten = test::read_json(identity_file());
  EXPECT_EQ(rewritten["deviceId"], "old-id");
  EXPECT_GT(rewritten["secretKey"].get<std::string>().size(), 64u);
  EXPECT_EQ(mode_of(identity_file()), 0600u);
  // The first load went through the bare seed and this one goes through the sealed form, so equal
  // keys show that sealing lost nothing.
  auto reloaded = load_or_create_device_identity();
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error();
  EXPECT_EQ(reloaded->key.public_key(), identity->key.public_key());
}

TEST_F(Identity, a_file_that_cannot_be_decoded_fails_and_stays_as_it_is) {
  struct Case {
    std::string text;
    std::string error;
  };
  auto with_secret = [](std::string secret) {
    return Json{{"deviceId", "d"}, {"publicKey", "p"}, {"secretKey", secret}}.dump();
  };
  // 63 digits fail for being odd, and 62 decode to 31 bytes, one too few. "zz" and the two-byte
  // "é" both bring the text to 64 bytes, so the fault found is the digit and not the length. A
  // missing secretKey is handled like an empty one.
  const Case cases[] = {
      {with_secret(std::string(63, 'a')), "解码设备密钥失败: 奇数长度"},
      {with_secret(std::string(62, 'a')), "设备密钥长度错误"},
      {with_secret("zz" + std::string(62, 'a')), "解码设备密钥失败: invalid digit found in string"},
      {with_secret("é" + std::string(62, 'a')), "解码设备密钥失败: invalid digit found in string"},
      {with_secret(""), "设备密钥长度错误"},
      {Json{{"deviceId", "d"}}.dump(), "设备密钥长度错误"},
  };
  for (const auto& c : cases) {
    temp_->write(identity_file(), c.text);
    auto identity = load_or_create_device_identity();
    ASSERT_FALSE(identity.has_value()) << c.text;
    EXPECT_EQ(identity.error(), c.error) << c.text;
    // The text must be byte for byte the same, since replacing a damaged file would silently give
    // the device a new identity.
    EXPECT_EQ(test::read_text(identity_file()), c.text);
  }
  temp_->write(identity_file(), "{not json");
  auto unparsed = load_or_create_device_identity();
  ASSERT_FALSE(unparsed.has_value());
  EXPECT_TRUE(unparsed.error().starts_with("解析设备密钥失败: ")) << unparsed.error();

  // Neither waited on nor read without end: a FIFO, or a link (to /dev/zero)
  // at a name only the manager writes.
  std::filesystem::remove(identity_file());
  ASSERT_EQ(::mkfifo(identity_file().c_str(), 0600), 0);
  // Opening a FIFO to read normally blocks until a writer appears, so the call runs through a
  // helper that is told the path.
  auto from_fifo =
      test::without_waiting_on({identity_file()}, [] { return load_or_create_device_identity(); });
  EXPECT_EQ(from_fifo, fail("读取设备密钥失败: 不是普通文件"));
  std::filesystem::remove(identity_file());
  std::filesystem::create_symlink("/dev/zero", identity_file());
  // The error is that of an open which refuses links, so the link itself is rejected and its
  // target is never read.
  EXPECT_EQ(load_or_create_device_identity(),
            fail("读取设备密钥失败: Too many levels of symbolic links (os error 40)"));
}

TEST_F(Identity, a_seed_sealed_for_another_user_does_not_open) {
  ASSERT_TRUE(load_or_create_device_identity().has_value());
  auto stored = test::read_text(identity_file());
  // Another user's key file (or none) cannot open this user's seed.
  temp_->write(seal_key_file(), std::string(32, 'k'));
  auto other = load_or_create_device_identity();
  ASSERT_FALSE(other.has_value());
  EXPECT_TRUE(other.error().starts_with("解码设备密钥失败: ")) << other.error();
  // With the key file gone the load must say so; a freshly made key could not open the old seed
  // either.
  std::filesystem::remove(seal_key_file());
  auto none = load_or_create_device_identity();
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().starts_with("解码设备密钥失败: 找不到设备密钥保护文件")) << none.error();
  // Neither failure may reseal or replace the stored identity, so putting the right key file back
  // would make it loadable again.
  EXPECT_EQ(test::read_text(identity_file()), stored);
}

}  // namespace
}  // namespace qm::commands::gateway
