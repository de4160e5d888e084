#include "media/meme_files.hpp"

#include "ipc/call.hpp"
#include "media/paths.hpp"

namespace ql::media {

db::Meme require_meme(app::AppState& state, std::string_view id) {
  std::optional<db::Meme> meme;
  {
    auto conn = state.conn();
    meme = db::get_meme(conn.db(), state.media_dir, id);
  }
  if (!meme) throw ipc::CommandError("No such meme");
  return std::move(*meme);
}

std::filesystem::path media_path_of(const app::AppState& state, const db::Meme& meme) {
  return checked_media_path(state.media_dir, meme.sha256, meme.ext);
}

}  // namespace ql::media
