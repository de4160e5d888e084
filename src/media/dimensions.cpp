#include "media/dimensions.hpp"

#include <string>

namespace ql::media {

namespace {

struct Reader {
  ByteSource& src;
  std::string buf;
  bool read(std::uint64_t offset, std::size_t n) {
    buf = src.read_string(offset, n);
    return buf.size() == n;
  }
  std::uint32_t u8(std::size_t i) const { return u8_at(buf, i); }
  std::uint32_t be16(std::size_t i) const { return (u8(i) << 8) | u8(i + 1); }
  std::uint32_t le16(std::size_t i) const { return u8(i) | (u8(i + 1) << 8); }
  std::uint32_t be32(std::size_t i) const { return be32_at(buf, i); }
  std::uint32_t le32(std::size_t i) const { return le32_at(buf, i); }
  std::uint32_t le24(std::size_t i) const { return u8(i) | (u8(i + 1) << 8) | (u8(i + 2) << 16); }
};

std::optional<Size> sized(std::int64_t w, std::int64_t h) {
  if (w <= 0 || h <= 0) return std::nullopt;
  return Size{w, h};
}

std::optional<Size> png(Reader& r) {
  if (!r.read(0, 24) || r.buf.substr(12, 4) != "IHDR") return std::nullopt;
  return sized(r.be32(16), r.be32(20));
}

std::optional<Size> gif(Reader& r) {
  if (!r.read(0, 10)) return std::nullopt;
  return sized(r.le16(6), r.le16(8));
}

std::optional<Size> jpeg(Reader& r) {
  std::uint64_t pos = 2;
  // Walk the marker segments up to the first start-of-frame.
  for (int guard = 0; guard < 4096; ++guard) {
    if (!r.read(pos, 4)) return std::nullopt;
    if (r.u8(0) != 0xFF) return std::nullopt;
    const std::uint32_t marker = r.u8(1);
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    const std::uint32_t len = r.be16(2);
    if (len < 2) return std::nullopt;
    const bool sof =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (!r.read(pos + 4, 5)) return std::nullopt;
      return sized(r.be16(3), r.be16(1));
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    pos += 2 + len;
  }
  return std::nullopt;
}

std::optional<Size> webp(Reader& r) {
  if (!r.read(0, 30)) return std::nullopt;
  const std::string chunk = r.buf.substr(12, 4);
  if (chunk == "VP8X") return sized(r.le24(24) + 1, r.le24(27) + 1);
  if (chunk == "VP8L") {
    if (r.u8(20) != 0x2F) return std::nullopt;
    const std::uint32_t bits = r.le32(21);
    return sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (chunk == "VP8 ") {
    if (r.u8(23) != 0x9D || r.u8(24) != 0x01 || r.u8(25) != 0x2A) return std::nullopt;
    return sized(r.le16(26) & 0x3FFF, r.le16(28) & 0x3FFF);
  }
  return std::nullopt;
}

std::optional<Size> bmp(Reader& r) {
  if (!r.read(0, 26)) return std::nullopt;
  const std::uint32_t header = r.le32(14);
  if (header == 12) return sized(r.le16(18), r.le16(20));
  const auto w = static_cast<std::int32_t>(r.le32(18));
  const auto h = static_cast<std::int32_t>(r.le32(22));
  return sized(w, h < 0 ? -static_cast<std::int64_t>(h) : h);
}

std::optional<Size> psd(Reader& r) {
  if (!r.read(0, 22)) return std::nullopt;
  return sized(r.be32(18), r.be32(14));
}

std::optional<Size> ico(Reader& r) {
  if (!r.read(0, 8)) return std::nullopt;
  // The first image of the directory; 0 stands for 256.
  return sized(r.u8(6) == 0 ? 256 : r.u8(6), r.u8(7) == 0 ? 256 : r.u8(7));
}

std::optional<Size> tiff(Reader& r) {
  if (!r.read(0, 8)) return std::nullopt;
  const bool le = r.buf[0] == 'I';
  auto u16 = [&](std::size_t i) { return le ? r.le16(i) : r.be16(i); };
  auto u32 = [&](std::size_t i) { return le ? r.le32(i) : r.be32(i); };
  const std::uint64_t ifd = u32(4);
  if (!r.read(ifd, 2)) return std::nullopt;
  const std::uint32_t count = u16(0);
  if (!r.read(ifd + 2, std::size_t{count} * 12)) return std::nullopt;
  std::int64_t w = 0, h = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t e = std::size_t{i} * 12;
    const std::uint32_t tag = u16(e), type = u16(e + 2);
    const std::uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    if (tag == 256) w = value;
    if (tag == 257) h = value;
  }
  return sized(w, h);
}

}  // namespace

std::optional<Size> probe_dimensions(ByteSource& source, std::string_view mime) {
  Reader r{source, {}};
  try {
    if (mime == "image/png") return png(r);
    if (mime == "image/gif") return gif(r);
    if (mime == "image/jpeg") return jpeg(r);
    if (mime == "image/webp") return webp(r);
    if (mime == "image/bmp") return bmp(r);
    if (mime == "image/vnd.adobe.photoshop") return psd(r);
    if (mime == "image/vnd.microsoft.icon") return ico(r);
    if (mime == "image/tiff") return tiff(r);
  } catch (const std::exception&) {
    // An unreadable header leaves the size unknown.
  }
  return std::nullopt;
}

}  // namespace ql::media
