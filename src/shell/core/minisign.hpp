// minisign signatures (Ed25519): the updater installs a package only when
// its signature verifies against the public key the program was built with.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ql::shell {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

// The key as the one Base64 line of a minisign public key file, or the
// whole file ("untrusted comment: …" line first), or that file as Base64.
std::optional<MinisignKey> parse_minisign_key(std::string_view text);

// Checks `data` against a signature given as the text of a .minisig file or
// that text as Base64. Returns nothing when it verifies, else the reason.
std::optional<std::string> minisign_verify(const MinisignKey& key, std::string_view signature,
                                           std::string_view data);

}  // namespace ql::shell
