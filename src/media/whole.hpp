// Whether a picture's file holds anything the web engine paints. The engine
// paints every row it can decode, so a file cut short still shows its top
// rows, and is a meme; only one that paints nothing is refused.
#pragma once

#include <string_view>

#include "media/byte_source.hpp"

namespace ql::media {

// False for a picture that paints nothing: a PNG whose image data does not
// reach the end of its first row, a JPEG whose first scan has no data or
// does not reach the end of its first row of blocks (its third, in a
// progressive one, whose first scan the decoder smooths over the two
// below), a GIF whose first image's data never starts, and a WebP shorter
// than its RIFF header says (the engine paints no part of one). A row is
// the least the engine paints, so a cut inside the first one shows
// nothing. True for every other type. A file that reaches its end marker
// is judged by its structure alone; only one cut short has its first row
// decoded.
bool picture_is_whole(ByteSource& source, std::string_view mime);

}  // namespace ql::media
