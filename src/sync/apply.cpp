#include "sync/apply.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <type_traits>

#include "db/titles.hpp"
#include "ipc/args.hpp"
#include "media/paths.hpp"
#include "media/render_outputs.hpp"
#include "util/media_names.hpp"
#include "util/text.hpp"

namespace ql::sync {

namespace {

template <class T>
T decode_field(const ipc::Struct& s, std::string_view key, bool always_given) {
  if constexpr (std::is_same_v<T, std::string>) {
    return s.text(key);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return always_given ? T(s.text(key)) : s.optional_text(key);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return s.int64(key);
  } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
    return always_given ? T(s.int64(key)) : s.optional_int64(key);
  } else {
    static_assert(std::is_same_v<T, bool>, "a meme column is text, an integer or a bool");
    return s.boolean(key);
  }
}

// The fields of one part, in the table's order: the first field that is
// missing or of the wrong type is the one the rejection names.
void decode_part(const ipc::Struct& s, db::PeerField part, RemoteMeme& m) {
  db::for_each_meme_column([&](int, const auto& column) {
    using Value = typename std::decay_t<decltype(column)>::Value;
    if (column.peer != part) return;
    m.*column.inserted = decode_field<Value>(s, column.key, part == db::PeerField::kOrigin);
  });
}

}  // namespace

RemoteMeme decode_remote_meme(const ipc::Json& value) {
  const ipc::Struct s(value, "RemoteMeme");
  RemoteMeme m;
  decode_part(s, db::PeerField::kContent, m);
  const ipc::Json* tags = s.get("tags");
  if (tags == nullptr) throw ipc::DecodeReason("missing field `tags`");
  m.tags = ipc::decode_texts(*tags);
  decode_part(s, db::PeerField::kOrigin, m);
  m.deleted = s.boolean("deleted");
  return m;
}

namespace {

void upsert_membership(db::Database& db, const std::string& binder_id, const RemoteMeme& m) {
  db::Statement stmt(db,
                     "INSERT INTO binder_memes (binder_id, meme_id, added_at, synced) VALUES (?1, "
                     "?2, ?3, 1)\n"
                     "             ON CONFLICT(binder_id, meme_id) DO UPDATE SET synced = 1");
  stmt.bind(1, binder_id).bind(2, m.id).bind(3, m.created_at).run();
}

bool media_present(const std::filesystem::path& media_dir, const RemoteMeme& m) {
  if (!media::is_blob_name(m.sha256, m.ext)) return false;
  struct stat st {};
  return ::stat(util::media_file_path(media_dir, m.sha256, m.ext).c_str(), &st) == 0;
}

// Whether taking the remote fields would change the stored ones: each
// compared as apply_meme_patch and set_tags would store it.
bool fields_differ(const db::Meme& local, const RemoteMeme& m) {
  if (util::trim_white_space(m.title) != local.title) return true;
  if (m.template_json != local.template_json) return true;
  if (db::slugify(m.slug) != local.slug) return true;
  std::vector<std::string> tags;
  tags.reserve(m.tags.size());
  for (const std::string& raw : m.tags) {
    std::string tag = db::normalize_tag(raw);
    if (!tag.empty()) tags.push_back(std::move(tag));
  }
  // The stored tags come in byte order, as std::string sorts.
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  return tags != local.tags;
}

bool member_of(const db::Meme& local, const std::string& binder_id) {
  return std::find(local.binders.begin(), local.binders.end(), binder_id) != local.binders.end();
}

}  // namespace

PageResult apply_page(db::Database& db, const std::filesystem::path& media_dir,
                      const std::string& binder_id, const std::string& me,
                      const std::vector<RemoteMeme>& memes, std::int64_t cursor) {
  // All or nothing: a page that fails part of the way leaves the library
  // and the cursor as they were, and the caller asks for it again.
  db::Transaction page(db);
  PageResult out;
  for (const RemoteMeme& m : memes) {
    const auto local = db::get_meme(db, media_dir, m.id);
    if (m.deleted) {
      {
        db::Statement stmt(db, "DELETE FROM binder_memes WHERE binder_id = ?1 AND meme_id = ?2");
        if (stmt.bind(1, binder_id).bind(2, m.id).run() > 0) {
          ++out.count;
          out.changed = true;
        }
      }
      bool only_here = local && local->owner_id;
      if (only_here) {
        for (const std::string& b : local->binders) only_here = only_here && b == binder_id;
      }
      if (only_here) {
        if (auto file = db::delete_meme_row(db, m.id)) out.unused_files.push_back(*file);
        out.changed = true;
        // Only this binder's pending removal is settled by the remote
        // delete; the user's removals from other binders still have to
        // reach the server.
        db::Statement stmt(db, "DELETE FROM removals WHERE binder_id = ?1 AND meme_id = ?2");
        stmt.bind(1, binder_id).bind(2, m.id).run();
      }
      continue;
    }
    if (local) {
      // A meme that comes again as it is here is left as it is: patching it
      // would only move its updated_at.
      if (!local->dirty && fields_differ(*local, m)) {
        db::MemePatch patch;
        patch.title = m.title;
        patch.slug = m.slug;
        patch.tags = m.tags;
        patch.template_json = m.template_json;
        db::apply_meme_patch(db, m.id, patch, false);
        out.changed = true;
      }
      if (!member_of(*local, binder_id)) out.changed = true;
      upsert_membership(db, binder_id, m);
      ++out.count;
      continue;
    }
    // A remote meme is inserted only once its media file is here.
    if (!media_present(media_dir, m)) {
      out.skipped.push_back(m.id);
      continue;
    }
    db::NewMeme row = m;  // the entry's row part
    // Our own memes come back without an owner.
    if (m.owner_id == me) {
      row.owner_id.reset();
      row.owner_name.reset();
    }
    db::insert_meme(db, row);
    db::set_tags(db, m.id, m.tags);
    upsert_membership(db, binder_id, m);
    ++out.count;
    out.changed = true;
  }
  // Past a meme left out the cursor would lose it for good: its file may
  // have gone since the caller looked (a delete of another meme with the
  // same picture), so the caller asks for the page again.
  if (out.skipped.empty()) {
    db::Statement stmt(db, "UPDATE binders SET cursor = ?2 WHERE id = ?1");
    stmt.bind(1, binder_id).bind(2, cursor).run();
  }
  page.commit();
  return out;
}

}  // namespace ql::sync
