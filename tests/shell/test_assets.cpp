// A tiny asset table standing in for the generated one.
#include "shell/core/assets.hpp"

namespace ql::shell {

namespace {
// "<!doctype html><div id=\"root\"></div>" compressed with brotli.
const unsigned char kIndex[] = {0x1f, 0x23, 0x00, 0xf8, 0x25, 0xdf, 0xe4, 0xe8, 0xf2, 0x90, 0x53,
                                0x84, 0x49, 0x0c, 0x80, 0xb9, 0xe8, 0xc8, 0x8b, 0x87, 0x02};
const unsigned char kBroken[] = {0x00, 0x01, 0x02};
const EmbeddedAsset kTable[] = {
    {"/index.html", kIndex, sizeof kIndex, 36},
    {"/broken", kBroken, sizeof kBroken, 10},
};
}  // namespace

std::span<const EmbeddedAsset> embedded_assets() {
  return kTable;
}
bool embedded_assets_are_fallback() {
  return false;
}

}  // namespace ql::shell
