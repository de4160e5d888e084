/*
 * Helpers that the collection routes share for building requests, reading reply types and judging
 * addresses. A route starts from collect_request, may swap the agent, and runs it through
 * fetch_or_reach_error, which turns client failures into the text shown to the user.
 */
#include "collect/media_link.hpp"

#include <array>

#include "util/text.hpp"

namespace ql::collect {

http::Request collect_request(std::string url) {
  http::Request r;
  r.url = std::move(url);
  r.user_agent = std::string(kBrowserAgent);
  r.max_redirects = 8;
  r.timeout = std::chrono::seconds(60);
  r.max_body = kMaxPageBytes;
  return r;
}

http::Request with_reddit_agent(http::Request request) {
  // Removes the header in any letter case first, so exactly one agent is sent; fetch then leaves
  // out request.user_agent.
  std::erase_if(request.headers,
                [](const auto& h) { return util::ascii_iequals(h.first, "user-agent"); });
  request.headers.emplace_back("User-Agent", std::string(kRedditAgent));
  return request;
}

std::string reach_error(std::string_view client_error) {
  return "Couldn't reach that link: " + std::string(client_error);
}

std::string content_type_of(const http::Head& head) {
  const std::string* value = head.header("content-type");
  if (value == nullptr) return {};
  std::string out;
  for (const char ch : *value) {
    const auto c = static_cast<unsigned char>(ch);
    // One odd byte rejects the whole value, so later searches for a type in it find nothing.
    if ((c < 32 || c > 126) && c != '\t') return {};
    out.push_back(util::ascii_lower(static_cast<char>(c)));
  }
  return out;
}

bool is_media_url(std::string_view address) {
  // Query and fragment are cut off before the ending is compared: "a.PNG?w=5" becomes "a.png" and
  // matches.
  const auto cut = address.find_first_of("?#");
  const std::string part = util::ascii_lower(address.substr(0, cut));
  static constexpr std::array<std::string_view, 9> kExts = {
      ".gif", ".png", ".jpg", ".jpeg", ".webp", ".mp4", ".webm", ".mov", ".gifv"};
  for (const auto ext : kExts) {
    if (part.size() >= ext.size() && part.compare(part.size() - ext.size(), ext.size(), ext) == 0) {
      return true;
    }
  }
  return false;
}

// One pass from left to right; inserted text is not searched again. An empty `from` must return
// early, as the loop would never advance.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty() || text.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(from, start);
    if (at == std::string::npos) break;
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

http::Response fetch_or_reach_error(const http::Request& request) {
  try {
    return http::fetch(request);
  } catch (const http::Failure& e) {
    throw CollectError(reach_error(e.what()));
  }
}

}  // namespace ql::collect
