// Minisign signing with the test key, for tests only.
#pragma once

#include <string>
#include <string_view>

namespace ql::test {

// The .minisig text of `data` signed by the PEM Ed25519 key `pem_path` with
// the key id of the public key file `pub_path`; `prehash` picks "ED"
// (BLAKE2b-512 of the data) over the legacy "Ed".
std::string minisign_sign(const std::string& pem_path, const std::string& pub_path,
                          std::string_view data, std::string_view trusted_comment,
                          bool prehash = true);

}  // namespace ql::test
