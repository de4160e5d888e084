// Files offered to other applications are always copies in the temp folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "app/app_state.hpp"
#include "db/memes.hpp"

namespace ql::media {

std::filesystem::path write_render_output(const std::filesystem::path& temp_dir,
                                          std::string_view bytes, std::string_view name);
std::filesystem::path export_meme_copy(const std::filesystem::path& temp_dir, const db::Meme& meme);
void remove_media_files(app::AppState& state, std::string_view sha256, std::string_view ext);

}  // namespace ql::media
