/*
 * Turns a Reddit post into media links by way of the post's JSON form. read_reddit_post fetches it
 * with the Reddit agent and refuses replies that are not successful JSON, then walk_reddit_post
 * looks for media in a fixed order: hosted video, gallery, direct address, preview image. The
 * first source that yields something wins, and a post without any throws. The small lookup helpers
 * pass null along, so long member chains need no checks between steps.
 */
#include "collect/reddit.hpp"

#include <nlohmann/json.hpp>

#include "collect/hosts.hpp"
#include "util/json.hpp"

namespace ql::collect {

const std::string_view kRedditRefusal =
    "Reddit doesn't let apps read posts any more. On the post, use the Save to Quiplocker "
    "bookmark, or "
    "right-click the picture \u2192 Copy image and paste it here.";

namespace {

using nlohmann::json;

// A member or element that is missing or of another type counts as absent.
const json* at(const json* v, std::string_view key) {
  // find on a json value that is not an object would throw, so the type is tested first.
  if (v == nullptr || !v->is_object()) return nullptr;
  const auto it = v->find(key);
  return it == v->end() ? nullptr : &*it;
}
const json* first(const json* v) {
  if (v == nullptr || !v->is_array() || v->empty()) return nullptr;
  return &(*v)[0];
}
const std::string* text(const json* v) {
  return v != nullptr && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

// Only scheme, port and path are carried over, so a query on the link is lost.
// "/r/pics/comments/abc/" becomes "/r/pics/comments/abc.json".
std::string reddit_json_address(const Url& post) {
  Url u;
  u.scheme = post.scheme;
  u.port = post.port;
  u.host = std::string(hosts::kRedditCanonical);
  std::string path = post.path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  u.path = path + ".json";
  return u.href();
}

std::vector<MediaLink> walk_reddit_post(const std::string& json_text) {
  const json reply = util::parse_json_or_discarded(json_text);
  if (reply.is_discarded()) throw CollectError(std::string(kRedditRefusal));
  // The reply is expected to be an array whose first listing holds the post; with any other shape
  // `post` becomes null and the walk ends in the error at the bottom.
  const json* listing = first(&reply);
  const json* post = at(first(at(at(listing, "data"), "children")), "data");
  const json* source = post;
  // A crosspost carries its media in the original post, so title and media are both read from
  // there.
  if (const json* parent = first(at(post, "crosspost_parent_list"))) source = parent;

  std::optional<std::string> title;
  if (const auto* t = text(at(source, "title"))) title = *t;

  const std::string* video =
      text(at(at(at(source, "secure_media"), "reddit_video"), "fallback_url"));
  if (video == nullptr) video = text(at(at(at(source, "media"), "reddit_video"), "fallback_url"));
  // Drops the query; without a '?' find gives npos and substr keeps the whole address.
  if (video != nullptr) return {MediaLink{video->substr(0, video->find('?')), title}};

  std::vector<MediaLink> links;
  if (const json* items = at(at(source, "gallery_data"), "items");
      items != nullptr && items->is_array()) {
    for (const auto& item : *items) {
      const std::string* id = text(at(&item, "media_id"));
      if (id == nullptr) continue;
      // gallery_data gives the order, media_metadata the addresses by id. An animated item is
      // taken as GIF before its other forms, and items without an address are skipped.
      const json* sizes = at(at(at(source, "media_metadata"), *id), "s");
      const std::string* address = text(at(sizes, "gif"));
      if (address == nullptr) address = text(at(sizes, "u"));
      if (address == nullptr) address = text(at(sizes, "mp4"));
      if (address == nullptr) continue;
      std::string a = *address;
      replace_all(a, "&amp;", "&");
      links.push_back({std::move(a), title});
    }
    // A gallery without one usable item falls through to the other sources.
    if (!links.empty()) return links;
  }

  std::string direct;
  if (const auto* d = text(at(source, "url_overridden_by_dest"))) {
    direct = *d;
  } else if (const auto* u = text(at(source, "url"))) {
    direct = *u;
  }
  if (direct.find(hosts::kRedditMedia) != std::string::npos ||
      direct.find(hosts::kImgurMedia) != std::string::npos || is_media_url(direct)) {
    // A .gifv address stands for a page around a video, so the .mp4 beside it is asked for:
    // "a.gifv" becomes "a.mp4".
    replace_all(direct, ".gifv", ".mp4");
    return {MediaLink{std::move(direct), title}};
  }

  if (const json* image = first(at(at(source, "preview"), "images"))) {
    // The animated variants come first, since the plain source of an animated post may be a still.
    const std::string* address = text(at(at(at(at(image, "variants"), "mp4"), "source"), "url"));
    if (address == nullptr)
      address = text(at(at(at(at(image, "variants"), "gif"), "source"), "url"));
    if (address == nullptr) address = text(at(at(image, "source"), "url"));
    if (address != nullptr) {
      std::string a = *address;
      // Addresses in this JSON come with escaped ampersands; left so, their query parameters would
      // be misread.
      replace_all(a, "&amp;", "&");
      return {MediaLink{std::move(a), title}};
    }
  }
  throw CollectError("That Reddit post doesn't have a picture or video.");
}

std::vector<MediaLink> read_reddit_post(const Url& post) {
  http::Request req = with_reddit_agent(collect_request(reddit_json_address(post)));
  // Keeps an error page from being downloaded. fetch still returns the reply with its head, so the
  // same conditions are tested again below to raise the error.
  req.want_body = [](const http::Head& head) {
    return head.status >= 200 && head.status <= 299 &&
           content_type_of(head).find("json") != std::string::npos;
  };
  const http::Response reply = fetch_or_reach_error(req);
  if (reply.status < 200 || reply.status > 299) throw CollectError(std::string(kRedditRefusal));
  if (content_type_of(reply).find("json") == std::string::npos)
    throw CollectError(std::string(kRedditRefusal));
  // A body over the page limit counts as one that breaks off.
  if (!reply.body_read) throw CollectError(std::string(kRedditRefusal));
  return walk_reddit_post(reply.body);
}

}  // namespace ql::collect
