// What every collection route shares: the media link record, the two user
// agents, the client settings, the one "Couldn't reach" text, the content type
// of a reply as routes compare it, and the media-address test.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "collect/http.hpp"
#include "util/media_names.hpp"

namespace ql::collect {

// One media file found behind a link.
struct MediaLink {
  std::string url;
  std::optional<std::string> title;  // may be present and empty

  bool operator==(const MediaLink&) const = default;
};

inline constexpr std::string_view kBrowserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/130.0 Safari/537.36 Quiplocker/0.1";
inline constexpr std::string_view kRedditAgent =
    "desktop:com.quiplocker.app:v0.1 (by /u/quiplocker)";

// The largest media file collected.
using util::kMaxMediaBytes;
// Pages and JSON replies are read whole; this bounds them.
inline constexpr std::size_t kMaxPageBytes = 32u << 20;

// A GET with the collection settings: browser agent, 60 s, 8 redirects.
http::Request collect_request(std::string url);
// The same request carrying only the Reddit user agent.
http::Request with_reddit_agent(http::Request request);

// "Couldn't reach that link: <client error>"
std::string reach_error(std::string_view client_error);

// Lower-cased Content-Type, or empty when absent or not visible ASCII and tab.
std::string content_type_of(const http::Head& head);

bool is_media_url(std::string_view address);

// `text` with every `from` replaced by `to`.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// The error every route and the download step throw with their text.
class CollectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs the request; a failure to complete it throws CollectError(reach_error).
// A page body over kMaxPageBytes counts as a body that cannot be read.
http::Response fetch_or_reach_error(const http::Request& request);

}  // namespace ql::collect
