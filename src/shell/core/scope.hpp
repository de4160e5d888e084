// The asset scheme's rules: which local files the page may load (inside
// media/, thumbs/ or the temp folder, after every link is resolved), the
// content type it gets, and the byte ranges it may ask for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::shell {

// %XX decoding of a URL path; nothing for a bad escape or a NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

// The file an asset address path ("/%2Fhome%2F…" or "/home/…") names,
// when its real path (links resolved) is a regular file strictly inside one
// of `roots`. Roots that do not exist hold nothing.
std::optional<std::filesystem::path> resolve_in_scope(
    std::string_view url_path, const std::vector<std::filesystem::path>& roots);

// The content type for a file name's extension (lower-cased); a generic
// binary type when unknown.
std::string_view content_type_for(const std::filesystem::path& file);

struct ByteRange {
  enum class Kind { Whole, Partial, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

// A "Range" header against a file of `size` bytes. One range of the
// "bytes" unit is served; anything that is not a well-formed single range
// is ignored and the whole file is served, as HTTP allows.
ByteRange parse_range(std::string_view header, std::uint64_t size);

}  // namespace ql::shell
