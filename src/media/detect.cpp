/*
 * Compares the leading bytes of a file with an ordered table of signatures and returns the type of
 * the first rule that fits. Simple formats need one or two fixed-offset comparisons through at().
 * ISO media and EBML files share an outer signature across several types, so ftyp_family and
 * ebml_doctype look further inside to tell them apart. The list of types given to callers is built
 * from the same table, so a rule added there shows up in both.
 */
#include "media/detect.hpp"

#include <array>
#include <cstdint>

#include "media/byte_source.hpp"

namespace ql::media {

namespace {

using Bytes = std::string_view;

// The size test runs first, so a prefix too short for the signature is a plain mismatch and substr
// never throws. Signatures are `sv` literals, which keep their length, so those with zero bytes
// compare in full.
bool at(Bytes b, std::size_t offset, Bytes sig) {
  return b.size() >= offset + sig.size() && b.substr(offset, sig.size()) == sig;
}

using namespace std::string_view_literals;

// ISO base media files (HEIF, AVIF, MP4, M4V, QuickTime) open with an
// "ftyp" box: a major brand and a list of compatible brands.
enum class Family { None, Heif, Avif, Mp4, M4v, Mov };

// The major brand decides; compatible brands count just for the generic mif1 and msf1. A major
// brand in none of the lists gives None.
Family ftyp_family(Bytes b) {
  if (!at(b, 4, "ftyp"sv) || b.size() < 12) return Family::None;
  const Bytes major = b.substr(8, 4);
  std::size_t box = be32_at(b, 0);
  // The size comes from the file, so one below 16 or beyond the prefix is replaced by at most 16,
  // which leaves no compatible brands to scan.
  if (box < 16 || box > b.size()) box = std::min<std::size_t>(b.size(), 16);
  auto has_brand = [&](Bytes brand) {
    if (major == brand) return true;
    // Size, type, major brand and minor version fill the first 16 bytes. A 24-byte box thus lists
    // two compatible brands, at 16 and 20.
    for (std::size_t i = 16; i + 4 <= box; i += 4) {
      if (b.substr(i, 4) == brand) return true;
    }
    return false;
  };
  if (major == "avif"sv || major == "avis"sv) return Family::Avif;
  for (Bytes brand :
       {"heic"sv, "heix"sv, "heim"sv, "heis"sv, "hevc"sv, "hevx"sv, "hevm"sv, "hevs"sv}) {
    if (major == brand) return Family::Heif;
  }
  if (major == "mif1"sv || major == "msf1"sv) {
    return has_brand("avif"sv) || has_brand("avis"sv) ? Family::Avif : Family::Heif;
  }
  if (major == "M4V "sv || major == "M4VH"sv || major == "M4VP"sv) return Family::M4v;
  if (major == "qt  "sv) return Family::Mov;
  for (Bytes brand : {"isom"sv, "iso2"sv, "iso3"sv, "iso4"sv, "iso5"sv, "iso6"sv, "mp41"sv,
                      "mp42"sv, "avc1"sv, "dash"sv, "mmp4"sv, "MSNV"sv, "NDAS"sv, "f4v "sv}) {
    if (major == brand) return Family::Mp4;
  }
  return Family::None;
}

// Matroska and WebM share the EBML header; its DocType tells them apart. The
// element's size is an EBML variable-length number, and a string element may
// be padded with zero bytes (GStreamer's muxer writes "webm\0").
bool ebml_doctype(Bytes b, Bytes doctype) {
  if (!at(b, 0, "\x1A\x45\xDF\xA3"sv)) return false;
  const Bytes head = b.substr(0, std::min<std::size_t>(b.size(), 64));
  // Searches for the DocType ID, 0x42 0x82, instead of walking the elements. A chance match with
  // an unusable size or another value is passed over and the search goes on.
  for (std::size_t i = 4; i + 3 <= head.size(); ++i) {
    if (head[i] != '\x42' || head[i + 1] != '\x82') continue;
    const unsigned first = u8_at(head, i + 2);
    std::size_t width = 1;
    while (width <= 8 && (first & (0x80u >> (width - 1))) == 0) ++width;
    // A zero first byte has no width marker and leaves width at 9. The second test also keeps
    // `start` within `head`, so the subtraction below can't wrap.
    if (width > 8 || i + 2 + width > head.size()) continue;
    // Masks off the marker bit. 0x88 is one byte wide and gives 8, the length of "matroska"; 0x40
    // 0x04 is two wide and gives 4, that of "webm".
    std::uint64_t size = first & (0xFFu >> width);
    for (std::size_t k = 1; k < width; ++k) size = (size << 8) | u8_at(head, i + 2 + k);
    const std::size_t start = i + 2 + width;
    if (size > head.size() - start) continue;
    Bytes value = head.substr(start, static_cast<std::size_t>(size));
    while (!value.empty() && value.back() == '\0') value.remove_suffix(1);
    if (value == doctype) return true;
  }
  return false;
}

bool is_tiff(Bytes b) {
  return at(b, 0, "II*\0"sv) || at(b, 0, "MM\0*"sv);
}

struct Rule {
  MediaType type;
  bool (*match)(Bytes);
};

// CR2 must stay ahead of TIFF, whose rule also matches it. The array size must equal the number of
// rules: a spare entry would hold a null `match`, which detect_type would call.
const std::array<Rule, 25> kRules{{
    {{"image/jpeg", "jpg"}, [](Bytes b) { return at(b, 0, "\xFF\xD8\xFF"sv); }},
    {{"image/jp2", "jp2"},
     [](Bytes b) { return at(b, 0, "\x00\x00\x00\x0CjP  \x0D\x0A\x87\x0A"sv); }},
    {{"image/png", "png"}, [](Bytes b) { return at(b, 0, "\x89PNG\x0D\x0A\x1A\x0A"sv); }},
    {{"image/gif", "gif"}, [](Bytes b) { return at(b, 0, "GIF87a"sv) || at(b, 0, "GIF89a"sv); }},
    {{"image/webp", "webp"}, [](Bytes b) { return at(b, 0, "RIFF"sv) && at(b, 8, "WEBP"sv); }},
    {{"image/x-canon-cr2", "cr2"}, [](Bytes b) { return is_tiff(b) && at(b, 8, "CR"sv); }},
    {{"image/tiff", "tif"}, is_tiff},
    {{"image/bmp", "bmp"}, [](Bytes b) { return at(b, 0, "BM"sv) && b.size() >= 14; }},
    {{"image/vnd.ms-photo", "jxr"}, [](Bytes b) { return at(b, 0, "II\xBC"sv); }},
    {{"image/vnd.adobe.photoshop", "psd"}, [](Bytes b) { return at(b, 0, "8BPS"sv); }},
    {{"image/vnd.microsoft.icon", "ico"},
     [](Bytes b) {
       // The image count is a two-byte number; its bytes are added just to see that it isn't zero.
       return at(b, 0, "\x00\x00\x01\x00"sv) && b.size() >= 6 && u8_at(b, 4) + u8_at(b, 5) > 0;
     }},
    {{"image/heif", "heif"}, [](Bytes b) { return ftyp_family(b) == Family::Heif; }},
    {{"image/avif", "avif"}, [](Bytes b) { return ftyp_family(b) == Family::Avif; }},
    {{"image/jxl", "jxl"},
     [](Bytes b) {
       return at(b, 0, "\xFF\x0A"sv) || at(b, 0, "\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A"sv);
     }},
    {{"image/openraster", "ora"},
     [](Bytes b) { return at(b, 0, "PK\x03\x04"sv) && at(b, 30, "mimetypeimage/openraster"sv); }},
    {{"image/vnd.djvu", "djvu"},
     [](Bytes b) {
       return at(b, 0, "AT&TFORM"sv) &&
              (at(b, 12, "DJVM"sv) || at(b, 12, "DJVU"sv) || at(b, 12, "DJVI"sv));
     }},
    {{"video/mp4", "mp4"}, [](Bytes b) { return ftyp_family(b) == Family::Mp4; }},
    {{"video/x-m4v", "m4v"}, [](Bytes b) { return ftyp_family(b) == Family::M4v; }},
    {{"video/x-matroska", "mkv"}, [](Bytes b) { return ebml_doctype(b, "matroska"sv); }},
    {{"video/webm", "webm"}, [](Bytes b) { return ebml_doctype(b, "webm"sv); }},
    {{"video/quicktime", "mov"},
     [](Bytes b) {
       // QuickTime files may lack an ftyp box, so a first box of one of these types is accepted
       // too.
       return ftyp_family(b) == Family::Mov || at(b, 4, "moov"sv) || at(b, 4, "mdat"sv) ||
              at(b, 4, "wide"sv);
     }},
    {{"video/x-msvideo", "avi"}, [](Bytes b) { return at(b, 0, "RIFF"sv) && at(b, 8, "AVI "sv); }},
    {{"video/x-ms-wmv", "wmv"},
     [](Bytes b) { return at(b, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9"sv); }},
    {{"video/mpeg", "mpg"},
     [](Bytes b) { return at(b, 0, "\x00\x00\x01\xBA"sv) || at(b, 0, "\x00\x00\x01\xB3"sv); }},
    {{"video/x-flv", "flv"}, [](Bytes b) { return at(b, 0, "FLV\x01"sv); }},
}};

// Must stay below kRules: objects in one source file are initialized in order of definition, and
// this one copies from it.
const std::array<MediaType, kRules.size()> kTypes = [] {
  std::array<MediaType, kRules.size()> out{};
  for (std::size_t i = 0; i < kRules.size(); ++i) out[i] = kRules[i].type;
  return out;
}();

}  // namespace

std::optional<MediaType> detect_type(std::string_view head) {
  for (const Rule& rule : kRules) {
    if (rule.match(head)) return rule.type;
  }
  return std::nullopt;
}

std::span<const MediaType> accepted_types() {
  return kTypes;
}

// The match is exact, so neither "JPG" nor ".jpg" is known.
bool is_known_ext(std::string_view ext) {
  for (const MediaType& t : kTypes) {
    if (t.ext == ext) return true;
  }
  return false;
}

}  // namespace ql::media
