/*
 * Seals a JSON value for storage and opens it again, with a key kept in the desktop's secret
 * store. seal turns the value into text, encrypts it with AES-256-GCM and writes prefix plus
 * base64; open undoes these steps in reverse. Sealing creates the key when there is none, while
 * opening never does and answers nullopt instead.
 */
#include "app/identity.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <string>

#include "util/base64.hpp"
#include "util/json.hpp"

namespace ql::app::identity {

namespace {

// Marks a sealed string and is what is_sealed looks for. A change here would make open return
// older sealed strings as if they were plain values.
constexpr std::string_view kPrefix = "ql-sealed:v1:";
// Authenticated along with the data but not stored with it. Both directions must pass the same
// bytes, or the tag check fails.
constexpr std::string_view kAad = "com.quiplocker.app identity";
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

constexpr std::string_view kNoKeyring =
    "The system keyring is not available, so the sync identity can't be stored safely.";

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// An entry that isn't base64 of exactly 32 bytes counts as no key, because EVP reads 32 bytes from
// the pointer whatever the string's length.
std::optional<std::string> load_key(desktop::SecretStore* store) {
  if (store == nullptr) return std::nullopt;
  auto text = store->load(kSecretName);
  if (!text) return std::nullopt;
  auto key = util::base64_decode(*text);
  if (!key || key->size() != kKeyBytes) return std::nullopt;
  return key;
}

std::string load_or_create_key(desktop::SecretStore* store) {
  if (store == nullptr) throw ipc::CommandError(std::string(kNoKeyring));
  if (auto key = load_key(store)) return *key;
  std::string key(kKeyBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyBytes) != 1) {
    throw ipc::CommandError("The system's random source failed.");
  }
  // The key is returned only after it has been stored; otherwise a value could be sealed with a
  // key that is then lost.
  if (!store->save(kSecretName, util::base64_encode(key))) {
    throw ipc::CommandError(std::string(kNoKeyring));
  }
  return key;
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes(std::string& s) {
  return reinterpret_cast<unsigned char*>(s.data());
}

std::string encrypt(const std::string& key, std::string_view plain) {
  // GCM must not use a nonce twice with one key, and the key is reused, so each call draws a fresh
  // nonce and stores it in front of the result.
  std::string nonce(kNonceBytes, '\0');
  if (RAND_bytes(bytes(nonce), kNonceBytes) != 1) {
    throw ipc::CommandError("The system's random source failed.");
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::string cipher(plain.size(), '\0');
  std::string tag(kTagBytes, '\0');
  int len = 0;
  // The order matters: the cipher is chosen first, then its nonce length, then key and nonce, and
  // the extra data goes in before the text. A null output pointer marks that extra data.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(kAad), static_cast<int>(kAad.size()));
  ok = ok && EVP_EncryptUpdate(ctx.get(), bytes(cipher), &len, bytes(plain),
                               static_cast<int>(plain.size()));
  int tail = 0;
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), bytes(cipher) + len, &tail) &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data());
  if (!ok) throw ipc::CommandError("Couldn't seal the sync identity.");
  // 12 bytes of nonce, the cipher text as long as the plain text, then 16 bytes of tag: 10 bytes
  // of text become 38.
  return nonce + cipher + tag;
}

std::optional<std::string> decrypt(const std::string& key, std::string_view sealed) {
  // Anything under 28 bytes can't hold nonce and tag, and the length computed below would wrap
  // around.
  if (sealed.size() < kNonceBytes + kTagBytes) return std::nullopt;
  const std::string_view nonce = sealed.substr(0, kNonceBytes);
  const std::string_view cipher =
      sealed.substr(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
  std::string tag(sealed.substr(sealed.size() - kTagBytes));
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::string plain(cipher.size(), '\0');
  int len = 0;
  int tail = 0;
  // The tag is set before the final step, since that step compares it. Until it succeeds, plain is
  // unverified, so a wrong key or a changed byte gives nullopt and no partial text.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(kAad), static_cast<int>(kAad.size())) &&
      EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(cipher),
                        static_cast<int>(cipher.size())) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) &&
      EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &tail) > 0;
  if (!ok) return std::nullopt;
  return plain;
}

}  // namespace

bool is_sealed(const ipc::Json& stored) {
  return stored.is_string() && stored.get_ref<const std::string&>().starts_with(kPrefix);
}

ipc::Json seal(desktop::SecretStore* store, const ipc::Json& value) {
  // null passes through unsealed, so storing "no identity" needs no keyring.
  if (value.is_null()) return value;
  const std::string key = load_or_create_key(store);
  const std::string plain = util::json_text(value);
  return ipc::Json(std::string(kPrefix) + util::base64_encode(encrypt(key, plain)));
}

std::optional<ipc::Json> open(desktop::SecretStore* store, const ipc::Json& stored) {
  // Values without the prefix come back as they are, even without a store; nullopt is left for
  // sealed ones that can't be opened.
  if (!is_sealed(stored)) return stored;
  const auto key = load_key(store);
  if (!key) return std::nullopt;
  const std::string_view text = stored.get_ref<const std::string&>();
  const auto sealed = util::base64_decode(text.substr(kPrefix.size()));
  if (!sealed) return std::nullopt;
  const auto plain = decrypt(*key, *sealed);
  if (!plain) return std::nullopt;
  ipc::Json value = util::parse_json_or_discarded(*plain);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace ql::app::identity
