// Start at login: an XDG autostart entry that starts the program with
// "--background".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ql::shell {

// $XDG_CONFIG_HOME/autostart/com.quiplocker.app.desktop (~/.config when unset).
std::filesystem::path autostart_entry_path();

// The entry's text for `program` started with `arg`.
std::string autostart_entry(const std::filesystem::path& program, std::string_view arg);

// Each throws std::runtime_error with the system's message on failure.
void autostart_enable(const std::filesystem::path& entry, const std::filesystem::path& program,
                      std::string_view arg);
void autostart_disable(const std::filesystem::path& entry);
bool autostart_is_enabled(const std::filesystem::path& entry);

}  // namespace ql::shell
