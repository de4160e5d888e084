/*
 * Checks minisign signatures with OpenSSL's Ed25519. parse_minisign_key turns key text into an id
 * and a public key; minisign_verify then tests a signature text against that key and the data, in
 * two steps: the data's signature first, then the one covering the trusted comment. Its result
 * reads backwards from a usual optional: empty means verified, and a string is the reason for
 * refusal.
 */
#include "shell/core/minisign.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "util/base64.hpp"
#include "util/text.hpp"

namespace ql::shell {

namespace {

// The views point into the caller's text, which must outlive them. A final newline adds no empty
// last line, while empty lines in between are kept, so indexes match the file's lines.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// A signature or key file may come wrapped in one more Base64 layer.
std::string unwrap(std::string_view text) {
  text = util::trim(text, " \t\r\n");
  if (text.substr(0, 18) == "untrusted comment:") return std::string(text);
  // Decoded text counts only if it begins like a minisign file. A bare key line is Base64 too, but
  // fails that test and is returned as it is.
  if (auto inner = util::base64_decode(text, util::Base64Text::trimmed);
      inner && inner->substr(0, 18) == "untrusted comment:")
    return *inner;
  return std::string(text);
}

// Reads exactly 32 bytes at pk and 64 at sig, so callers check the decoded sizes beforehand.
bool ed25519_verify(const unsigned char* pk, std::string_view msg, const unsigned char* sig) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pk, 32), EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return false;
  // Only 1 means a match; 0 and negative values are a mismatch or an error, and both count as
  // failure.
  return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const unsigned char*>(msg.data()),
                          msg.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr) != 1)
    return std::nullopt;
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

std::optional<MinisignKey> parse_minisign_key(std::string_view text) {
  const std::string file = unwrap(text);
  std::string_view line = file;
  if (line.substr(0, 18) == "untrusted comment:") {
    auto ls = lines(file);
    if (ls.size() < 2) return std::nullopt;
    line = ls[1];
  }
  auto raw = util::base64_decode(line, util::Base64Text::trimmed);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of public key, which gives the offsets 2 and
  // 10 below.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return std::nullopt;
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

std::optional<std::string> minisign_verify(const MinisignKey& key, std::string_view signature,
                                           std::string_view data) {
  // Must stay alive to the end of the function, since ls holds views into it.
  const std::string file = unwrap(signature);
  auto ls = lines(file);
  if (ls.size() < 4 || ls[0].substr(0, 18) != "untrusted comment:" ||
      ls[2].substr(0, 17) != "trusted comment: ") {
    return "the signature is not in minisign format";
  }
  auto sig = util::base64_decode(ls[1], util::Base64Text::trimmed);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!sig || sig->size() != 74) return "the signature is not in minisign format";
  const std::string_view alg = std::string_view(*sig).substr(0, 2);
  if (alg != "Ed" && alg != "ED") return "the signature uses an unknown algorithm";
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
    return "the signature was made with another key";
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  std::optional<std::string> hashed;
  // "ED" signs the 64-byte BLAKE2b hash of the data, "Ed" the data itself, so the choice decides
  // which bytes are verified below.
  if (alg == "ED") {
    hashed = blake2b512(data);
    if (!hashed) return "cannot hash the package";
  }
  if (!ed25519_verify(key.public_key.data(), hashed ? std::string_view(*hashed) : data, sig_bytes))
    return "the signature does not match the package";

  // The trusted comment is signed together with the signature itself.
  auto global = util::base64_decode(ls[3], util::Base64Text::trimmed);
  if (!global || global->size() != 64) return "the signature is not in minisign format";
  // The signed bytes are the 64 of the first signature followed by the comment without its
  // 17-character prefix. This ties the comment to this signature, so one taken from another
  // signature file fails.
  std::string signed_part(sig->data() + 10, 64);
  signed_part += ls[2].substr(17);
  if (!ed25519_verify(key.public_key.data(), signed_part,
                      reinterpret_cast<const unsigned char*>(global->data())))
    return "the trusted comment does not match its signature";
  return std::nullopt;
}

}  // namespace ql::shell
