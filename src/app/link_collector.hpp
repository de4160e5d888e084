// The link collection that clipboard reading and save links use: the
// collector of collect/, unless a test puts its own in place.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/memes.hpp"

namespace ql::app {

class App;

// Saves the media behind `url`; returns the kept records or throws the text.
using LinkCollector = std::function<std::vector<db::Meme>(
    App& app, const std::string& url, const std::optional<std::string>& binder)>;

void set_link_collector(LinkCollector collector);
std::vector<db::Meme> collect_link(App& app, const std::string& url,
                                   const std::optional<std::string>& binder);

// `text` trimmed of surrounding white space when it is one http or https
// link with no white space inside.
std::optional<std::string> text_as_link(std::string_view text);

}  // namespace ql::app
