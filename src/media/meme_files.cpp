#include "media/meme_files.hpp"

#include "ipc/call.hpp"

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

}  // namespace ql::media
