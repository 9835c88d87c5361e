/*
 * Keeps the manager's Ed25519 identity on disk and hands it out ready to sign. Two files work
 * together: the identity file holds the sealed seed, and a separate key file opens it. A new
 * identity goes from random seed to key pair, device id and sealed text, and is then written;
 * loading takes the same path backwards. A mutex orders the threads of this process, while
 * exclusive file creation settles races with other processes, where the loser uses the winner's
 * file.
 */
#include "commands/gateway/device_identity.h"

#include <array>
#include <cstddef>
#include <optional>

#include "base/log.h"
#include "base/text.h"
#include "commands/config/store/json_files.h"
#include "platform/bounded_read.h"
#include "platform/environment.h"
#include "platform/exclusive_file.h"
#include "platform/files.h"
#include "utils/shell/locations.h"

namespace qm::commands::gateway {
namespace {

// Binds a sealed seed to its purpose: a value sealed for anything else with
// the same key does not open as a seed.
constexpr std::string_view kSealPurpose = "quenlow-device-key";

spdlog::logger& logger() {
  return log::get(log::kGateway);
}

std::mutex device_access_mutex;

// ---- the user's sealing key ---------------------------------------------------------

Result<std::optional<utils::SecretBytes>> read_seal_key(const std::filesystem::path& file) {
  // Only a missing file answers none, which lets load_or_create_seal_key make a key. An unreadable
  // or wrongly sized one is an error instead: a fresh key in its place could not open a seed
  // sealed with the old one.
  if (!platform::path_exists(file)) return std::optional<utils::SecretBytes>();
  auto read = platform::read_file_within(file, utils::kSealKeyBytes, platform::LinkAtName::kRefuse);
  if (!read) return fail("读取设备密钥保护文件失败 ({}): {}", path_text(file), read.error());
  if (!*read || (*read)->size() != utils::kSealKeyBytes)
    return fail("设备密钥保护文件已损坏: {}", path_text(file));
  auto& text = **read;
  utils::SecretBytes key(utils::Bytes(text.begin(), text.end()));
  std::fill(text.begin(), text.end(), '\0');
  return std::optional<utils::SecretBytes>(std::move(key));
}

Result<utils::SecretBytes> load_or_create_seal_key() {
  auto file = QM_TRY(device_seal_key_path());
  if (auto existing = QM_TRY(read_seal_key(file))) return std::move(*existing);
  QM_TRY_CONTEXT(platform::create_parent_folders(file, platform::FileSecrecy::kSecret),
                 "创建设备密钥保护目录失败");
  auto key = QM_TRY(utils::secure_random_bytes(utils::kSealKeyBytes));
  // A view into the key's own memory, so the key must stay alive and unmoved until the file is
  // written.
  std::string_view bytes(reinterpret_cast<const char*>(key.span().data()), key.size());
  auto made = platform::create_file_exclusively(file, bytes, platform::FileSecrecy::kSecret);
  if (!made) return fail("写入设备密钥保护文件失败 ({}): {}", path_text(file), made.error());
  if (*made) return key;
  // Another process made it a moment ago: theirs is the key.
  auto theirs = QM_TRY(read_seal_key(file));
  if (!theirs) return fail("设备密钥保护文件已损坏: {}", path_text(file));
  return std::move(*theirs);
}

// ---- the identity file ------------------------------------------------------------

// The value of one hexadecimal digit; upper and lower case letters both count.
std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

Result<utils::SecretBytes> decode_hex(std::string_view text) {
  // Pairs of digits make bytes, so an odd length cannot be decoded; the check also keeps text[i +
  // 1] inside the text. "3F" becomes 3 * 16 + 15 = 63. Empty text passes as zero bytes and is
  // refused later by the length check in load_identity.
  if (text.size() % 2 != 0) return fail("解码设备密钥失败: 奇数长度");
  utils::SecretBytes bytes(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    auto high = hex_digit(text[i]);
    auto low = hex_digit(text[i + 1]);
    if (!high || !low) return fail("解码设备密钥失败: invalid digit found in string");
    bytes.span()[i / 2] = static_cast<std::uint8_t>(*high << 4 | *low);
  }
  return bytes;
}

// A missing member, one that is not a string and a document that is not an object all read as
// empty text. For the secret key that ends in the length error; the id and public key are taken as
// they are.
std::string text_member(const Json& document, const char* key) {
  if (!document.is_object()) return {};
  auto found = document.find(key);
  return found != document.end() && found->is_string() ? found->get<std::string>() : std::string();
}

Result<std::string> sealed_seed_text(std::span<const std::uint8_t> seed) {
  auto key = QM_TRY(load_or_create_seal_key());
  auto sealed = QM_TRY(utils::seal_aes256gcm(key.span(), seed, kSealPurpose));
  return utils::hex_lower(sealed);
}

Json identity_document(const std::string& device_id, const std::string& public_key,
                       std::string secret_key) {
  return Json{{"deviceId", device_id}, {"publicKey", public_key}, {"secretKey", secret_key}};
}

// A bare seed from an earlier version is sealed in place; the identity works
// without it, so a failure is only logged.
void seal_legacy_seed(const std::filesystem::path& file, const DeviceIdentity& identity,
                      std::span<const std::uint8_t> seed) {
  // Nothing is written unless sealing succeeded, so a failure there leaves the bare seed in the
  // file and the next load tries again.
  auto sealed = sealed_seed_text(seed);
  auto written =
      sealed ? config::write_json_file(
                   file,
                   identity_document(identity.device_id, identity.public_key, std::move(*sealed)),
                   platform::FileSecrecy::kSecret)
             : Status(fail(sealed.error()));
  if (!written)
    logger().warn("[设备身份] 旧格式设备密钥未能改写为受保护格式: {}", written.error());
  else
    logger().info("[设备身份] 旧格式设备密钥已改写为受保护格式");
}

Result<DeviceIdentity> load_identity(const std::filesystem::path& file) {
  // The manager's own file: a few hundred bytes, never a link.
  constexpr std::size_t kDeviceKeyLimitBytes = 64 * 1024;
  auto text = QM_TRY_CONTEXT(
      platform::read_file_up_to(file, kDeviceKeyLimitBytes, platform::LinkAtName::kRefuse),
      "读取设备密钥失败");
  auto document = QM_TRY_CONTEXT(parse_json(text), "解析设备密钥失败");
  auto device_id = text_member(document, "deviceId");
  auto public_key = text_member(document, "publicKey");
  auto stored = QM_TRY(decode_hex(text_member(document, "secretKey")));

  // The length alone tells the forms apart: 32 bytes are a bare seed, more are a sealed one, since
  // sealing adds to the seed's length. Fewer match neither branch and leave the seed empty for the
  // check below.
  bool legacy = stored.size() == utils::kEd25519SeedBytes;
  utils::SecretBytes seed;
  if (legacy) {
    seed = std::move(stored);
  } else if (stored.size() > utils::kEd25519SeedBytes) {
    auto key_file = QM_TRY(device_seal_key_path());
    // Read, never created, here: a new key could not open this seed and would only hide that the
    // right one is gone.
    auto key = QM_TRY_CONTEXT(read_seal_key(key_file), "解码设备密钥失败");
    if (!key) return fail("解码设备密钥失败: 找不到设备密钥保护文件 {}", path_text(key_file));
    seed = QM_TRY_CONTEXT(utils::open_aes256gcm(key->span(), stored.span(), kSealPurpose),
                          "解码设备密钥失败");
  }
  // Catches both a stored value that is too short and a sealed one that opened to the wrong
  // length.
  if (seed.size() != utils::kEd25519SeedBytes) return fail("设备密钥长度错误");

  DeviceIdentity identity{std::move(device_id), std::move(public_key),
                          QM_TRY(utils::Ed25519Key::from_seed(seed.span()))};
  // Done last, once the seed has proved to make a key. The id and public key are written back
  // unchanged, so the gateway still knows the device.
  if (legacy) seal_legacy_seed(file, identity, seed.span());
  return identity;
}

// Answers none when another process saved its identity first.
Result<std::optional<DeviceIdentity>> create_identity(const std::filesystem::path& file) {
  auto seed = QM_TRY(utils::secure_random_bytes(utils::kEd25519SeedBytes));
  auto key = QM_TRY(utils::Ed25519Key::from_seed(seed.span()));
  auto public_key = key.public_key();
  // The id is derived from the public key, so it needs no randomness of its own and stays tied to
  // this key pair.
  auto device_id = utils::hex_lower(utils::sha256(public_key));
  auto public_text = utils::base64url_encode(public_key);
  // Sealing comes before the identity file is made, because it may have to create the sealing key.
  // If the process stops in between, an unused sealing key is left behind, not an identity that
  // nothing can open.
  auto sealed = QM_TRY_CONTEXT(sealed_seed_text(seed.span()), "保存设备密钥失败");

  QM_TRY_CONTEXT(platform::create_parent_folders(file, platform::FileSecrecy::kSecret),
                 "创建设备状态目录失败");
  auto text = to_pretty_json_text(identity_document(device_id, public_text, std::move(sealed)));
  // Creation fails on an existing file rather than overwriting it. False means another process was
  // first; the key made here is then dropped and the caller loads the saved one.
  auto saved = QM_TRY_CONTEXT(
      platform::create_file_exclusively(file, text + "\n", platform::FileSecrecy::kSecret),
      "保存设备密钥失败");
  if (!saved) return std::optional<DeviceIdentity>();
  logger().info("[设备身份] 已创建设备身份 {}", device_id);
  return std::optional<DeviceIdentity>(
      DeviceIdentity{std::move(device_id), std::move(public_text), std::move(key)});
}

}  // namespace

// The order matters beyond display: the connect signature joins the scopes in this order, and the
// pairing store compares them as an array, so reordering them would make existing entries count as
// changed.
Json operator_scopes() {
  return Json::array({"operator.admin", "operator.approvals", "operator.pairing", "operator.read",
                      "operator.write"});
}

std::filesystem::path device_identity_path() {
  return shell::openclaw_state_dir() / "quenlow-device-key.json";
}

Result<std::filesystem::path> device_seal_key_path() {
  std::filesystem::path base;
  if (auto data_home = platform::env_var("XDG_DATA_HOME");
      data_home && std::filesystem::path(*data_home).is_absolute()) {
    base = *data_home;
  } else if (auto home = platform::home_dir()) {
    base = *home / ".local" / "share";
  } else {
    return fail("无法确定用户数据目录");
  }
  return base / "quenlow-manager" / "device-key-seal.key";
}

// The caller holds the lock for as long as the returned object lives, so it must be kept in a
// named variable until the guarded work is done.
std::unique_lock<std::mutex> lock_device_access() {
  return std::unique_lock(device_access_mutex);
}

Result<DeviceIdentity> load_or_create_device_identity() {
  // Held across the existence check and the creation, so two threads cannot both find the file
  // missing. The mutex is not recursive: code already holding lock_device_access() must not call
  // this function, which is why pairing loads the identity before it takes the lock.
  auto guard = lock_device_access();
  auto file = device_identity_path();
  if (!platform::path_exists(file)) {
    // An empty answer means the file has appeared in the meantime, so control falls through to
    // loading it.
    if (auto created = QM_TRY(create_identity(file))) return std::move(*created);
  }
  return load_identity(file);
}

}  // namespace qm::commands::gateway
