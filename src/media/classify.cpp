#include "media/classify.hpp"

#include <png.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "media/detect.hpp"

namespace ql::media {

namespace {

struct PngInput {
  ByteSource* source;
  std::uint64_t offset;
};

void png_read_source(png_structp png, png_bytep out, png_size_t n) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  std::size_t got = 0;
  try {
    got = in->source->read_at(in->offset, out, n);
  } catch (...) {
    got = 0;
  }
  if (got != n) png_error(png, "truncated");
  in->offset += n;
}

void png_quiet(png_structp, png_const_charp) {}
[[noreturn]] void png_fail_quietly(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

struct PngRows {
  std::vector<png_byte> first, last, scratch;
};

// Reads the picture row by row, keeping only the first and last rows, so
// memory stays at a few rows whatever the picture's size. Only plain data
// lives across setjmp here; the buffers belong to the caller.
bool png_edge_rows(png_structp png, png_infop info, PngRows& rows, png_uint_32& width,
                   png_uint_32& height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  if (width < 2 || height < 2 || std::uint64_t{width} * std::uint64_t{height} > kMaxCornerPixels) {
    return false;
  }
  const int color = png_get_color_type(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(color & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_size_t rowbytes = png_get_rowbytes(png, info);
  if (rowbytes < std::size_t{width} * 4) return false;
  rows.first.assign(rowbytes, 0);
  rows.last.assign(rowbytes, 0);
  rows.scratch.assign(rowbytes, 0);
  // With interlacing every pass visits every row index; the target rows
  // gather their pixels across the passes in their own buffers.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_bytep row = y == 0            ? rows.first.data()
                      : y == height - 1 ? rows.last.data()
                                        : rows.scratch.data();
      png_read_row(png, row, nullptr);
    }
  }
  return true;
}

}  // namespace

std::optional<Corners> png_corners(ByteSource& source) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail_quietly, png_quiet);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  PngInput input{&source, 0};
  png_set_read_fn(png, &input, png_read_source);
  // Ancillary chunk CRC errors do not make a picture unreadable.
  png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_WARN_USE);
  PngRows rows;
  png_uint_32 width = 0, height = 0;
  const bool ok = png_edge_rows(png, info, rows, width, height);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return std::nullopt;
  const std::size_t right = (std::size_t{width} - 1) * 4 + 3;
  return Corners{{rows.first[3], rows.first[right], rows.last[3], rows.last[right]}};
}

namespace {

// Decodes one horizontal band of a WebP into a buffer of its own size.
bool webp_band(std::string_view data, int width, int top, int band,
               std::vector<std::uint8_t>& out) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  config.options.use_cropping = 1;
  config.options.crop_left = 0;
  config.options.crop_top = top;
  config.options.crop_width = width;
  config.options.crop_height = band;
  out.assign(std::size_t(width) * band * 4, 0);
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out.data();
  config.output.u.RGBA.stride = width * 4;
  config.output.u.RGBA.size = out.size();
  const VP8StatusCode status =
      WebPDecode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &config);
  WebPFreeDecBuffer(&config.output);
  return status == VP8_STATUS_OK;
}

}  // namespace

std::optional<Corners> webp_corners(ByteSource& source) {
  std::string_view data;
  try {
    data = source.view();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &features) !=
      VP8_STATUS_OK) {
    return std::nullopt;
  }
  const int w = features.width, h = features.height;
  // Only a lossy picture without alpha is decoded a band at a time.
  const bool whole_decode = features.format != 1 || features.has_alpha != 0;
  const std::uint64_t most = whole_decode ? kMaxWholeDecodeCornerPixels : kMaxCornerPixels;
  if (w < 2 || h < 2 || std::uint64_t(w) * std::uint64_t(h) > most) return std::nullopt;
  // Crops start on even rows; the bottom band is one or two rows high.
  const int bottom_top = (h - 1) & ~1;
  std::vector<std::uint8_t> top, bottom;
  if (!webp_band(data, w, 0, 1, top) || !webp_band(data, w, bottom_top, h - bottom_top, bottom)) {
    return std::nullopt;
  }
  const std::size_t right = std::size_t(w - 1) * 4 + 3;
  const std::size_t last = std::size_t(h - 1 - bottom_top) * std::size_t(w) * 4;
  return Corners{{top[3], top[right], bottom[last + 3], bottom[last + right]}};
}

std::optional<MediaInfo> classify_source(ByteSource& source) {
  const std::string head = source.read_string(0, kDetectBytes);
  const auto type = detect_type(head);
  if (!type) return std::nullopt;
  MediaInfo info{std::string(type->mime), std::string(type->ext), {}};
  if (info.ext == "jpeg") info.ext = "jpg";
  const bool png = info.mime == "image/png", webp = info.mime == "image/webp";
  if (info.mime == "image/gif") {
    info.kind = "gif";
  } else if (png && head.size() >= 4 &&
             head.substr(0, 4095 + 4).find("acTL") != std::string::npos) {
    // A plain search of the first bytes, as animated PNGs put acTL early.
    info.kind = "gif";
  } else if (webp && head.size() >= 22 && head.compare(12, 4, "VP8X") == 0 &&
             (static_cast<unsigned char>(head[20]) & 2) != 0) {
    info.kind = "gif";
  } else if (png || webp) {
    const auto corners = png ? png_corners(source) : webp_corners(source);
    int clear = 0;
    if (corners) {
      for (std::uint8_t a : corners->alpha) clear += a < 16;
    }
    info.kind = clear >= 3 ? "sticker" : "image";
  } else if (info.mime.starts_with("image/")) {
    info.kind = "image";
  } else {
    info.kind = "video";
  }
  return info;
}

std::optional<MediaInfo> classify_media(std::string_view bytes) {
  MemorySource source(bytes);
  return classify_source(source);
}

}  // namespace ql::media
