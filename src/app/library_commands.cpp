#include <atomic>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/identity.hpp"
#include "db/binders.hpp"
#include "db/memes.hpp"
#include "db/settings.hpp"
#include "ipc/args.hpp"
#include "ipc/raw.hpp"
#include "media/ingest.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace ql::app {

namespace {

using ipc::Answer;
using ipc::Args;
using ipc::Call;
using ipc::Json;

db::MemePatch decode_meme_patch(const Args& args, std::string_view key) {
  return args.decode(key, [](const Json& value) {
    const ipc::Struct s(value, "MemePatch");
    db::MemePatch p;
    p.title = s.optional_text("title");
    p.slug = s.optional_text("slug");
    p.favorite = s.optional_bool("favorite");
    // The one field where null (no longer a template) differs from absence.
    if (const Json* t = s.get("template")) {
      p.template_json = t->is_null() ? std::optional<std::string>() : ipc::decode_text(*t);
    }
    p.tags = s.optional_texts("tags");
    p.width = s.optional_int64("width");
    p.height = s.optional_int64("height");
    return p;
  });
}

db::BinderUpsert decode_binder_upsert(const Args& args, std::string_view key) {
  return args.decode(key, [](const Json& value) {
    const ipc::Struct s(value, "BinderUpsert");
    db::BinderUpsert b;
    b.id = s.text("id");
    b.name = s.text("name");
    b.emoji = s.optional_text("emoji").value_or("");
    b.shared = s.optional_bool("shared").value_or(false);
    b.owner_id = s.optional_text("ownerId");
    b.invite_code = s.optional_text("inviteCode");
    if (const Json* m = s.get("members"); m != nullptr && !m->is_null()) b.members = *m;
    return b;
  });
}

// Database failures answer SQLite's own message.
template <class F>
auto with_conn(App& app, F&& work) {
  auto conn = app.state().conn();
  return work(conn.db());
}

// The same as one transaction: a failure part of the way, the commit's
// included, leaves the library exactly as it was.
template <class F>
auto in_transaction(App& app, F&& work) {
  auto conn = app.state().conn();
  db::Transaction tx(conn.db());
  auto result = work(conn.db());
  tx.commit();
  return result;
}

// The settings object of the reply; the sealed identity goes out readable,
// or not at all when it cannot be opened here.
std::string settings_text(App& app, const std::vector<std::pair<std::string, std::string>>& rows) {
  Json settings = db::settings_object(rows);
  auto it = settings.find(identity::kSettingKey);
  if (it != settings.end() && identity::is_sealed(*it)) {
    if (auto readable = identity::open(app.desktop().secrets, *it)) {
      *it = std::move(*readable);
    } else {
      settings.erase(it);
    }
  }
  return util::json_text(settings);
}

}  // namespace

Answer cmd_bootstrap(App& app, const Call& /*call*/) {
  // Reserving about the last answer's size spares growing a text of tens of
  // megabytes step by step.
  static std::atomic<std::size_t> last_size{0};
  std::string out;
  out.reserve(last_size.load() + last_size.load() / 8 + 4096);
  out += "{\"memes\":";
  std::vector<db::Binder> binders;
  std::vector<std::pair<std::string, std::string>> settings;
  {
    // The memes are written straight into the answer while conn is held, so
    // that a large library is never held twice in memory; the three reads
    // see one state of the library.
    auto conn = app.state().conn();
    db::append_memes_json(conn.db(), app.state().media_dir, out);
    binders = db::load_binders(conn.db());
    settings = db::load_settings(conn.db());
  }
  out += ",\"binders\":";
  db::serialize_binder_list(binders, out);
  out += ",\"settings\":";
  out += settings_text(app, settings);
  out += ",\"mediaDir\":";
  util::append_json_string(out, util::utf8_lossy(app.state().media_dir.string()));
  out += ",\"thumbsDir\":";
  util::append_json_string(out, util::utf8_lossy(app.state().thumbs_dir.string()));
  out += ",\"platform\":\"windows\"}";
  last_size.store(out.size());
  return Answer::json_text(std::move(out));
}

Answer cmd_list_memes(App& app, const Call& /*call*/) {
  std::string out;
  with_conn(app, [&](db::Database& db) {
    db::append_memes_json(db, app.state().media_dir, out);
    return 0;
  });
  return Answer::json_text(std::move(out));
}

Answer cmd_list_binders(App& app, const Call& /*call*/) {
  auto binders = with_conn(app, [](db::Database& db) { return db::load_binders(db); });
  return Answer::json_text(db::binder_list_json(binders));
}

Answer cmd_update_meme(App& app, const Call& call) {
  const Args args(call);
  const std::string id = args.text("id");
  const db::MemePatch patch = decode_meme_patch(args, "patch");
  auto meme = in_transaction(app, [&](db::Database& db) {
    db::apply_meme_patch(db, id, patch, true);
    return db::get_meme(db, app.state().media_dir, id);
  });
  if (!meme) throw ipc::CommandError("No such meme");
  app.emit_library_changed();
  std::string out;
  db::serialize_meme(*meme, out);
  return Answer::json_text(std::move(out));
}

Answer cmd_delete_meme(App& app, const Call& call) {
  const Args args(call);
  const std::string id = args.text("id");
  {
    auto conn = app.state().conn();
    std::optional<std::pair<std::string, std::string>> file;
    {
      db::Transaction tx(conn.db());
      file = db::delete_meme_row(conn.db(), id);
      tx.commit();
    }
    // Only once the rows are gone for good, and still under conn, so no
    // ingest here can reuse the file meanwhile.
    if (file) media::remove_unused_media(app.state(), conn.db(), {*file});
  }
  app.emit_library_changed();
  return Answer::null();
}

Answer cmd_set_membership(App& app, const Call& call) {
  const Args args(call);
  const std::string binder_id = args.text("binderId");
  const std::string meme_id = args.text("memeId");
  const bool member = args.boolean("member");
  in_transaction(app, [&](db::Database& db) {
    db::set_membership_row(db, binder_id, meme_id, member);
    return 0;
  });
  app.emit_library_changed();
  return Answer::null();
}

Answer cmd_upsert_binder(App& app, const Call& call) {
  const Args args(call);
  const db::BinderUpsert binder = decode_binder_upsert(args, "binder");
  in_transaction(app, [&](db::Database& db) {
    db::upsert_binder_row(db, binder);
    return 0;
  });
  app.emit_library_changed();
  return Answer::null();
}

Answer cmd_delete_binder(App& app, const Call& call) {
  const Args args(call);
  const std::string id = args.text("id");
  const bool drop_others = args.boolean("dropOthers");
  {
    auto conn = app.state().conn();
    std::vector<std::pair<std::string, std::string>> files;
    {
      db::Transaction tx(conn.db());
      files = db::delete_binder_rows(conn.db(), id, drop_others);
      tx.commit();
    }
    media::remove_unused_media(app.state(), conn.db(), files);
  }
  app.emit_library_changed();
  return Answer::null();
}

}  // namespace ql::app
