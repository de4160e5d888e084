/*
 * Turns a pasted link into saved memes. The text is checked as a link, find_media picks a route
 * from its host and path, and the route returns media addresses with optional titles; collect_url
 * then downloads each one and hands the bytes to env.ingest. Routes throw CollectError when they
 * find nothing, which ends the whole collect. A failed download is only remembered, and is
 * reported if no file at all could be saved.
 */
#include "collect/collect.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "collect/hosts.hpp"
#include "collect/meta.hpp"
#include "collect/reddit.hpp"
#include "db/titles.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace ql::collect {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxFiles = 10;
constexpr std::size_t kMaxXTitle = 80;

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.rfind(prefix, 0) == 0;
}
bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Counts UTF-8 characters by their lead bytes, so the cut falls between characters and not inside
// one. The min covers a last sequence that claims more bytes than the string has.
std::string first_chars(const std::string& s, std::size_t n) {
  std::size_t count = 0, i = 0;
  while (i < s.size() && count < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return s.substr(0, std::min(i, s.size()));
}

// The whole key must equal a listed host, so a subdomain counts only if it is in the list.
bool is_x_host(std::string_view key) {
  return std::find(hosts::kX.begin(), hosts::kX.end(), key) != hosts::kX.end();
}

// Takes the digits after the first "/status/" or "/statuses/", wherever it stands:
// "/someone/status/123/photo/1" gives "123". The result is digits only, so x_route can put it into
// an address as it is.
std::optional<std::string> x_status_id(std::string_view path) {
  static const RE2 status(R"(/status(?:es)?/(\d+))");
  std::string id;
  if (RE2::PartialMatch(re2::StringPiece(path.data(), path.size()), status, &id)) return id;
  return std::nullopt;
}

std::vector<MediaLink> x_route(const std::string& id) {
  const std::string address = fmt::format("https://{}/status/{}", hosts::kTweetApi, id);
  http::Request req = collect_request(address);
  // The body of an error reply isn't wanted, as only its status goes into the message. The status
  // has to be tested before body_read for that reason.
  req.want_body = [](const http::Head& head) { return head.status >= 200 && head.status <= 299; };
  const http::Response reply = fetch_or_reach_error(req);
  if (reply.status < 200 || reply.status > 299) {
    throw CollectError(
        fmt::format("Couldn't read that post (X said {}).", http::status_text(reply.status)));
  }
  if (!reply.body_read) throw CollectError(reach_error("the reply is larger than the page limit"));
  json body;
  try {
    body = util::parse_json(reply.body);
  } catch (const std::exception& e) {
    throw CollectError(reach_error(e.what()));
  }
  const json* tweet = body.is_object() && body.contains("tweet") ? &body["tweet"] : nullptr;
  std::optional<std::string> title;
  if (tweet != nullptr && tweet->is_object() && tweet->contains("text") &&
      (*tweet)["text"].is_string()) {
    std::string text = (*tweet)["text"].get<std::string>();
    // The title is the post's text before its first link. Without a link, find returns npos and
    // substr keeps the whole text.
    text = text.substr(0, text.find("https://"));
    title = first_chars(std::string(util::trim_white_space(text)), kMaxXTitle);
  }
  const json* all = nullptr;
  if (tweet != nullptr && tweet->is_object() && tweet->contains("media") &&
      (*tweet)["media"].is_object() && (*tweet)["media"].contains("all")) {
    all = &(*tweet)["media"]["all"];
  }
  if (all == nullptr || !all->is_array())
    throw CollectError("That post doesn't have a picture or video.");
  std::vector<MediaLink> links;
  for (const auto& entry : *all) {
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string()) continue;
    std::string url = entry["url"].get<std::string>();
    const bool photo =
        entry.contains("type") && entry["type"].is_string() && entry["type"] == "photo";
    // Asks for the picture in its original size, unless the address already names one.
    if (photo && contains(url, hosts::kXMedia) && !contains(url, "name=")) url += "?name=orig";
    std::optional<std::string> t;
    if (title && !title->empty()) t = title;
    links.push_back({std::move(url), std::move(t)});
  }
  if (links.empty()) throw CollectError("That post doesn't have a picture or video.");
  return links;
}

// Needs no request: the address is built from the last part of the path. "funny-cat-abc123" gives
// the id "abc123" and the title "funny cat". Without a dash the whole part is the id and the title
// is empty, so collect_url names the file from its address. Trailing slashes are cut first, or the
// last part would be empty.
std::vector<MediaLink> giphy_route(const Url& link) {
  std::string_view path = link.path;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::string slug(path.substr(path.rfind('/') + 1));
  const auto dash = slug.rfind('-');
  const std::string id = dash == std::string::npos ? slug : slug.substr(dash + 1);
  return {MediaLink{fmt::format("https://{}/media/{}/giphy.gif", hosts::kGiphyMedia, id),
                    giphy_title(slug)}};
}

// Handles links no other route knows. The content type decides: an image or video is itself the
// result, an HTML page is searched for media in its metadata, and anything else is refused.
std::vector<MediaLink> page_route(const Url& link) {
  http::Request req = collect_request(link.href());
  req.want_body = [](const http::Head& head) {
    const std::string type = content_type_of(head);
    // A media body is skipped here because collect_url fetches that address again, with the larger
    // size limit for files.
    return !starts_with(type, "image/") && !starts_with(type, "video/") && contains(type, "html");
  };
  const http::Response reply = fetch_or_reach_error(req);
  const std::string type = content_type_of(reply);
  if (starts_with(type, "image/") || starts_with(type, "video/"))
    return {MediaLink{reply.url, std::nullopt}};
  if (contains(type, "html")) {
    if (!reply.body_read) throw CollectError(reach_error("the page is larger than 32 MiB"));
    if (auto found = read_page_meta(
            util::utf8_lossy(reply.body, util::Utf8Repair::whole_cut_sequence), reply.url))
      return {std::move(*found)};
    throw CollectError("Couldn't find a picture or video on that page.");
  }
  throw CollectError(fmt::format("That link is {}, not a meme.", type));
}

// Rules 3 to 6 of the route choice, for `link` and its host key.
std::vector<MediaLink> route_from_x(const Url& link, const std::string& key) {
  // A link to such a host without a post id, a profile for instance, falls through to page_route.
  if (is_x_host(key)) {
    if (auto id = x_status_id(link.path)) return x_route(*id);
  }
  if (key == hosts::kImgurMedia && ends_with(link.path, ".gifv")) {
    std::string address = link.href();
    // Imgur's .gifv address is a page around a video; the same name with .mp4 is the video file.
    replace_all(address, ".gifv", ".mp4");
    return {MediaLink{std::move(address), std::nullopt}};
  }
  if (ends_with(key, hosts::kGiphyDomain) && starts_with(link.path, "/gifs/"))
    return giphy_route(link);
  return page_route(link);
}

// Finds out where a share link leads by following it without reading the body. If it doesn't end
// at a post, the original link goes to route_from_x and not to find_media, which would send it
// straight back here.
std::vector<MediaLink> share_link(const Url& link) {
  const http::Request req = with_reddit_agent(collect_request(link.href()));
  http::Request head_only = req;
  head_only.want_body = [](const http::Head&) { return false; };
  const http::Response reply = fetch_or_reach_error(head_only);
  if (const auto final_url = parse_url(reply.url);
      final_url && contains(final_url->path, "/comments/")) {
    return read_reddit_post(*final_url);
  }
  return route_from_x(link, host_key(link));
}

struct Download {
  std::optional<db::Meme> meme;
  std::string error;
};

}  // namespace

// White space around the link is dropped, but any inside it means the text is more than a link, so
// a sentence containing one is refused.
std::optional<Url> text_as_link(std::string_view text) {
  const std::string_view trimmed = util::trim_white_space(text);
  if (has_unicode_space(trimmed)) return std::nullopt;
  auto url = parse_url(trimmed);
  if (!url || !url->is_http()) return std::nullopt;
  return url;
}

std::string host_key(const Url& url) {
  std::string key = url.host;
  if (starts_with(key, "www.")) key.erase(0, 4);
  return util::ascii_lower(key);
}

std::string giphy_title(std::string_view slug) {
  const auto last = slug.rfind('-');
  if (last == std::string_view::npos) return {};
  std::string out(slug.substr(0, last));
  std::replace(out.begin(), out.end(), '-', ' ');
  return out;
}

// The order matters: a path with "/comments/" already names the post and is read directly, even if
// "/s/" occurs in it too. Only a real share link costs the extra request.
std::vector<MediaLink> find_media(const Url& link) {
  const std::string key = host_key(link);
  if (ends_with(key, hosts::kRedditDomain) && contains(link.path, "/comments/"))
    return read_reddit_post(link);
  if (key == hosts::kRedditShortLink ||
      (ends_with(key, hosts::kRedditDomain) && starts_with(link.path, "/r/") &&
       contains(link.path, "/s/"))) {
    return share_link(link);
  }
  return route_from_x(link, key);
}

std::vector<db::Meme> collect_url(const CollectEnv& env, std::string_view link,
                                  const std::optional<std::string>& binder) {
  const auto parsed = text_as_link(link);
  if (!parsed) throw CollectError("That doesn't look like a link.");
  std::vector<MediaLink> links = find_media(*parsed);
  if (links.size() > kMaxFiles) links.resize(kMaxFiles);

  std::vector<db::Meme> saved;
  std::optional<std::string> error;
  // The try block is inside the loop so that one bad file doesn't lose the others. With several
  // failures, the last message is the one kept.
  for (const MediaLink& entry : links) {
    try {
      // Addresses from pages and JSON are parsed and written out again
      // before use; only http and https are fetched.
      const auto address = parse_url(entry.url);
      if (!address || !address->is_http()) {
        throw CollectError(reach_error("only http and https addresses are fetched"));
      }
      http::Request req = collect_request(address->href());
      // Judged by the file's own address, since a page on another site can point to a file there.
      if (contains(entry.url, hosts::kRedditShortLink) || contains(entry.url, "reddit")) {
        req = with_reddit_agent(std::move(req));
      }
      req.max_body = kMaxMediaBytes;
      req.want_body = [](const http::Head& head) {
        return head.status >= 200 && head.status <= 299;
      };
      http::Response reply = fetch_or_reach_error(req);
      if (reply.status < 200 || reply.status > 299) {
        throw CollectError(
            fmt::format("The file wasn't there ({}).", http::status_text(reply.status)));
      }
      if (reply.over_limit) throw CollectError("That file is over 200 MB.");
      media::IngestMeta meta;
      if (entry.title && !util::trim_white_space(*entry.title).empty()) {
        meta.title = *entry.title;
      } else if (!reply.url.empty()) {
        // Used when the route gave no title or a blank one. reply.url is the address the download
        // ended at.
        meta.title = db::title_from_name(reply.url);
      }
      // The source is the link the user gave, not the address of the file, so all files from one
      // post share it.
      meta.source_url = std::string(link);
      meta.binder_id = binder;
      const std::string bytes = std::move(reply.body);
      saved.push_back(env.ingest(bytes, meta));
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  if (env.library_changed) env.library_changed();
  // One saved file is enough for success; errors from the others are then not reported.
  if (!saved.empty()) return saved;
  throw CollectError(error.value_or("Nothing to save there."));
}

}  // namespace ql::collect
