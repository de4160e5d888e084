// Type detection by magic numbers: the accepted image and video types, tried
// in a fixed order of precedence so that a file carrying two signatures (a
// Canon raw file is also a TIFF, an OpenRaster file is also a ZIP) gets the
// earlier type.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace ql::media {

struct MediaType {
  std::string_view mime, ext;
};

// How many leading bytes detection looks at.
inline constexpr std::size_t kDetectBytes = 8192;

// The type of the bytes (a prefix of at least kDetectBytes, or all of them),
// or nothing for bytes that are not an accepted image or video.
std::optional<MediaType> detect_type(std::string_view head);

// Every accepted type, in the order detection tries them.
std::span<const MediaType> accepted_types();

// True when `ext` is the extension of an accepted type ("jpg", "png", ...).
bool is_known_ext(std::string_view ext);

}  // namespace ql::media
