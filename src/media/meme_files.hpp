// The one lookup every command that works on a meme's file starts with.
#pragma once

#include <string_view>

#include "app/app_state.hpp"
#include "db/memes.hpp"

namespace ql::media {

// The meme, read under the conn lock (released before returning); throws
// ipc::CommandError "No such meme", or the database's error.
db::Meme require_meme(app::AppState& state, std::string_view id);

}  // namespace ql::media
