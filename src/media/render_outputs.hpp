// Files offered to other applications are always copies in the temp folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "db/library.hpp"
#include "db/memes.hpp"

namespace ql::media {

std::filesystem::path write_render_output(const std::filesystem::path& temp_dir,
                                          std::string_view bytes, std::string_view name);
std::filesystem::path export_meme_copy(const std::filesystem::path& temp_dir, const db::Meme& meme);
void remove_media_files(db::Library& library, std::string_view sha256, std::string_view ext);

// The file-name stem a meme's slug gives: the slug itself when it is what
// slugify makes, else slugify of it.
std::string slug_file_stem(std::string_view slug);

}  // namespace ql::media
