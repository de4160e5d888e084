// A Reddit post read through its JSON form: the media it shows, with its title.
#pragma once

#include <vector>

#include "collect/media_link.hpp"
#include "collect/url.hpp"

namespace ql::collect {

extern const std::string_view kRedditRefusal;

// The post's JSON address: canonical host, path without trailing "/" + ".json".
std::string reddit_json_address(const Url& post);
// The media of a decoded post reply (at least one), or throws CollectError.
std::vector<MediaLink> walk_reddit_post(const std::string& json_text);
// Requests the post and walks it; throws CollectError.
std::vector<MediaLink> read_reddit_post(const Url& post);

}  // namespace ql::collect
