/*
 * Reads the environment afresh on each call and builds the paths without creating or checking any
 * folder.
 */
#include "util/xdg.hpp"

#include <cstdlib>

namespace ql::util {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_from(const char* variable) {
  const char* value = std::getenv(variable);
  // An empty value fails the slash test too, so it counts as unset.
  if (value != nullptr && *value == '/') return fs::path(value);
  return std::nullopt;
}

fs::path home() {
  const char* home = std::getenv("HOME");
  // HOME is taken as it stands, with no check that it is absolute.
  return fs::path(home != nullptr ? home : "/tmp");
}

}  // namespace

fs::path xdg_data_home() {
  return absolute_from("XDG_DATA_HOME").value_or(home() / ".local" / "share");
}

fs::path xdg_config_home() {
  return absolute_from("XDG_CONFIG_HOME").value_or(home() / ".config");
}

std::optional<fs::path> xdg_runtime_dir() {
  return absolute_from("XDG_RUNTIME_DIR");
}

}  // namespace ql::util
