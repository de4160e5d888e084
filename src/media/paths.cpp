#include "media/paths.hpp"

#include "db/memes.hpp"
#include "ipc/call.hpp"
#include "media/sha256.hpp"

namespace ql::media {

namespace fs = std::filesystem;

bool is_plain_ext(std::string_view ext) {
  if (ext.empty()) return false;
  for (char c : ext) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

bool is_blob_name(std::string_view sha256, std::string_view ext) {
  return is_sha256_hex(sha256) && is_plain_ext(ext);
}

bool is_inside(const fs::path& dir, const fs::path& path) {
  const fs::path rel = path.lexically_normal().lexically_relative(dir.lexically_normal());
  if (rel.empty() || rel == ".") return false;
  const auto first = *rel.begin();
  return first != ".." && !rel.is_absolute();
}

fs::path checked_media_path(const fs::path& media_dir, std::string_view sha256,
                            std::string_view ext) {
  if (!is_sha256_hex(sha256) || !is_plain_ext(ext)) {
    throw ipc::CommandError("Invalid media file name");
  }
  fs::path path = db::media_file_path(media_dir, sha256, ext);
  if (!is_inside(media_dir, path)) throw ipc::CommandError("Invalid media file name");
  return path;
}

}  // namespace ql::media
