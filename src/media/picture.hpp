// Still pictures as pixels: PNG, JPEG, WebP and BMP (or a bare
// device-independent bitmap) decoded to RGBA, and RGBA written as PNG,
// DIB or BMP, for the clipboard's picture formats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ql::media {

// 8-bit RGBA pixels, rows top to bottom.
struct Rgba {
  std::uint32_t width = 0, height = 0;
  std::string pixels;  // width * height * 4 bytes
};

// PNG, JPEG, WebP or BMP bytes to pixels; nothing when none of them decodes.
std::optional<Rgba> decode_picture(std::string_view bytes);
std::optional<Rgba> decode_png(std::string_view bytes);
// A BMP file, or a bare device-independent bitmap (its header first).
std::optional<Rgba> decode_bmp(std::string_view bytes);
// An 8-bit RGBA PNG; throws std::runtime_error when encoding fails.
std::string encode_png(const Rgba& image);
// A 40-byte BITMAPINFOHEADER and bottom-up 32-bit rows, each pixel blue,
// green, red, 255, composited over white.
std::string dib_from_rgba(const Rgba& image);
// The same behind a 14-byte file header: the "image/bmp" target.
std::string bmp_from_rgba(const Rgba& image);

}  // namespace ql::media
