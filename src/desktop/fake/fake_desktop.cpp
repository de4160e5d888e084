#include "desktop/fake/fake_desktop.hpp"

namespace ql::desktop {

std::optional<std::string> FakeSecretStore::load(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (!reachable) return std::nullopt;
  auto it = secrets_.find(name);
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

bool FakeSecretStore::save(std::string_view name, std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (!reachable) return false;
  secrets_.insert_or_assign(std::string(name), std::string(secret));
  return true;
}

void FakeFileReveal::reveal(const std::filesystem::path& file) { revealed.push_back(file); }

void FakeNotifier::notify(std::string_view title, std::string_view body) {
  notes.push_back({std::string(title), std::string(body)});
}

void FakeWindows::show(std::string_view label) {
  calls.push_back("show " + std::string(label));
  visible_.insert(std::string(label));
}

void FakeWindows::hide(std::string_view label) {
  calls.push_back("hide " + std::string(label));
  if (auto it = visible_.find(label); it != visible_.end()) visible_.erase(it);
}

bool FakeWindows::is_visible(std::string_view label) { return visible_.contains(label); }

}  // namespace ql::desktop
