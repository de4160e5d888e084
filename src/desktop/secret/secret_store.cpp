#include "desktop/secret/secret_store.hpp"

#include <libsecret/secret.h>

#include <string>

namespace ql::desktop {

namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "com.quiplocker.app.Secret",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &kSchema;
}

}  // namespace

std::optional<std::string> LibsecretStore::load(std::string_view name) {
  const std::string key(name);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "name", key.c_str(),
                                              static_cast<char*>(nullptr));
  if (error != nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  if (secret == nullptr) return std::nullopt;
  std::string out(secret);
  secret_password_free(secret);
  return out;
}

bool LibsecretStore::save(std::string_view name, std::string_view secret) {
  const std::string key(name);
  const std::string value(secret);
  const std::string label = "Quiplocker " + key;
  GError* error = nullptr;
  const gboolean ok =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                 nullptr, &error, "name", key.c_str(), static_cast<char*>(nullptr));
  if (error != nullptr) {
    g_error_free(error);
    return false;
  }
  return ok != FALSE;
}

}  // namespace ql::desktop
