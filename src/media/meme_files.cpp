/*
 * Looks a meme up by id, turning a missing row into a user-facing error, and derives its file path
 * from the row's hash and ext instead of using meme.path.
 */
#include "media/meme_files.hpp"

#include "ipc/call.hpp"
#include "media/paths.hpp"

namespace ql::media {

db::Meme require_meme(db::Library& library, std::string_view id) {
  std::optional<db::Meme> meme;
  {
    auto conn = library.conn();
    meme = db::get_meme(conn.db(), library.media_dir, id);
  }
  if (!meme) throw ipc::CommandError("No such meme");
  return std::move(*meme);
}

std::filesystem::path media_path_of(const db::Library& library, const db::Meme& meme) {
  return checked_media_path(library.media_dir, meme.sha256, meme.ext);
}

}  // namespace ql::media
