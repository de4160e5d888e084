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
// The bound for WebP pictures that are lossless or carry an alpha plane:
// their decoder holds the whole picture (four bytes a pixel for lossless),
// where PNG and plain lossy WebP are read a few rows at a time. 8 MiB, a
// sticker of 1448 x 1448.
inline constexpr std::uint64_t kMaxWholeDecodeCornerPixels = std::uint64_t{1} << 21;

std::optional<MediaInfo> classify_source(ByteSource& source);

// The alpha values of the four corners (top-left, top-right, bottom-left,
// bottom-right) of a still PNG or WebP; nothing when it cannot be decoded,
// is smaller than 2 × 2 or larger than its bound above. Exposed for tests.
struct Corners {
  std::uint8_t alpha[4];
};
std::optional<Corners> png_corners(ByteSource& source);
std::optional<Corners> webp_corners(ByteSource& source);

}  // namespace ql::media
