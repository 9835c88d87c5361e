#pragma once
// The manager's device identity towards the OpenClaw gateway: an Ed25519 key
// pair kept in quenlow-device-key.json in the state folder, made on first use.
// The seed in that file is sealed (AES-256-GCM) with a key of this user's own,
// kept outside the state folder, so a copy of the state folder does not carry
// a usable key.

#include <filesystem>
#include <mutex>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "utils/crypto.h"

namespace qm::commands::gateway {

struct DeviceIdentity {
  // As stored in the file (not recomputed): in a file made here the SHA-256
  // of the raw public key in lower-case hexadecimal, and the raw public key
  // in base64url without padding.
  std::string device_id;
  std::string public_key;
  utils::Ed25519Key key;
};

// The five operator scopes, always in this order.
Json operator_scopes();

// <state>/quenlow-device-key.json
std::filesystem::path device_identity_path();
// The user's sealing key: $XDG_DATA_HOME/quenlow-manager/device-key-seal.key
// (~/.local/share when unset or relative).
Result<std::filesystem::path> device_seal_key_path();

// Loads the identity, or makes and saves a new one when the file does not
// exist. A file that holds the bare seed (64 hexadecimal digits) still loads
// and is rewritten sealed. A file that exists but cannot be read or decoded
// is never replaced: every call fails with the same text until it is
// repaired or removed. Takes lock_device_access() itself.
Result<DeviceIdentity> load_or_create_device_identity();

// The one lock of this process around making the identity and around
// updating OpenClaw's pairing store, so that two calls at once (the page asks
// for operator access and connect parameters together) neither make two
// identities nor lose each other's pairing write.
[[nodiscard]] std::unique_lock<std::mutex> lock_device_access();

}  // namespace qm::commands::gateway
