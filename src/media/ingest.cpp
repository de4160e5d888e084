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
#include "media/sha256.hpp"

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

// The row work, under the conn lock. `restore` writes the media file again
// when it went missing after it was placed: a removal that ran between the
// write and the lock sees no row for the hash and deletes the file.
db::Meme store_rows(db::Library& library, const Found& f, const IngestMeta& meta,
                    const std::function<void()>& restore) {
  auto conn = library.conn();
  db::Database& db = conn.db();
  if (!entry_exists(f.path)) restore();

  std::optional<std::string> id;
  if (!meta.parent_id) {
    if (meta.distinct) {
      db::Statement stmt(db,
                         "SELECT id FROM memes WHERE sha256 = ?1 AND template IS ?2 ORDER BY "
                         "created_at LIMIT 1");
      stmt.bind(1, f.sha256).bind(2, meta.template_json);
      if (stmt.step()) id = stmt.text(0);
    } else {
      db::Statement stmt(db, "SELECT id FROM memes WHERE sha256 = ?1 ORDER BY created_at LIMIT 1");
      stmt.bind(1, f.sha256);
      if (stmt.step()) id = stmt.text(0);
    }
  }

  if (!id) {
    db::NewMeme row;
    row.id = new_uuid_v4();
    row.sha256 = f.sha256;
    row.kind = meta.kind ? *meta.kind : f.info.kind;
    row.mime = f.info.mime;
    row.ext = f.info.ext;
    row.bytes = f.bytes;
    if (f.size) {
      row.width = f.size->width;
      row.height = f.size->height;
    }
    row.title = std::string(db::unicode::trim(meta.title));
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
  return std::move(*meme);
}

// Streams `file` into a new file `part` while hashing it.
std::string copy_hashing(const fs::path& file, const fs::path& part, std::int64_t& bytes) {
  UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) throw_errno();
  UniqueFd out(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out) throw_errno();
  Sha256 hash;
  try {
    bytes = static_cast<std::int64_t>(copy_fd(in.get(), out.get(), &hash));
    if (::close(out.release()) != 0) throw_errno();
  } catch (...) {
    ::unlink(part.c_str());
    throw;
  }
  return hash.hex();
}

}  // namespace

db::Meme ingest(db::Library& library, std::string_view bytes, const IngestMeta& meta) {
  auto info = classify_media(bytes);
  if (!info) throw ipc::CommandError(kNotMedia);
  Found f;
  f.info = std::move(*info);
  f.sha256 = sha256_hex(bytes);
  f.bytes = static_cast<std::int64_t>(bytes.size());
  f.path = checked_media_path(library.media_dir, f.sha256, f.info.ext);
  auto place = [&] {
    make_parent(f.path);
    write_file_atomically(f.path, bytes);
  };
  if (!entry_exists(f.path)) place();
  MemorySource source(bytes);
  f.size = probe_dimensions(source, f.info.mime);
  return store_rows(library, f, meta, place);
}

db::Meme ingest_file(db::Library& library, const fs::path& file, const IngestMeta& meta) {
  // One read of the source: copied and hashed together into a private name,
  // then classified from that copy, so what is classified is what is stored.
  const fs::path incoming = library.media_dir / (".incoming-" + random_hex(8) + ".part");
  Found f;
  f.sha256 = copy_hashing(file, incoming, f.bytes);
  bool incoming_left = true;
  try {
    FileSource copy(incoming);
    auto info = classify_source(copy);
    if (!info) throw ipc::CommandError(kNotMedia);
    f.info = std::move(*info);
    f.size = probe_dimensions(copy, f.info.mime);
    f.path = checked_media_path(library.media_dir, f.sha256, f.info.ext);
    if (!entry_exists(f.path)) {
      make_parent(f.path);
      if (::rename(incoming.c_str(), f.path.c_str()) != 0) throw_errno();
      incoming_left = false;
    }
  } catch (...) {
    ::unlink(incoming.c_str());
    throw;
  }
  if (incoming_left) ::unlink(incoming.c_str());

  auto restore = [&] {
    make_parent(f.path);
    const fs::path part = unique_part_path(f.path);
    std::int64_t n = 0;
    if (copy_hashing(file, part, n) != f.sha256) {
      ::unlink(part.c_str());
      throw ipc::CommandError("The file changed while it was being saved.");
    }
    if (::rename(part.c_str(), f.path.c_str()) != 0) {
      const int err = errno;
      ::unlink(part.c_str());
      throw std::system_error(err, std::generic_category());
    }
  };
  return store_rows(library, f, meta, restore);
}

}  // namespace ql::media
