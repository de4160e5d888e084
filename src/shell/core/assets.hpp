// The page's files, compiled into the program Brotli-compressed and looked
// up by their exact path. The table itself is generated at build time from
// web/dist (tools/embed-assets).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ql::shell {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-….js", ...
  const unsigned char* data;
  std::size_t size;      // compressed
  std::size_t original;  // uncompressed
};

// Defined by the generated table.
std::span<const EmbeddedAsset> embedded_assets();
// True when the table is the built-in fallback page (no web/dist at build).
bool embedded_assets_are_fallback();

const EmbeddedAsset* find_asset(std::string_view path);
// The decompressed bytes; nothing when the entry does not decompress.
std::optional<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace ql::shell
