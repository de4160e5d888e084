// Secrets kept by the desktop's Secret Service (GNOME Keyring, KWallet, ...)
// through libsecret, in the user's default collection.
#pragma once

#include <chrono>

#include "desktop/desktop.hpp"

namespace ql::desktop {

class LibsecretStore : public SecretStore {
 public:
  // A keyring that waits on an unlock or create prompt nobody answers would
  // otherwise block its caller for good; past the limit the call fails.
  explicit LibsecretStore(std::chrono::milliseconds limit = std::chrono::seconds(30))
      : limit_(limit) {}

  // Blocking D-Bus calls; callers keep them off the paths that hold locks.
  std::optional<std::string> load(std::string_view name) override;
  bool save(std::string_view name, std::string_view secret) override;

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace ql::desktop
