// Files that the shell holds for the page (a drop from another program) are
// saved from their paths, so their bytes never pass through the page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace ql::app {

// Saves the file open at `fd` (read from its start) as ingest_paths saves a
// path, titled from `name` (the name it was dropped with), into
// `binder_id`. `copied` hears how many bytes have been copied so far and
// may throw to stop the copy; nothing is kept then. Emits
// "library-changed"; answers the saved Meme's JSON text, or throws with the
// user-facing error. Runs where it is called: callers put it on
// App::copies(), never on the pool.
std::string ingest_held_file(App& app, int fd, std::string_view name,
                             std::optional<std::string> binder_id,
                             const std::function<void(std::uint64_t)>& copied);

}  // namespace ql::app
