/*
 * Ties link collecting to the running app: the command unpacks its arguments, and collect_url
 * builds the environment through which the collector saves bytes and announces changes.
 */
#include "app/app.hpp"
#include "app/commands.hpp"
#include "collect/collect.hpp"
#include "ipc/args.hpp"
#include "media/ingest.hpp"

namespace ql::collect {

std::vector<db::Meme> collect_url(app::App& app, std::string_view link,
                                  const std::optional<std::string>& binder) {
  CollectEnv env;
  env.ingest = [&app](std::string_view bytes, const media::IngestMeta& meta) {
    return media::ingest(app.state(), bytes, meta);
  };
  env.library_changed = [&app] { app.emit_library_changed(); };
  // The CollectEnv argument selects the other overload, so this is no recursion; the lambdas hold
  // app by reference.
  return collect_url(env, link, binder);
}

}  // namespace ql::collect

namespace ql::app {

ipc::Answer cmd_ingest_url(App& app, const ipc::Call& call) {
  const ipc::Args args(call);
  const std::string url = args.text("url");
  const auto binder = args.optional_text("binderId");
  return ipc::Answer::json_text(db::meme_list_json(collect::collect_url(app, url, binder)));
}

}  // namespace ql::app
