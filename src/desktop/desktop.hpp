// What the program needs of the desktop, as narrow interfaces. The logic in
// app/ sees only these; x11/ and gtk/ implement them on Linux, fake/ records
// calls for tests. Every method may be called from any thread unless it says
// otherwise; backends move GTK and X11 work to the main loop themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::desktop {

// The per-user secret that protects stored credentials at rest.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored key, or nothing when none exists or the store is unreachable.
  virtual std::optional<std::string> load(std::string_view name) = 0;
  // False when the store is unreachable.
  virtual bool save(std::string_view name, std::string_view secret) = 0;
};

// Shows a file in the file manager, selected when the manager can.
class FileReveal {
 public:
  virtual ~FileReveal() = default;
  // Throws std::runtime_error with the system's message on failure.
  virtual void reveal(const std::filesystem::path& file) = 0;
};

// Desktop notifications: a title and a plain-text body.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(std::string_view title, std::string_view body) = 0;
};

// The program's own windows ("main" and "picker").
class Windows {
 public:
  virtual ~Windows() = default;
  virtual void show(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual bool is_visible(std::string_view label) = 0;
};

// Everything together; a null member means "not available here".
struct Desktop {
  SecretStore* secrets = nullptr;
  FileReveal* reveal = nullptr;
  Notifier* notifier = nullptr;
  Windows* windows = nullptr;
};

}  // namespace ql::desktop
