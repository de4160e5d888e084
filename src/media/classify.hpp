// The kind rules on top of type detection, for bytes in memory or in a file.
#pragma once

#include <cstdint>
#include <optional>

#include "media/byte_source.hpp"
#include "media/ingest.hpp"

namespace ql::media {

// Still PNG and WebP pictures larger than this are "image" without their
// corners being looked at: decoding them is not worth the time, and a
// sticker is never that large.
inline constexpr std::uint64_t kMaxCornerPixels = std::uint64_t{1} << 26;

std::optional<MediaInfo> classify_source(ByteSource& source);

// The alpha values of the four corners (top-left, top-right, bottom-left,
// bottom-right) of a still PNG or WebP; nothing when it cannot be decoded,
// is smaller than 2 × 2 or larger than kMaxCornerPixels. Exposed for tests.
struct Corners {
  std::uint8_t alpha[4];
};
std::optional<Corners> png_corners(ByteSource& source);
std::optional<Corners> webp_corners(ByteSource& source);

}  // namespace ql::media
