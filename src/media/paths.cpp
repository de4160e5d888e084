/*
 * Decides by text alone, without touching the disk, whether a name and the path built from it
 * belong to the media folder.
 */
#include "media/paths.hpp"

#include "ipc/call.hpp"
#include "util/media_names.hpp"

namespace ql::media {

namespace fs = std::filesystem;

bool is_blob_name(std::string_view sha256, std::string_view ext) {
  return util::is_sha256_hex(sha256) && util::is_plain_ext(ext);
}

bool is_inside(const fs::path& dir, const fs::path& path) {
  // Inside "/m", "/m/a/b" gives "a/b" and passes, "/m/../x" gives "../x" and fails, and the folder
  // itself gives ".".
  const fs::path rel = path.lexically_normal().lexically_relative(dir.lexically_normal());
  if (rel.empty() || rel == ".") return false;
  const auto first = *rel.begin();
  return first != ".." && !rel.is_absolute();
}

fs::path checked_media_path(const fs::path& media_dir, std::string_view sha256,
                            std::string_view ext) {
  if (!util::is_sha256_hex(sha256) || !util::is_plain_ext(ext)) {
    throw ipc::CommandError("Invalid media file name");
  }
  fs::path path = util::media_file_path(media_dir, sha256, ext);
  if (!is_inside(media_dir, path)) throw ipc::CommandError("Invalid media file name");
  return path;
}

}  // namespace ql::media
