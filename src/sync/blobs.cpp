/*
 * Looks up media files by content hash and extension, and stores downloaded bytes once their hash
 * matches. Neither function keeps state: presence is asked of the disk on each call.
 */
#include "sync/blobs.hpp"

#include <sys/stat.h>

#include <system_error>

#include "db/memes.hpp"
#include "ipc/call.hpp"
#include "media/ingest.hpp"
#include "media/paths.hpp"
#include "util/file.hpp"
#include "util/media_names.hpp"

namespace ql::sync {

namespace fs = std::filesystem;

std::vector<std::string> missing_shas(
    const fs::path& media_dir, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> out;
  for (const auto& [sha, ext] : pairs) {
    bool present = false;
    // The name is checked before a path is built from it, so an unusable pair never reaches stat.
    if (media::is_blob_name(sha, ext)) {
      struct stat st {};
      present = ::stat(util::media_file_path(media_dir, sha, ext).c_str(), &st) == 0;
    }
    // An absent hash listed twice is returned twice.
    if (!present) out.push_back(sha);
  }
  return out;
}

void store_blob(const fs::path& media_dir, std::string_view bytes,
                const std::optional<std::string>& sha, const std::optional<std::string>& ext) {
  if (!sha) throw ipc::CommandError("missing sha");
  if (!ext || !util::is_plain_ext(*ext)) {
    throw ipc::CommandError("missing ext");
  }
  const std::string hex = media::sha256_hex(bytes);
  if (hex != *sha) throw ipc::CommandError("The downloaded file didn't match its checksum.");
  // Built from the computed hash, after it equalled the given one.
  const fs::path path = media::checked_media_path(media_dir, hex, *ext);
  std::error_code ec;
  // replace_file needs the folder to exist; one already there is no error.
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw std::system_error(ec);
  // Under a unique name first: a write that breaks off must not leave a
  // file that counts as present.
  util::replace_file(path, bytes, {.durable = false});
}

}  // namespace ql::sync
