// The temp folder is private to the user: created with mode 0700 on first
// write, refused when it is a link or belongs to someone else, and every
// folder and file inside it is opened without following links.
#pragma once

#include <filesystem>
#include <string>

#include "util/file.hpp"

namespace ql::media {

// Opens `dir`, creating it (mode 0700) when missing; its parents are
// created as ordinary folders. Throws std::runtime_error when the folder is
// a link, not a folder, or not owned by this user; a folder of ours with
// wider permissions is narrowed to 0700.
util::UniqueFd open_private_dir(const std::filesystem::path& dir);

// Opens the sub-folder `name` (one path component) of `dir_fd`, creating
// it with mode 0700 when missing; a link there is refused.
util::UniqueFd open_subdir_at(int dir_fd, const std::string& name);

}  // namespace ql::media
