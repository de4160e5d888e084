/*
 * Turns an asset request into a file, a content type and a byte range. resolve_in_scope decodes
 * the address, resolves it and each root to canonical form, and compares them component by
 * component, so links and ".." are gone before the check. content_type_for and parse_range work on
 * their arguments alone and share no state with it.
 */
#include "shell/core/scope.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "util/percent.hpp"
#include "util/text.hpp"

namespace ql::shell {

namespace fs = std::filesystem;

namespace {

// Both paths must already be canonical, because components are compared as they stand.
// /data/media2/a is not inside /data/media, although its text starts the same way.
bool is_inside(const fs::path& file, const fs::path& root) {
  auto f = file.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    if (r->empty()) continue;  // a trailing separator
    if (f == file.end() || *f != *r) return false;
  }
  return f != file.end();  // strictly below, not the root itself
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars takes no plus sign or leading space and reports overflow through ec; the pointer
  // check refuses trailing text such as "12x".
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  return util::percent_decode(text, {.strict = true});
}

std::optional<fs::path> resolve_in_scope(std::string_view url_path,
                                         const std::vector<fs::path>& roots) {
  auto decoded = percent_decode(url_path);
  if (!decoded || decoded->empty()) return std::nullopt;
  // "/%2Fhome%2Fx" decodes to "//home/x"; "/home/x" stays as it is.
  std::string text = *decoded;
  while (text.size() > 1 && text[0] == '/' && text[1] == '/') text.erase(0, 1);
  // An address without a leading slash is anchored at the root, so the working directory never
  // matters.
  if (text.front() != '/') text.insert(text.begin(), '/');

  std::error_code ec;
  // canonical fails for a path that does not exist, so a missing file ends here.
  const fs::path real = fs::canonical(fs::path(text), ec);
  if (ec) return std::nullopt;
  if (!fs::is_regular_file(real, ec) || ec) return std::nullopt;
  for (const auto& root : roots) {
    const fs::path real_root = fs::canonical(root, ec);
    if (ec) {
      ec.clear();
      continue;
    }
    // The resolved path is returned, not the requested one, so the caller gets the path that was
    // checked.
    if (is_inside(real, real_root)) return real;
  }
  return std::nullopt;
}

std::string_view content_type_for(const fs::path& file) {
  const std::string ext = util::ascii_lower(file.extension().string());
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr Entry kTypes[] = {
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".bmp", "image/bmp"},
      {".svg", "image/svg+xml"},
      {".mp4", "video/mp4"},
      {".m4v", "video/mp4"},
      {".webm", "video/webm"},
      {".mov", "video/quicktime"},
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& e : kTypes) {
    if (e.ext == ext) return e.type;
  }
  return "application/octet-stream";
}

ByteRange parse_range(std::string_view header, std::uint64_t size) {
  ByteRange whole{ByteRange::Kind::Whole, 0, size};
  header = util::trim(header, " \t");
  constexpr std::string_view unit = "bytes=";
  if (header.size() < unit.size()) return whole;
  if (!util::ascii_iequals(header.substr(0, unit.size()), unit)) return whole;
  std::string_view ranges = util::trim(header.substr(unit.size()), " \t");
  if (ranges.find(',') != std::string_view::npos) return whole;  // several ranges: serve it all
  const auto dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view first = util::trim(ranges.substr(0, dash), " \t");
  const std::string_view last = util::trim(ranges.substr(dash + 1), " \t");
  if (first.empty()) {
    // "-N": the last N bytes.
    auto n = parse_number(last);
    if (!n) return whole;
    if (*n == 0 || size == 0) return {ByteRange::Kind::Unsatisfiable, 0, 0};
    // Of 1000 bytes, "-200" gives start 800 and length 200; "-5000" is cut to all 1000.
    const std::uint64_t len = std::min(*n, size);
    return {ByteRange::Kind::Partial, size - len, len};
  }
  auto start = parse_number(first);
  if (!start) return whole;
  // An empty file must not compute size - 1, which would wrap.
  std::uint64_t end = size == 0 ? 0 : size - 1;
  if (!last.empty()) {
    auto e = parse_number(last);
    if (!e || *e < *start) return whole;
    end = std::min(*e, end);
  }
  // Must come before the subtraction: "2000-3000" of 1000 bytes has end cut to 999, below start.
  if (*start >= size) return {ByteRange::Kind::Unsatisfiable, 0, 0};
  // Both ends are inclusive: "500-9999" of 1000 bytes ends at 999 and gives 500 bytes.
  return {ByteRange::Kind::Partial, *start, end - *start + 1};
}

}  // namespace ql::shell
