/*
 * Picks one media address and a title out of a page's meta tags. read_page_meta asks meta_content
 * for title, picture and video in turn, each with its own key list in order of preference, then
 * chooses between picture and video and resolves the result against the page address. It returns
 * nothing when neither is found or an address does not parse; a missing title does not stop it.
 */
#include "collect/meta.hpp"

#include <re2/re2.h>

#include <array>

#include "collect/url.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace ql::collect {
namespace {

constexpr std::array<std::string_view, 2> kTitleKeys = {"og:title", "twitter:title"};
constexpr std::array<std::string_view, 4> kPictureKeys = {"og:image:secure_url", "og:image",
                                                          "twitter:image", "twitter:image:src"};
constexpr std::array<std::string_view, 4> kVideoKeys = {"og:video:secure_url", "og:video:url",
                                                        "og:video", "twitter:player:stream"};
constexpr std::array<std::string_view, 8> kTitleSuffixes = {" - Discover & Share GIFs",
                                                            " - Find & Share on GIPHY",
                                                            " - GIPHY",
                                                            " | Tenor",
                                                            " - Imgur",
                                                            " | Imgur",
                                                            " - Reddit",
                                                            " : r/"};

std::string decode_entities(std::string s) {
  replace_all(s, "&amp;", "&");
  replace_all(s, "&quot;", "\"");
  replace_all(s, "&#39;", "'");
  replace_all(s, "&lt;", "<");
  replace_all(s, "&gt;", ">");
  return s;
}

// The first `n` characters (code points) of a UTF-8 text.
std::string first_chars(const std::string& s, std::size_t n) {
  std::size_t end = 0;
  // Steps over whole characters, so the cut cannot split a multi-byte one.
  for (std::size_t count = 0; count < n && end < s.size(); ++count) util::next_code_point(s, end);
  return s.substr(0, end);
}

// Turns "Happy Cat GIF - GIPHY" into "Happy Cat". A title that is nothing but a service's name is
// cleared, which read_page_meta treats as no title.
std::string clean_title(std::string title) {
  title = std::string(util::trim_white_space(title));
  for (const auto suffix : kTitleSuffixes) {
    // Cuts at the first occurrence, wherever it stands, because site text may follow it: "Nice dog
    // : r/aww" becomes "Nice dog".
    const auto at = title.find(suffix);
    if (at != std::string::npos) title.resize(at);
  }
  while (title.size() >= 4 && title.compare(title.size() - 4, 4, " GIF") == 0)
    title.resize(title.size() - 4);
  title = std::string(util::trim_white_space(title));
  if (title.size() == 5) {
    const std::string l = util::ascii_lower(title);
    if (l == "imgur" || l == "giphy" || l == "tenor") title.clear();
  }
  return first_chars(title, 80);
}

}  // namespace

std::optional<std::string> meta_content(std::string_view page,
                                        std::span<const std::string_view> keys) {
  const re2::StringPiece text(page.data(), page.size());
  for (const auto key : keys) {
    const std::string k = RE2::QuoteMeta(re2::StringPiece(key.data(), key.size()));
    // Two patterns are needed because the attributes may come in either order. The quote right
    // after the key keeps "og:image" from matching "og:image:width", and content must have at
    // least one character, so an empty tag falls through to the next key.
    const RE2 property_first(R"((?is)<meta[^>]+(?:property|name)\s*=\s*["'])" + k +
                             R"(["'][^>]*content\s*=\s*["']([^"']+)["'])");
    const RE2 content_first(
        R"((?is)<meta[^>]+content\s*=\s*["']([^"']+)["'][^>]*(?:property|name)\s*=\s*["'])" + k +
        R"(["'])");
    std::string found;
    if (RE2::PartialMatch(text, property_first, &found) ||
        RE2::PartialMatch(text, content_first, &found)) {
      return decode_entities(std::move(found));
    }
  }
  return std::nullopt;
}

std::optional<MediaLink> read_page_meta(std::string_view page, std::string_view page_url) {
  std::optional<std::string> title;
  if (auto t = meta_content(page, kTitleKeys)) {
    std::string cleaned = clean_title(std::move(*t));
    if (!cleaned.empty()) title = std::move(cleaned);
  }
  const auto picture = meta_content(page, kPictureKeys);
  auto video = meta_content(page, kVideoKeys);
  // Video tags may point to a player page instead of a file; such an address is dropped so that
  // the picture can be used.
  if (video && !is_media_url(*video) && video->find(".mp4") == std::string::npos) video.reset();

  std::string chosen;
  if (!picture && !video) return std::nullopt;
  if (!picture) {
    chosen = *video;
  } else {
    const std::string bare = util::ascii_lower(picture->substr(0, picture->find_first_of("?#")));
    const bool gif = bare.size() >= 4 && bare.compare(bare.size() - 4, 4, ".gif") == 0;
    // A GIF picture wins over a video, and a video wins over a still picture.
    chosen = gif ? *picture : (video ? *video : *picture);
  }
  const auto base = parse_url(page_url);
  if (!base) return std::nullopt;
  const auto resolved = parse_url(chosen, &*base);
  if (!resolved) return std::nullopt;
  return MediaLink{resolved->href(), title};
}

}  // namespace ql::collect
