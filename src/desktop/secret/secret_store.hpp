// Secrets kept by the desktop's Secret Service (GNOME Keyring, KWallet, ...)
// through libsecret, in the user's default collection.
#pragma once

#include "desktop/desktop.hpp"

namespace ql::desktop {

class LibsecretStore : public SecretStore {
 public:
  // Blocking D-Bus calls; callers keep them off the paths that hold locks.
  std::optional<std::string> load(std::string_view name) override;
  bool save(std::string_view name, std::string_view secret) override;
};

}  // namespace ql::desktop
