// The sync identity (the `identity` setting) holds a bearer credential, so
// it is stored sealed: AES-256-GCM under a random key that the desktop's
// secret store keeps. A value stored in the clear earlier is still read.
#pragma once

#include <optional>
#include <string_view>

#include "desktop/desktop.hpp"
#include "ipc/call.hpp"

namespace ql::app::identity {

inline constexpr std::string_view kSettingKey = "identity";
// The secret store entry that holds the sealing key.
inline constexpr std::string_view kSecretName = "identity-key";

// True for the sealed form that seal() produces.
bool is_sealed(const ipc::Json& stored);

// The value to store in place of `value`; null stays null. Throws
// ipc::CommandError when no secret store can keep the key.
ipc::Json seal(desktop::SecretStore* store, const ipc::Json& value);

// The readable value of a stored one: sealed values are opened, anything
// else is returned unchanged. Nothing when a sealed value cannot be opened
// (no key, another key, or damaged).
std::optional<ipc::Json> open(desktop::SecretStore* store, const ipc::Json& stored);

}  // namespace ql::app::identity
