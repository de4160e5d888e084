// The services' host names that the routes compare against.
#pragma once

#include <array>
#include <string_view>

namespace ql::collect::hosts {

// Bare host names, without scheme, port or path, kept as compile-time constants. Reddit's
// canonical host is written into a request address, while its media host and Imgur's are searched
// for inside one, case-sensitively, so the exact spelling here counts.
inline constexpr std::string_view kRedditDomain = "reddit.com";
inline constexpr std::string_view kRedditShortLink = "redd.it";
inline constexpr std::string_view kRedditCanonical = "www.reddit.com";
inline constexpr std::string_view kRedditMedia = "i.redd.it";
inline constexpr std::array<std::string_view, 6> kX = {
    "twitter.com", "x.com", "mobile.twitter.com", "fxtwitter.com", "vxtwitter.com", "fixupx.com"};
inline constexpr std::string_view kXMedia = "pbs.twimg.com";
inline constexpr std::string_view kTweetApi = "api.fxtwitter.com";
inline constexpr std::string_view kImgurMedia = "i.imgur.com";
inline constexpr std::string_view kGiphyDomain = "giphy.com";
inline constexpr std::string_view kGiphyMedia = "i.giphy.com";

}  // namespace ql::collect::hosts
