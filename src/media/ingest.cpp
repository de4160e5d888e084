#include "media/ingest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <system_error>

#include "db/binders.hpp"
#include "db/titles.hpp"
#include "db/unicode.hpp"
#include "ipc/call.hpp"
#include "media/classify.hpp"
#include "media/dimensions.hpp"
#include "media/fileio.hpp"
#include "media/paths.hpp"
#include "media/render_outputs.hpp"
#include "media/sha256.hpp"
#include "media/whole.hpp"
#include "util/file.hpp"
#include "util/text.hpp"

namespace ql::media {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotMedia = "That isn't an image, GIF or video Quiplocker can read.";

void make_parent(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw std::system_error(ec);
}

struct Found {
  MediaInfo info;
  std::string sha256;
  std::int64_t bytes = 0;
  std::optional<Size> size;
  fs::path path;
};

// A media file that vanishes before its rows are stored is placed again this
// many times before the ingest gives up.
constexpr int kPlaceAttempts = 3;

// The row work, in one transaction under the conn lock, so that a failure
// or a crash part of the way leaves no row without its tags or membership.
// Nothing when the media file is missing: a removal that ran between the
// write and the transaction, here or in another copy of the program, saw no
// row for the hash and deleted it. `placed` says whether this call wrote
// the file; when the rows fail, such a file goes again unless another row
// uses it.
std::optional<db::Meme> try_store_rows(db::Library& library, const Found& f, const IngestMeta& meta,
                                       bool placed) {
  auto conn = library.conn();
  db::Database& db = conn.db();
  try {
    db::Transaction tx(db);
    // Checked under the database's write lock, which a removal takes too.
    if (!util::entry_exists(f.path)) return std::nullopt;

    std::optional<std::string> id;
    if (!meta.parent_id) {
      if (meta.distinct) {
        db::Statement stmt(db,
                           "SELECT id FROM memes WHERE sha256 = ?1 AND template IS ?2 ORDER BY "
                           "created_at LIMIT 1");
        stmt.bind(1, f.sha256).bind(2, meta.template_json);
        if (stmt.step()) id = stmt.text(0);
      } else {
        db::Statement stmt(db,
                           "SELECT id FROM memes WHERE sha256 = ?1 ORDER BY created_at LIMIT 1");
        stmt.bind(1, f.sha256);
        if (stmt.step()) id = stmt.text(0);
      }
    }

    if (!id) {
      db::NewMeme row;
      row.id = util::new_uuid_v4();
      row.sha256 = f.sha256;
      row.kind = meta.kind ? *meta.kind : f.info.kind;
      row.mime = f.info.mime;
      row.ext = f.info.ext;
      row.bytes = f.bytes;
      if (f.size) {
        row.width = f.size->width;
        row.height = f.size->height;
      }
      row.title = std::string(util::trim_white_space(meta.title));
      row.slug = db::slugify(meta.title);
      row.source_url = meta.source_url;
      row.template_json = meta.template_json;
      row.parent_id = meta.parent_id;
      row.created_at = db::now_ms();
      db::insert_meme(db, row);
      id = row.id;
      if (!meta.tags.empty()) db::set_tags(db, *id, meta.tags);
    }
    if (meta.binder_id) db::set_membership_row(db, *meta.binder_id, *id, true);

    auto meme = db::get_meme(db, library.media_dir, *id);
    if (!meme) throw ipc::CommandError("vanished");
    tx.commit();
    return meme;
  } catch (...) {
    // Rolled back by now; the file is checked under a fresh hold.
    if (placed) remove_unused_media(library, db, {{f.sha256, f.info.ext}});
    throw;
  }
}

// Stores the rows; a media file that vanished meanwhile is placed again by
// `place` with no lock held, since placing copies the whole file and every
// command waits for the lock.
db::Meme store_rows(db::Library& library, const Found& f, const IngestMeta& meta,
                    const std::function<void()>& place, bool placed, IngestSteps* steps) {
  for (int attempt = 1;; ++attempt) {
    if (steps != nullptr) steps->before_rows();
    if (auto meme = try_store_rows(library, f, meta, placed)) return std::move(*meme);
    if (attempt == kPlaceAttempts) {
      throw ipc::CommandError("The file was removed from the library while it was being saved.");
    }
    if (steps != nullptr) steps->placing_again();
    place();
    placed = true;
  }
}

// The type of bytes the program can show: a picture that paints nothing is
// refused like any other file it cannot read.
MediaInfo classify_whole(ByteSource& source) {
  auto info = classify_source(source);
  if (!info || !picture_is_whole(source, info->mime)) throw ipc::CommandError(kNotMedia);
  return std::move(*info);
}

// Streams `in`, from its start, into `part` while hashing it.
std::string copy_hashing(int in, util::PartFile& part, std::int64_t& bytes,
                         const CopyProgress& progress = {}) {
  if (::lseek(in, 0, SEEK_SET) < 0) util::throw_errno();
  Sha256 hash;
  bytes = static_cast<std::int64_t>(copy_fd(in, part.fd(), &hash, progress));
  return hash.hex();
}

}  // namespace

void remove_unused_media(db::Library& library, db::Database& db,
                         const std::vector<std::pair<std::string, std::string>>& files) {
  if (files.empty()) return;
  try {
    db::Transaction hold(db);
    for (const auto& [sha, ext] : files) {
      db::Statement stmt(db, "SELECT COUNT(*) FROM memes WHERE sha256 = ?1");
      stmt.bind(1, sha);
      if (stmt.step() && stmt.int64(0) == 0) remove_media_files(library, sha, ext);
    }
    hold.commit();  // wrote nothing; ends the hold
  } catch (const std::exception&) {
    // What cannot be checked stays: a stray file costs space, a lost one a meme.
  }
}

db::Meme ingest(db::Library& library, std::string_view bytes, const IngestMeta& meta,
                IngestSteps* steps) {
  MemorySource source(bytes);
  Found f;
  f.info = classify_whole(source);
  f.sha256 = sha256_hex(bytes);
  f.bytes = static_cast<std::int64_t>(bytes.size());
  f.path = checked_media_path(library.media_dir, f.sha256, f.info.ext);
  f.size = probe_dimensions(source, f.info.mime);
  auto place = [&] {
    make_parent(f.path);
    util::replace_file(f.path, bytes, {.durable = false});
  };
  bool placed = false;
  if (!util::entry_exists(f.path)) {
    place();
    placed = true;
  }
  return store_rows(library, f, meta, place, placed, steps);
}

db::Meme ingest_file(db::Library& library, const fs::path& file, const IngestMeta& meta,
                     const CopyProgress& progress, IngestSteps* steps) {
  const OpenedFile in = open_regular_file(file);
  return ingest_fd(library, in.fd.get(), meta, progress, steps);
}

db::Meme ingest_fd(db::Library& library, int file, const IngestMeta& meta,
                   const CopyProgress& progress, IngestSteps* steps) {
  Found f;
  bool placed = false;
  {
    // One read of the source: copied and hashed together into a private
    // name, then classified from that copy, so what is classified is what
    // is stored. A copy that is not moved into place goes at the brace.
    util::PartFile incoming(
        AT_FDCWD,
        [&library] {
          return (library.media_dir / (".incoming-" + util::random_hex(8) + ".part")).string();
        },
        0644);
    f.sha256 = copy_hashing(file, incoming, f.bytes, progress);
    FileSource copy(incoming.name());
    f.info = classify_whole(copy);
    f.size = probe_dimensions(copy, f.info.mime);
    f.path = checked_media_path(library.media_dir, f.sha256, f.info.ext);
    if (!util::entry_exists(f.path)) {
      make_parent(f.path);
      incoming.finish(f.path.string());
      placed = true;
    }
  }

  auto place = [&] {
    make_parent(f.path);
    util::PartFile part = util::PartFile::beside(f.path);
    std::int64_t n = 0;
    if (copy_hashing(file, part, n) != f.sha256) {
      throw ipc::CommandError("The file changed while it was being saved.");
    }
    part.finish(f.path.string());
  };
  return store_rows(library, f, meta, place, placed, steps);
}

}  // namespace ql::media
