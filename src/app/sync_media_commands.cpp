#include "app/app.hpp"
#include "app/commands.hpp"
#include "ipc/args.hpp"
#include "ipc/raw.hpp"
#include "media/ingest.hpp"
#include "sync/apply.hpp"
#include "sync/blobs.hpp"

namespace ql::app {

ipc::Answer cmd_missing_shas(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const auto pairs = args.decode("shas", [](const ipc::Json& shas) {
    if (!shas.is_array()) throw ipc::DecodeReason(ipc::invalid_type(shas, "a sequence"));
    std::vector<std::pair<std::string, std::string>> out;
    for (const ipc::Json& pair : shas) {
      if (!pair.is_array()) throw ipc::DecodeReason(ipc::invalid_type(pair, "a tuple of size 2"));
      if (pair.size() != 2) {
        throw ipc::DecodeReason("invalid length " + std::to_string(pair.size()) +
                                ", expected a tuple of size 2");
      }
      out.emplace_back(ipc::decode_text(pair[0]), ipc::decode_text(pair[1]));
    }
    return out;
  });
  return ipc::Answer::json(ipc::Json(sync::missing_shas(app.state().media_dir, pairs)));
}

ipc::Answer cmd_store_blob(App& app, const ipc::Call& call) {
  const std::string_view bytes = ipc::raw_body(call);
  sync::store_blob(app.state().media_dir, bytes, ipc::header_value(call, "x-sha"),
                   ipc::header_value(call, "x-ext"));
  return ipc::Answer::null();
}

ipc::Answer cmd_sync_apply(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const std::string binder_id = args.text("binderId");
  const std::string me = args.text("me");
  const auto memes = args.decode("memes", [](const ipc::Json& list) {
    if (!list.is_array()) throw ipc::DecodeReason(ipc::invalid_type(list, "a sequence"));
    std::vector<sync::RemoteMeme> out;
    out.reserve(list.size());
    for (const ipc::Json& item : list) out.push_back(sync::decode_remote_meme(item));
    return out;
  });
  const std::int64_t cursor = args.int64("cursor");

  AppState& state = app.state();
  sync::PageResult result;
  {
    auto conn = state.conn();
    result = sync::apply_page(conn.db(), state.media_dir, binder_id, me, memes, cursor);
    // Once the page is committed, and still under conn, as a delete does.
    media::remove_unused_media(state, conn.db(), result.unused_files);
  }
  // Only a page that changed something is announced: each announcement
  // reloads both windows' lists and asks for another round, so a page held
  // back for its files, applied again every round, would sync without end.
  if (result.changed) app.emit_library_changed();
  return ipc::Answer::json(ipc::Json(result.count));
}

}  // namespace ql::app
