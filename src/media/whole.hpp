// Whether a picture's file reaches its end. The web engine paints a PNG,
// JPEG or WebP cut short by even one byte as nothing at all, and a GIF only
// once one of its images is whole, so such a file is no meme however well
// its header reads.
#pragma once

#include <string_view>

#include "media/byte_source.hpp"

namespace ql::media {

// False for a PNG without its whole IEND chunk, a JPEG without its end
// marker after the first scan, a WebP shorter than its RIFF header says or
// whose chunks overrun it, and a GIF without one complete image. True for
// every other type. Reads chunk and segment headers and the file's tail,
// never the picture data, except that a GIF's first image is walked.
bool picture_is_whole(ByteSource& source, std::string_view mime);

}  // namespace ql::media
