// Files that the shell holds for the page (a drop from another program) are
// saved from their paths, so their bytes never pass through the page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"

namespace ql::app {

// Saves the file at `path` as ingest_paths saves a path, titled from `name`
// (the name it was dropped with), into `binder_id` with `tags`. `copied`
// hears how many bytes have been copied so far and may throw to stop the copy;
// nothing is kept then. Emits "library-changed"; answers the saved Meme's
// JSON text, or throws with the user-facing error.
std::string ingest_held_file(App& app, const std::filesystem::path& path, std::string_view name,
                             std::optional<std::string> binder_id, std::vector<std::string> tags,
                             const std::function<void(std::uint64_t)>& copied);

}  // namespace ql::app
