// Link collection: a web link becomes library memes. The route is picked by
// the link's host, the route lists the media files, and each file is
// downloaded (at most ten, 200 MiB each) and handed to ingest.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/media_link.hpp"
#include "collect/url.hpp"
#include "db/memes.hpp"
#include "media/ingest.hpp"

namespace ql::app {
class App;
}

namespace ql::collect {

// The text as one http or https link: trimmed, no white space inside.
std::optional<Url> text_as_link(std::string_view text);
// The link's host without one leading "www.", lower case.
std::string host_key(const Url& url);
// "giphy-page-words-id" → "giphy page words"
std::string giphy_title(std::string_view slug);

// What a collection needs from the program, so that callers and tests can
// supply their own.
struct CollectEnv {
  // Saves one file's bytes; throws with the user-facing text on failure.
  std::function<db::Meme(std::string_view bytes, const media::IngestMeta& meta)> ingest;
  // "library-changed", emitted once after the download step.
  std::function<void()> library_changed;
};

// The media files behind the link (the route step alone); throws CollectError.
std::vector<MediaLink> find_media(const Url& link);

// Collects `link`; throws CollectError (or the ingest's error) with the text
// to show. Runs the requests one at a time on the calling thread.
std::vector<db::Meme> collect_url(const CollectEnv& env, std::string_view link,
                                  const std::optional<std::string>& binder);

// The same with the program's ingest and event; callable from any task of
// the runtime (the ingest_url command, the clipboard reader, background saves).
std::vector<db::Meme> collect_url(app::App& app, std::string_view link,
                                  const std::optional<std::string>& binder);

}  // namespace ql::collect
