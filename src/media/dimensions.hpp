// Width and height read from a picture's header, without decoding it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "media/byte_source.hpp"

namespace ql::media {

struct Size {
  std::int64_t width = 0, height = 0;
};

// The size stated in the header of a PNG, GIF, JPEG, WebP, BMP, PSD, ICO or
// TIFF, or in the boxes of an AVIF (its primary item's, turned and cropped
// as they say); nothing for other types (videos included) and unreadable
// headers.
std::optional<Size> probe_dimensions(ByteSource& source, std::string_view mime);

}  // namespace ql::media
