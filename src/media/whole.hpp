// Whether a picture's file holds anything the web engine paints. The engine
// paints every row it can decode, so a file cut short still shows its top
// rows, and is a meme; only one that paints nothing is refused.
#pragma once

#include <string_view>

#include "media/byte_source.hpp"

namespace ql::media {

// False for a picture that paints nothing: a PNG or JPEG of which the
// engine's decoder gives no row (libpng's progressive reader; libjpeg fed
// as bytes arrive, a picture of several scans shown from its last whole
// one), a GIF whose first image's data never starts, and a WebP shorter
// than its RIFF header says (the engine paints no part of one). True for
// every other type. A file that reaches its end marker is judged by its
// structure alone (whether it has image data), and so is a JPEG of several
// scans cut short (whether its first scan is whole); only a PNG or a JPEG
// of one scan cut short is decoded, as far as its first row needs.
bool picture_is_whole(ByteSource& source, std::string_view mime);

}  // namespace ql::media
