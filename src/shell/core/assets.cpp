/*
 * Finds an asset by scanning the generated table for an exact path, then decompresses it in one
 * call into a buffer sized from the entry's recorded length.
 */
#include "shell/core/assets.hpp"

#include <brotli/decode.h>

namespace ql::shell {

const EmbeddedAsset* find_asset(std::string_view path) {
  for (const auto& a : embedded_assets()) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

std::optional<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.original, '\0');
  std::size_t len = out.size();
  const auto r = BrotliDecoderDecompress(asset.size, asset.data, &len,
                                         reinterpret_cast<std::uint8_t*>(out.data()));
  // Success alone is not enough: a stream shorter than recorded would leave NUL bytes at the end
  // of the page's file.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || len != asset.original) return std::nullopt;
  return out;
}

}  // namespace ql::shell
