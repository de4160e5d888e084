// Pictures cut short the way they were measured in the web engine, each
// with whether anything of it painted there: a PNG, JPEG or GIF missing its
// last byte, at 99 % and at 50 % of its file paints its top rows; the first
// 3 KB of a PNG or JPEG (less than one row of a picture this wide) paints
// nothing, of a GIF its first rows; a WebP cut anywhere paints nothing.
#pragma once

#include <string>
#include <vector>

#include "media/images.hpp"

namespace ql::testimg {

struct CutPicture {
  std::string label;
  std::string bytes;
  bool paints = false;
};

inline std::vector<CutPicture> measured_cuts() {
  const Rgba img = noise(4000, 48);
  struct Type {
    const char* name;
    std::string bytes;
  };
  const Type types[] = {
      {"png", png(img)}, {"jpeg", jpeg(img)}, {"gif", gif(img)}, {"webp", webp_lossy(img)}};
  std::vector<CutPicture> out;
  for (const Type& t : types) {
    const bool webp = std::string(t.name) == "webp";
    const std::size_t n = t.bytes.size();
    out.push_back(
        {std::string(t.name) + " missing its last byte", t.bytes.substr(0, n - 1), !webp});
    out.push_back({std::string(t.name) + " at 99 %", t.bytes.substr(0, n * 99 / 100), !webp});
    out.push_back({std::string(t.name) + " at 50 %", t.bytes.substr(0, n / 2), !webp});
    out.push_back({std::string(t.name) + ", its first 3 KB", t.bytes.substr(0, 3072),
                   std::string(t.name) == "gif"});
  }
  const std::string whole = png(img);
  out.push_back(
      {"png lacking only IEND, with text after its image data",
       whole.substr(0, whole.size() - 12) + png_chunk("tEXt", std::string("Comment\0cut", 11)),
       true});
  return out;
}

}  // namespace ql::testimg
