// Where media files may be, and which names from outside may form them.
#pragma once

#include <filesystem>
#include <string_view>

namespace ql::media {

// A sha256 and ext that arrived from a peer may name a media file only when
// the sha256 is 64 lower-case hex digits and the ext is plain. Any plain ext
// is taken, also one our own detection never gives ("jpeg"): another
// member's program may name its files differently, and refusing the name
// would keep that meme, and the binder's changes after it, from arriving.
bool is_blob_name(std::string_view sha256, std::string_view ext);

// True when `path`, taken lexically, lies strictly inside `dir`.
bool is_inside(const std::filesystem::path& dir, const std::filesystem::path& path);

// util::media_file_path after checking that the hash and ext are plain and the
// result stays inside the media folder; throws ipc::CommandError otherwise.
std::filesystem::path checked_media_path(const std::filesystem::path& media_dir,
                                         std::string_view sha256, std::string_view ext);

}  // namespace ql::media
