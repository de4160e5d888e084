#include "media/render_outputs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "db/titles.hpp"
#include "ipc/call.hpp"
#include "media/fileio.hpp"
#include "media/ingest.hpp"
#include "media/paths.hpp"
#include "media/sha256.hpp"
#include "media/temp_dir.hpp"
#include "util/file.hpp"
#include "util/media_names.hpp"

namespace ql::media {

namespace fs = std::filesystem;

namespace {

// Writes `fill` into a fresh private name in `dir_fd` and renames it to
// `name`, so a reader never sees a half-written file under that name.
template <class Fill>
void place_at(int dir_fd, const std::string& name, Fill fill) {
  util::PartFile part(
      dir_fd, [&name] { return "." + name + "." + util::random_hex(8) + ".part"; }, 0600);
  fill(part.fd());
  part.finish(name);
}

}  // namespace

std::string slug_file_stem(std::string_view slug) {
  // Slugs from peers are not trusted to be slugs: only what slugify would
  // make becomes a file name. A slug cut after a "-" keeps that "-".
  std::string safe = db::slugify(slug);
  if (safe == slug || (!safe.empty() && safe + "-" == slug)) return std::string(slug);
  return safe;
}

fs::path write_render_output(const fs::path& temp_dir, std::string_view bytes,
                             std::string_view name) {
  const auto info = classify_media(bytes);
  if (!info) throw ipc::CommandError("Unrecognised render output");
  const std::string sub = sha256_hex(bytes).substr(0, 12);
  util::UniqueFd root = open_private_dir(temp_dir);
  util::UniqueFd dir = open_subdir_at(root.get(), sub);
  std::string stem = db::slugify(name);
  if (stem.empty()) stem = "meme";
  const std::string file = stem + "." + info->ext;
  place_at(dir.get(), file, [&](int fd) { util::write_all(fd, bytes); });
  return temp_dir / sub / file;
}

fs::path export_meme_copy(const fs::path& temp_dir, const db::Meme& meme) {
  std::string stem = meme.slug.empty() ? std::string() : slug_file_stem(meme.slug);
  if (stem.empty() && !meme.title.empty()) stem = db::slugify(meme.title);
  if (stem.empty()) stem = "meme";
  if (!util::is_sha256_hex(meme.sha256) || !util::is_plain_ext(meme.ext)) {
    throw ipc::CommandError("Invalid media file name");
  }
  const std::string sub = meme.sha256.substr(0, 12);
  util::UniqueFd root = open_private_dir(temp_dir);
  util::UniqueFd dir = open_subdir_at(root.get(), sub);
  const std::string file = stem + "." + meme.ext;
  const fs::path target = temp_dir / sub / file;
  struct stat st {};
  if (::fstatat(dir.get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return target;
  util::UniqueFd in(::open(meme.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) util::throw_errno();
  place_at(dir.get(), file, [&](int fd) { copy_fd(in.get(), fd); });
  return target;
}

void remove_media_files(db::Library& library, std::string_view sha256, std::string_view ext) {
  // Names from the database may have come from a peer: nothing outside the
  // media and thumbnail folders is ever removed.
  if (!util::is_sha256_hex(sha256)) return;
  if (util::is_plain_ext(ext)) {
    try {
      const fs::path media = checked_media_path(library.media_dir, sha256, ext);
      ::unlink(media.c_str());
    } catch (const std::exception&) {
      // Failures to remove are ignored; the thumbnail goes regardless.
    }
  }
  const fs::path thumb = library.thumbs_dir / (std::string(sha256) + ".webp");
  ::unlink(thumb.c_str());
}

}  // namespace ql::media
