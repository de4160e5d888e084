/*
 * Checks that detect_type() names a type from a file's bytes alone and returns nothing for what is
 * not accepted media. Helpers build just enough of each format in memory, and one parametrised
 * test runs once per sample, comparing MIME type and extension or expecting a refusal. Separate
 * tests pin the list of accepted types, the extension lookup and the SHA-256 helper.
 */
#include "media/detect.hpp"

#include <gtest/gtest.h>

#include <string>

#include "media/classify.hpp"
#include "media/images.hpp"
#include "media/ingest.hpp"

namespace ql::media {
namespace {

using std::string;

// The length is passed because signatures hold zero bytes, at which a string made from the bare
// literal would end: "II*\x00" would keep three bytes. It must match the literal when one is
// edited.
string b(const char* s, std::size_t n) {
  return string(s, n);
}

struct Sample {
  const char* label;
  string bytes;
  const char* mime;  // nullptr: refused
  const char* ext;
};

// The declared box size, 0x18 = 24, is 4 for the size, 4 for "ftyp", 4 for the major brand, 4 for
// the minor version and 8 for two compatible brands. With a single brand, as for "qt  ", zero
// padding fills the last four.
string ftyp(const char* major, const char* compat) {
  string box = b("\x00\x00\x00\x18", 4) + "ftyp" + major + b("\x00\x00\x00\x00", 4) + compat;
  return box + string(32, '\0');
}

// The first directory is said to start at offset 8, where only zeros follow; the CR2 sample has
// the same first four bytes but "CR" at offset 8.
string tiff_le() {
  return b("II*\x00\x08\x00\x00\x00", 8) + string(32, '\0');
}
// The fixed part of a ZIP local header is 4 + 22 + 1 + 3 = 30 bytes, so the content of an entry
// named "mimetype" starts at 30 + 8 = 38. Only the low byte of the name's length is written, so
// names must stay under 256 bytes.
string zip_with(const string& first_name, const string& content) {
  string local = b("PK\x03\x04", 4) + string(22, '\0');
  local.push_back(static_cast<char>(first_name.size()));
  local += b("\x00\x00\x00", 3);  // name length high byte, extra length
  return local + first_name + content + string(16, '\0');
}

class DetectTable : public ::testing::TestWithParam<Sample> {};

TEST_P(DetectTable, FindsTheTypeBySignature) {
  const Sample& s = GetParam();
  const auto type = detect_type(s.bytes);
  if (s.mime == nullptr) {
    // The message is evaluated only when the expectation fails, that is when a type was found, so
    // an empty result is not dereferenced.
    EXPECT_FALSE(type) << s.label << " detected as " << type->mime;
    return;
  }
  ASSERT_TRUE(type) << s.label;
  EXPECT_EQ(type->mime, s.mime) << s.label;
  EXPECT_EQ(type->ext, s.ext) << s.label;
}

// Several rows differ only past a shared start: WebP, AVI and WAV all begin with RIFF, and two
// rows have major brand "mif1" but differ in the second compatible brand. Literals are split where
// a letter such as the C of "CR" would be read as part of the hex escape before it.
INSTANTIATE_TEST_SUITE_P(
    Signatures, DetectTable,
    ::testing::Values(
        Sample{"jpeg", testimg::jpeg_header(4, 3), "image/jpeg", "jpg"},
        Sample{"jp2", b("\x00\x00\x00\x0CjP  \x0D\x0A\x87\x0A", 12) + string(20, '\0'), "image/jp2",
               "jp2"},
        Sample{"png", testimg::png(testimg::Rgba(2, 2)), "image/png", "png"},
        Sample{"gif", testimg::gif_bytes(), "image/gif", "gif"},
        Sample{"webp", b("RIFF\x10\x00\x00\x00WEBPVP8 ", 16) + string(16, '\0'), "image/webp",
               "webp"},
        Sample{"cr2 before tiff",
               b("II*\x00\x10\x00\x00\x00"
                 "CR\x02\x00",
                 12) +
                   string(32, '\0'),
               "image/x-canon-cr2", "cr2"},
        Sample{"tiff le", tiff_le(), "image/tiff", "tif"},
        Sample{"tiff be", b("MM\x00*\x00\x00\x00\x08", 8) + string(32, '\0'), "image/tiff", "tif"},
        Sample{"bmp", b("BM", 2) + string(52, '\0'), "image/bmp", "bmp"},
        Sample{"jxr", b("II\xBC\x01", 4) + string(16, '\0'), "image/vnd.ms-photo", "jxr"},
        Sample{"psd", b("8BPS\x00\x01", 6) + string(26, '\0'), "image/vnd.adobe.photoshop", "psd"},
        Sample{"ico", b("\x00\x00\x01\x00\x01\x00\x10\x10", 8) + string(16, '\0'),
               "image/vnd.microsoft.icon", "ico"},
        Sample{"heif", ftyp("heic", "mif1heic"), "image/heif", "heif"},
        Sample{"heif mif1", ftyp("mif1", "mif1heic"), "image/heif", "heif"},
        Sample{"avif", ftyp("avif", "mif1avif"), "image/avif", "avif"},
        Sample{"avif behind mif1", ftyp("mif1", "mif1avif"), "image/avif", "avif"},
        Sample{"jxl codestream", b("\xFF\x0A", 2) + string(16, '\0'), "image/jxl", "jxl"},
        Sample{"jxl container", b("\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A", 12) + string(8, '\0'),
               "image/jxl", "jxl"},
        Sample{"ora before zip", zip_with("mimetype", "image/openraster"), "image/openraster",
               "ora"},
        Sample{"djvu",
               b("AT&TFORM\x00\x00\x00\x10"
                 "DJVU",
                 16) +
                   string(8, '\0'),
               "image/vnd.djvu", "djvu"},
        Sample{"mp4", testimg::mp4_bytes(), "video/mp4", "mp4"},
        Sample{"m4v", ftyp("M4V ", "M4V mp42"), "video/x-m4v", "m4v"},
        Sample{"mkv",
               b("\x1A\x45\xDF\xA3\x93\x42\x86\x81\x01\x42\x82\x88matroska", 20) + string(16, '\0'),
               "video/x-matroska", "mkv"},
        Sample{"webm",
               b("\x1A\x45\xDF\xA3\x93\x42\x86\x81\x01\x42\x82\x84webm", 16) + string(16, '\0'),
               "video/webm", "webm"},
        // As GStreamer's muxer writes it: the DocType padded with a zero byte.
        Sample{"webm padded",
               b("\x1A\x45\xDF\xA3\x94\x42\x86\x81\x01\x42\x82\x85webm\0", 17) + string(16, '\0'),
               "video/webm", "webm"},
        Sample{"webm, two-byte size",
               b("\x1A\x45\xDF\xA3\x94\x42\x86\x81\x01\x42\x82\x40\x04webm", 17) + string(16, '\0'),
               "video/webm", "webm"},
        Sample{"mov", ftyp("qt  ", "qt  "), "video/quicktime", "mov"},
        Sample{"mov without ftyp", b("\x00\x00\x00\x08moov", 8) + string(16, '\0'),
               "video/quicktime", "mov"},
        Sample{"avi",
               b("RIFF\x10\x00\x00\x00"
                 "AVI LIST",
                 16) +
                   string(16, '\0'),
               "video/x-msvideo", "avi"},
        Sample{"wmv", b("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16),
               "video/x-ms-wmv", "wmv"},
        Sample{"mpeg", b("\x00\x00\x01\xBA\x44", 5) + string(16, '\0'), "video/mpeg", "mpg"},
        Sample{"flv", b("FLV\x01\x05", 5) + string(16, '\0'), "video/x-flv", "flv"},
        // Not media: refused.
        Sample{"empty", string(), nullptr, nullptr},
        Sample{"zip", zip_with("word/doc.xml", "<xml/>"), nullptr, nullptr},
        Sample{"pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", nullptr, nullptr},
        Sample{"mp3 id3", b("ID3\x04\x00\x00\x00\x00\x00\x00", 10) + string(16, '\0'), nullptr,
               nullptr},
        Sample{"mp3 frame", b("\xFF\xFB\x90\x64", 4) + string(16, '\0'), nullptr, nullptr},
        Sample{"m4a audio", ftyp("M4A ", "M4A mp42"), nullptr, nullptr},
        Sample{"wav", b("RIFF\x10\x00\x00\x00WAVEfmt ", 16) + string(16, '\0'), nullptr, nullptr},
        Sample{"text", "hello, world", nullptr, nullptr}),
    [](const auto& param_info) {
      // GoogleTest takes only letters, digits and underscores here and needs unique names, so
      // labels must still differ after the replacement: "webm, two-byte size" becomes
      // "webm__two_byte_size".
      string name = param_info.param.label;
      for (char& c : name) {
        // The cast matters because isalnum() is undefined for a negative char.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(Detect, KnownExtensionsAreTheTableOnes) {
  // The accepted samples above cover 25 different MIME types too, 16 image and 9 video; a new type
  // needs a higher count here and a row there.
  EXPECT_EQ(accepted_types().size(), 25u);
  EXPECT_EQ(accepted_types().front().mime, "image/jpeg");
  EXPECT_EQ(accepted_types().back().mime, "video/x-flv");
  EXPECT_TRUE(is_known_ext("png"));
  EXPECT_TRUE(is_known_ext("webm"));
  // Only the table's own spelling counts: JPEG files are listed as "jpg", and the lookup is
  // case-sensitive, so "PNG" is unknown as well.
  EXPECT_FALSE(is_known_ext("jpeg"));
  EXPECT_FALSE(is_known_ext("exe"));
  EXPECT_FALSE(is_known_ext("PNG"));
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace ql::media
