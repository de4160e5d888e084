/*
 * Picks a header parser by MIME type and reads just the byte ranges that parser needs. The parsers
 * share a Reader whose buffer is replaced by each read, so a value must be taken out before the
 * next one. AVIF goes a longer way: avif_meta loads the meta box into a string, and avif walks the
 * boxes nested in it through views of that string. Short reads, missing structures and sizes of
 * zero all end as an empty result, and so do standard exceptions thrown on the way.
 */
#include "media/dimensions.hpp"

#include <string>
#include <utility>
#include <vector>

namespace ql::media {

namespace {

// Accessor indexes count from the start of the last range read, not of the file. A read that comes
// back short returns false, and the parsers then give up before using the accessors.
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

// The 64-bit parameters hold any unsigned 32-bit field as well as a negated BMP height without
// overflow.
std::optional<Size> sized(std::int64_t w, std::int64_t h) {
  if (w <= 0 || h <= 0) return std::nullopt;
  return Size{w, h};
}

// IHDR has to be the first chunk: after the 8-byte signature and a 4-byte length its type sits at
// 12, with width and height following at 16 and 20.
std::optional<Size> png(Reader& r) {
  if (!r.read(0, 24) || r.buf.substr(12, 4) != "IHDR") return std::nullopt;
  return sized(r.be32(16), r.be32(20));
}

// This is the logical screen size, which the frames are drawn onto, not the size of the first
// frame.
std::optional<Size> gif(Reader& r) {
  if (!r.read(0, 10)) return std::nullopt;
  return sized(r.le16(6), r.le16(8));
}

std::optional<Size> jpeg(Reader& r) {
  // Skips the start-of-image marker. The loop limit bounds the reads that a long run of fill bytes
  // or tiny segments can cause.
  std::uint64_t pos = 2;
  // Walk the marker segments up to the first start-of-frame.
  for (int guard = 0; guard < 4096; ++guard) {
    if (!r.read(pos, 4)) return std::nullopt;
    if (r.u8(0) != 0xFF) return std::nullopt;
    const std::uint32_t marker = r.u8(1);
    // Steps one byte, so that in FF FF C0 the second FF becomes the prefix of C0.
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // These markers stand alone, with no length field to skip by.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    const std::uint32_t len = r.be16(2);
    // The length counts its own two bytes but not the marker. A segment with length 16 therefore
    // advances `pos` by 18.
    if (len < 2) return std::nullopt;
    // C4, C8 and CC lie inside the start-of-frame range but mark Huffman tables, a reserved
    // extension and arithmetic coding settings.
    const bool sof =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (!r.read(pos + 4, 5)) return std::nullopt;
      // The new read starts after the length: sample precision at 0, then height at 1 and width at
      // 3.
      return sized(r.be16(3), r.be16(1));
    }
    // Once the scan or the end of the image comes, no frame header is left to find.
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    pos += 2 + len;
  }
  return std::nullopt;
}

std::optional<Size> webp(Reader& r) {
  if (!r.read(0, 30)) return std::nullopt;
  const std::string chunk = r.buf.substr(12, 4);
  // The canvas sides are stored less one in 24 bits: 7F 07 00 is 1919, a width of 1920.
  if (chunk == "VP8X") return sized(r.le24(24) + 1, r.le24(27) + 1);
  if (chunk == "VP8L") {
    if (r.u8(20) != 0x2F) return std::nullopt;
    const std::uint32_t bits = r.le32(21);
    // Width and height are packed as 14 bits each, less one, right after the signature byte.
    return sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (chunk == "VP8 ") {
    if (r.u8(23) != 0x9D || r.u8(24) != 0x01 || r.u8(25) != 0x2A) return std::nullopt;
    // The top two bits of each field are a scaling hint, not part of the size.
    return sized(r.le16(26) & 0x3FFF, r.le16(28) & 0x3FFF);
  }
  return std::nullopt;
}

std::optional<Size> bmp(Reader& r) {
  if (!r.read(0, 26)) return std::nullopt;
  const std::uint32_t header = r.le32(14);
  // The old 12-byte header has 16-bit sides; the later ones have signed 32-bit sides.
  if (header == 12) return sized(r.le16(18), r.le16(20));
  const auto w = static_cast<std::int32_t>(r.le32(18));
  const auto h = static_cast<std::int32_t>(r.le32(22));
  // A negative height marks rows stored top-down. Widening before the negation keeps the lowest
  // 32-bit value from overflowing.
  return sized(w, h < 0 ? -static_cast<std::int64_t>(h) : h);
}

std::optional<Size> psd(Reader& r) {
  if (!r.read(0, 22)) return std::nullopt;
  // PSD stores the height ahead of the width.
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
    // A type 3 value takes just the first two of the four value bytes. Read as 32 bits in a
    // big-endian file, 640 would come out as 0x02800000.
    const std::uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    if (tag == 256) w = value;
    if (tag == 257) h = value;
  }
  return sized(w, h);
}

// --- AVIF: ISO base media boxes ----------------------------------------

// One box of `rest`, taken off its front: its type and body. False when
// `rest` holds no whole box header or the box overruns it.
struct Box {
  // Both are views, valid only while the bytes they were taken from live.
  std::string_view type, body;
};
bool take_box(std::string_view& rest, Box& box) {
  if (rest.size() < 8) return false;
  std::uint64_t size = be32_at(rest, 0);
  std::size_t header = 8;
  if (size == 1) {  // a 64-bit size follows the type
    if (rest.size() < 16) return false;
    size = (std::uint64_t{be32_at(rest, 8)} << 32) | be32_at(rest, 12);
    header = 16;
  } else if (size == 0) {  // to the end
    size = rest.size();
  }
  // The size includes the header, so a smaller one would wrap the body length. On failure `rest`
  // is left as it was.
  if (size < header || size > rest.size()) return false;
  box = {rest.substr(4, 4), rest.substr(header, static_cast<std::size_t>(size - header))};
  rest.remove_prefix(static_cast<std::size_t>(size));
  return true;
}

// The first child of `body` of `type`, or nothing.
std::optional<std::string_view> child(std::string_view body, std::string_view type) {
  Box box;
  while (take_box(body, box)) {
    if (box.type == type) return box.body;
  }
  return std::nullopt;
}

// A meta box holds nothing real beyond this; a larger one is not read.
constexpr std::uint64_t kMaxMetaBytes = 1 << 20;

// The top-level meta box's body, past its version and flags.
std::optional<std::string> avif_meta(ByteSource& src) {
  std::uint64_t at = 0;
  for (int boxes = 0; boxes < 64 && at < src.size(); ++boxes) {
    const std::string head = src.read_string(at, 16);
    if (head.size() < 8) return std::nullopt;
    std::uint64_t size = be32_at(head, 0);
    if (size == 1) {
      if (head.size() < 16) return std::nullopt;
      size = (std::uint64_t{be32_at(head, 8)} << 32) | be32_at(head, 12);
    } else if (size == 0) {
      size = src.size() - at;
    }
    // Comparing with the bytes left avoids an addition that a 64-bit size could wrap. The minimum
    // of 8 keeps the walk moving forward.
    if (size < 8 || size > src.size() - at) return std::nullopt;
    if (head.compare(4, 4, "meta") == 0) {
      if (size > kMaxMetaBytes) return std::nullopt;
      std::string box = src.read_string(at, static_cast<std::size_t>(size));
      std::string_view rest = box;
      Box meta;
      if (!take_box(rest, meta) || meta.body.size() < 4) return std::nullopt;
      // Returned as a copy, since the view points into the local `box`.
      return std::string(meta.body.substr(4));
    }
    at += size;
  }
  return std::nullopt;
}

// The primary item's ispe, then its clean aperture and rotation in the
// order the item lists them (a crop is taken only when it is a whole
// number of pixels inside the picture; a mirror changes no size).
std::optional<Size> avif(Reader& r) {
  const std::optional<std::string> meta = avif_meta(r.src);
  if (!meta) return std::nullopt;
  const auto pitm = child(*meta, "pitm");
  const auto iprp = child(*meta, "iprp");
  if (!pitm || !iprp || pitm->size() < 6) return std::nullopt;
  // Version 0 stores a 16-bit item ID, later versions a 32-bit one.
  const std::uint32_t primary = u8_at(*pitm, 0) == 0 ? (u8_at(*pitm, 4) << 8) | u8_at(*pitm, 5)
                                                     : (pitm->size() >= 8 ? be32_at(*pitm, 4) : 0);
  const auto ipco = child(*iprp, "ipco");
  if (!ipco) return std::nullopt;
  std::vector<Box> properties;
  for (std::string_view rest = *ipco; !rest.empty();) {
    Box box;
    if (!take_box(rest, box)) return std::nullopt;
    // Boxes of unknown type are kept too, because ipma refers to properties by position.
    properties.push_back(box);
  }
  std::optional<Size> size;
  std::string_view rest = *iprp;
  Box ipma;
  while (take_box(rest, ipma)) {
    if (ipma.type != "ipma" || ipma.body.size() < 8) continue;
    const std::string_view b = ipma.body;
    const bool wide_ids = u8_at(b, 0) >= 1, wide_indices = (u8_at(b, 3) & 1) != 0;
    std::uint64_t at = 8;
    for (std::uint32_t entries = be32_at(b, 4); entries > 0; --entries) {
      // Room for the item ID and the count byte. This check also ends the loop when the stated
      // number of entries exceeds the data.
      if (at + (wide_ids ? 5 : 3) > b.size()) return std::nullopt;
      const std::uint32_t item = wide_ids ? be32_at(b, at) : (u8_at(b, at) << 8) | u8_at(b, at + 1);
      at += wide_ids ? 4 : 2;
      const std::uint32_t count = u8_at(b, at++);
      const std::uint64_t end = at + std::uint64_t{count} * (wide_indices ? 2 : 1);
      if (end > b.size()) return std::nullopt;
      for (; item == primary && at < end; at += wide_indices ? 2 : 1) {
        // The top bit flags a property as essential and is masked off: 0x83 is index 3, found at
        // properties[2], and index 0 means none.
        const std::uint32_t index =
            wide_indices ? ((u8_at(b, at) << 8) | u8_at(b, at + 1)) & 0x7FFF : u8_at(b, at) & 0x7F;
        if (index == 0 || index > properties.size()) continue;
        const Box& p = properties[index - 1];
        if (p.type == "ispe" && p.body.size() >= 12) {
          size = Size{be32_at(p.body, 4), be32_at(p.body, 8)};
        } else if (p.type == "irot" && p.body.size() >= 1 && size && (u8_at(p.body, 0) & 1) != 0) {
          // Odd values are turns of 90 or 270 degrees, which swap the sides; 180 degrees changes
          // nothing.
          std::swap(size->width, size->height);
        } else if (p.type == "clap" && p.body.size() >= 16 && size) {
          const std::uint32_t wn = be32_at(p.body, 0), wd = be32_at(p.body, 4),
                              hn = be32_at(p.body, 8), hd = be32_at(p.body, 12);
          // A width of 3840/2 is taken as 1920, while 3841/2 leaves the size alone. The bounds are
          // the sides as they stand now, after any earlier turn.
          if (wd != 0 && hd != 0 && wn % wd == 0 && hn % hd == 0 && wn / wd <= size->width &&
              hn / hd <= size->height) {
            size = Size{wn / wd, hn / hd};
          }
        }
      }
      at = end;
    }
  }
  return size ? sized(size->width, size->height) : std::nullopt;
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
    if (mime == "image/avif") return avif(r);
  } catch (const std::exception&) {
    // An unreadable header leaves the size unknown.
  }
  return std::nullopt;
}

}  // namespace ql::media
