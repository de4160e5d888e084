// How media files are named and where they lie under the media folder. The
// library store names each row's file and the media layer writes, checks
// and sweeps them; the one rule lives here, below both, since the store may
// not use the media layer.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace ql::util {

// 200 MiB: the largest media file taken in from outside, whether dropped,
// collected from a link or imported as a sticker.
inline constexpr std::size_t kMaxMediaBytes = 209715200;

// True for exactly 64 lower-case hexadecimal digits.
bool is_sha256_hex(std::string_view text);

// One or more ASCII letters or digits.
bool is_plain_ext(std::string_view ext);

// Appends "<first two hex digits>/<sha256>.<ext>", the file's place under
// the media folder.
void append_media_file_name(std::string& out, std::string_view sha256, std::string_view ext);

// media/<first two hex digits>/<sha256>.<ext>
std::filesystem::path media_file_path(const std::filesystem::path& media_dir,
                                      std::string_view sha256, std::string_view ext);

}  // namespace ql::util
