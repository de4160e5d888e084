// A desktop that records what was asked of it, for tests and the headless runner.
#pragma once

#include <map>
#include <mutex>
#include <set>

#include "desktop/desktop.hpp"

namespace ql::desktop {

class FakeSecretStore : public SecretStore {
 public:
  std::optional<std::string> load(std::string_view name) override;
  bool save(std::string_view name, std::string_view secret) override;
  bool reachable = true;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> secrets_;
};

class FakeFileReveal : public FileReveal {
 public:
  void reveal(const std::filesystem::path& file) override;
  std::vector<std::filesystem::path> revealed;
};

class FakeNotifier : public Notifier {
 public:
  void notify(std::string_view title, std::string_view body) override;
  struct Note {
    std::string title, body;
  };
  std::vector<Note> notes;
};

class FakeWindows : public Windows {
 public:
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  bool is_visible(std::string_view label) override;
  std::vector<std::string> calls;  // "show main", "hide picker", ...

 private:
  std::set<std::string, std::less<>> visible_;
};

// Owns one of each fake and hands them out as a Desktop.
struct FakeDesktop {
  FakeSecretStore secrets;
  FakeFileReveal reveal;
  FakeNotifier notifier;
  FakeWindows windows;

  Desktop desktop() { return Desktop{&secrets, &reveal, &notifier, &windows}; }
};

}  // namespace ql::desktop
