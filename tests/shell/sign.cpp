#include "sign.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "shell/core/minisign.hpp"
#include "util/base64.hpp"

namespace ql::test {

namespace {

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ed25519_sign(EVP_PKEY* key, std::string_view msg) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char sig[64];
  size_t len = sizeof sig;
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(msg.data()),
                     msg.size()) != 1)
    throw std::runtime_error("signing failed");
  return std::string(reinterpret_cast<char*>(sig), len);
}

}  // namespace

std::string minisign_sign(const std::string& pem_path, const std::string& pub_path,
                          std::string_view data, std::string_view trusted_comment, bool prehash) {
  std::FILE* f = std::fopen(pem_path.c_str(), "r");
  if (!f) throw std::runtime_error("cannot open " + pem_path);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_PrivateKey(f, nullptr, nullptr, nullptr), EVP_PKEY_free);
  std::fclose(f);
  if (!key) throw std::runtime_error("not a private key: " + pem_path);
  auto pub = shell::parse_minisign_key(read(pub_path));
  if (!pub) throw std::runtime_error("not a public key: " + pub_path);

  std::string msg(data);
  if (prehash) {
    unsigned char h[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), h, &n, EVP_blake2b512(), nullptr);
    msg.assign(reinterpret_cast<char*>(h), n);
  }
  const std::string sig = ed25519_sign(key.get(), msg);
  std::string line = prehash ? "ED" : "Ed";
  line.append(reinterpret_cast<const char*>(pub->key_id.data()), 8);
  line += sig;
  const std::string global = ed25519_sign(key.get(), sig + std::string(trusted_comment));
  return "untrusted comment: signature from the test key\n" + util::base64_encode(line) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" + util::base64_encode(global) +
         "\n";
}

}  // namespace ql::test
