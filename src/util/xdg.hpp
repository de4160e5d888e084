// The XDG base folders, each from its variable when that holds an absolute
// path (a relative one is ignored, as desktops do), else the usual folder
// under $HOME, or under /tmp when there is no $HOME.
#pragma once

#include <filesystem>
#include <optional>

namespace ql::util {

std::filesystem::path xdg_data_home();    // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path xdg_config_home();  // $XDG_CONFIG_HOME or ~/.config
// $XDG_RUNTIME_DIR; it has no default, so nothing when unset or relative.
std::optional<std::filesystem::path> xdg_runtime_dir();

}  // namespace ql::util
