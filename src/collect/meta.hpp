// The picture or video a page advertises in its Open Graph and Twitter card
// meta tags, found with regular expressions over the raw text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "collect/media_link.hpp"

namespace ql::collect {

// The decoded content of the first key (in order) that has a matching tag.
std::optional<std::string> meta_content(std::string_view page,
                                        std::span<const std::string_view> keys);

// The chosen media address resolved against `page_url`, with the cleaned title.
std::optional<MediaLink> read_page_meta(std::string_view page, std::string_view page_url);

}  // namespace ql::collect
