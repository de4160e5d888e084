/*
 * Turns incoming media into library records, from three kinds of source: raw bytes in a call, a
 * list of paths, or an already open file descriptor. Each route fills a media::IngestMeta, hands
 * it to the matching media::ingest function, and calls emit_library_changed only after something
 * was saved. The replies are the saved records as JSON.
 */
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/held_files.hpp"
#include "db/titles.hpp"
#include "ipc/args.hpp"
#include "ipc/raw.hpp"
#include "media/ingest.hpp"

namespace ql::app {

namespace {

std::string meme_json(const db::Meme& meme) {
  std::string out;
  db::serialize_meme(meme, out);
  return out;
}

// Pieces between the commas, as they are: no trimming, empty pieces kept.
std::vector<std::string> split_tags(const std::string& text) {
  // "a,,b" gives "a", "" and "b", and an empty text gives one empty piece. At the last piece comma
  // is npos, so the count passed to substr is larger than what is left and substr stops at the end
  // of the text.
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

}  // namespace

ipc::Answer cmd_ingest_bytes(App& app, const ipc::Call& call) {
  const std::string_view bytes = ipc::raw_body(call);
  media::IngestMeta meta;
  if (auto tags = ipc::header_value(call, "x-tags")) meta.tags = split_tags(*tags);
  // An explicit title wins, even an empty one; the name is only looked at when the x-title header
  // is absent.
  if (auto title = ipc::header_value(call, "x-title")) {
    meta.title = *title;
  } else if (auto name = ipc::header_value(call, "x-name")) {
    meta.title = db::title_from_name(*name);
  }
  meta.source_url = ipc::header_value(call, "x-source");
  meta.binder_id = ipc::header_value(call, "x-binder");
  meta.template_json = ipc::header_value(call, "x-template");
  meta.parent_id = ipc::header_value(call, "x-parent");
  meta.kind = ipc::header_value(call, "x-kind");
  // Only the header's presence counts: "x-distinct: 0" also sets it.
  meta.distinct = ipc::header_value(call, "x-distinct").has_value();
  const db::Meme meme = media::ingest(app.state(), bytes, meta);
  app.emit_library_changed();
  return ipc::Answer::json_text(meme_json(meme));
}

ipc::Answer cmd_ingest_paths(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const std::vector<std::string> paths = args.texts("paths");
  const std::optional<std::string> binder = args.optional_text("binderId");
  std::vector<db::Meme> memes;
  std::vector<std::string> errors;
  for (const std::string& path : paths) {
    media::IngestMeta meta;
    meta.title = db::title_from_name(path);
    meta.binder_id = binder;
    // Each path fails on its own, so one bad file doesn't stop those after it. chosen_path is
    // called inside the try for the same reason.
    try {
      memes.push_back(media::ingest_file(app.state(), app.chosen_path(path), meta));
    } catch (const std::exception& e) {
      errors.emplace_back(e.what());
    }
  }
  // Both windows reload on the announcement: only a save is worth one.
  if (!memes.empty()) app.emit_library_changed();
  // An error answer needs every path to have failed. With some saved, the reply lists just those;
  // an empty paths list gives an empty list, not an error.
  if (memes.empty() && !errors.empty()) {
    std::string text;
    for (std::size_t i = 0; i < errors.size(); ++i) text += (i == 0 ? "" : "\n") + errors[i];
    return ipc::Answer::error(text);
  }
  return ipc::Answer::json_text(db::meme_list_json(memes));
}

std::string ingest_held_file(App& app, int fd, std::string_view name,
                             std::optional<std::string> binder_id,
                             const std::function<void(std::uint64_t)>& copied) {
  media::IngestMeta meta;
  meta.title = db::title_from_name(std::string(name));
  meta.binder_id = std::move(binder_id);
  // If this throws, the exception goes to the caller and nothing is announced.
  const db::Meme meme = media::ingest_fd(app.state(), fd, meta, copied);
  app.emit_library_changed();
  return meme_json(meme);
}

}  // namespace ql::app
