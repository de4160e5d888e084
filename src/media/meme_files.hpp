// The one lookup every command that works on a meme's file starts with.
#pragma once

#include <filesystem>
#include <string_view>

#include "db/library.hpp"
#include "db/memes.hpp"

namespace ql::media {

// The meme, read under the conn lock (released before returning); throws
// ipc::CommandError "No such meme", or the database's error.
db::Meme require_meme(db::Library& library, std::string_view id);

// The meme's media file, rebuilt from its hash and ext (which may have come
// from a peer) and checked to lie inside the media folder.
std::filesystem::path media_path_of(const db::Library& library, const db::Meme& meme);

}  // namespace ql::media
