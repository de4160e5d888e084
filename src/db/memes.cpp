#include "db/memes.hpp"

#include <algorithm>
#include <unordered_map>

#include "db/titles.hpp"
#include "db/unicode.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace ql::db {

namespace {

constexpr std::string_view kMemeCols =
    "id, sha256, kind, mime, ext, bytes, width, height, title, slug, source_url, template, "
    "parent_id, favorite, use_count, last_used_at, owner_id, owner_name, thumb, dirty, "
    "created_at, updated_at";

// Reads columns 1 to 21 (everything but the id and the path) into `m`,
// reusing its buffers.
void fill_columns(const Statement& row, Meme& m) {
  m.sha256 = row.text(1);
  m.kind = row.text(2);
  m.mime = row.text(3);
  m.ext = row.text(4);
  m.bytes = row.int64(5);
  m.width = row.optional_int64(6);
  m.height = row.optional_int64(7);
  m.title = row.text(8);
  m.slug = row.text(9);
  m.source_url = row.optional_text(10);
  m.template_json = row.optional_text(11);
  m.parent_id = row.optional_text(12);
  m.favorite = row.int64(13) != 0;
  m.use_count = row.int64(14);
  m.last_used_at = row.optional_int64(15);
  m.owner_id = row.optional_text(16);
  m.owner_name = row.optional_text(17);
  m.thumb = row.optional_text(18);
  m.dirty = row.int64(19) != 0;
  m.created_at = row.int64(20);
  m.updated_at = row.int64(21);
}

Meme meme_from_row(const Statement& row, const std::filesystem::path& media_dir) {
  Meme m;
  m.path = util::utf8_lossy(media_file_path(media_dir, row.text(1), row.text(4)).string());
  m.id = row.text(0);
  fill_columns(row, m);
  return m;
}

// A meme's columns as the JSON record needs them, read in place from a
// row or taken from a Meme: both are written by the one append_head.
struct MemeFields {
  std::string_view id, sha256, kind, mime, ext;
  std::int64_t bytes = 0;
  std::optional<std::int64_t> width, height;
  std::string_view title, slug;
  std::optional<std::string_view> source_url, template_json, parent_id;
  bool favorite = false;
  std::int64_t use_count = 0;
  std::optional<std::int64_t> last_used_at;
  std::optional<std::string_view> owner_id, owner_name, thumb;
  bool dirty = false;
  std::int64_t created_at = 0, updated_at = 0;
};

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

MemeFields fields_of(const Meme& m) {
  return MemeFields{m.id,
                    m.sha256,
                    m.kind,
                    m.mime,
                    m.ext,
                    m.bytes,
                    m.width,
                    m.height,
                    m.title,
                    m.slug,
                    view_of(m.source_url),
                    view_of(m.template_json),
                    view_of(m.parent_id),
                    m.favorite,
                    m.use_count,
                    m.last_used_at,
                    view_of(m.owner_id),
                    view_of(m.owner_name),
                    view_of(m.thumb),
                    m.dirty,
                    m.created_at,
                    m.updated_at};
}

// Columns 0 to 21 of a row of kMemeCols, in place.
MemeFields fields_from_row(const Statement& row) {
  return MemeFields{row.text_view(0),
                    row.text_view(1),
                    row.text_view(2),
                    row.text_view(3),
                    row.text_view(4),
                    row.int64(5),
                    row.optional_int64(6),
                    row.optional_int64(7),
                    row.text_view(8),
                    row.text_view(9),
                    row.optional_text_view(10),
                    row.optional_text_view(11),
                    row.optional_text_view(12),
                    row.int64(13) != 0,
                    row.int64(14),
                    row.optional_int64(15),
                    row.optional_text_view(16),
                    row.optional_text_view(17),
                    row.optional_text_view(18),
                    row.int64(19) != 0,
                    row.int64(20),
                    row.int64(21)};
}

void append_head(const MemeFields& m, std::string& out);

// The answer comes out at about the size of the library file; room for
// that up front spares copying tens of megabytes as the text grows. Pages
// reserved but not written cost nothing.
void reserve_for_library(Database& db, std::string& out) {
  Statement stmt(db, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size");
  if (!stmt.step()) return;
  const std::int64_t file_size = stmt.int64(0);
  constexpr std::int64_t kLimit = std::int64_t{1} << 32;
  if (file_size > 0 && file_size < kLimit) {
    out.reserve(out.size() + static_cast<std::size_t>(file_size) + 4096);
  }
}

// The values of column 1 as JSON strings, grouped by column 0, each group
// in the order its rows came; rows that come grouped are grouped in one
// pass. Everything lives in two flat buffers, so a library's worth of rows
// costs no allocation per row.
class GroupedJson {
 public:
  explicit GroupedJson(Statement& stmt) {
    while (stmt.step()) {
      const std::string_view k = stmt.text_view(0);
      if (!entries_.empty() && key(entries_.back()) == k) {
        // Rows of one key in a row share an entry: its strings are adjacent.
        json_.push_back(',');
        util::append_json_string(json_, stmt.text_view(1));
        entries_.back().json_len = json_.size() - entries_.back().json_off;
        continue;
      }
      Entry e{keys_.size(), k.size(), json_.size(), 0};
      keys_.append(k);
      util::append_json_string(json_, stmt.text_view(1));
      e.json_len = json_.size() - e.json_off;
      entries_.push_back(e);
    }
    const auto by_key = [this](const Entry& x, const Entry& y) { return key(x) < key(y); };
    if (!std::is_sorted(entries_.begin(), entries_.end(), by_key)) {
      std::stable_sort(entries_.begin(), entries_.end(), by_key);
    }
  }

  // Appends the comma-separated JSON strings of `k`; nothing when it has none.
  void append(std::string_view k, std::string& out) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), k,
                               [this](const Entry& e, std::string_view v) { return key(e) < v; });
    for (bool first = true; it != entries_.end() && key(*it) == k; ++it, first = false) {
      if (!first) out.push_back(',');
      out.append(json_, it->json_off, it->json_len);
    }
  }

 private:
  struct Entry {
    std::size_t key_off, key_len, json_off, json_len;
  };
  std::string_view key(const Entry& e) const {
    return std::string_view(keys_).substr(e.key_off, e.key_len);
  }

  std::string keys_, json_;
  std::vector<Entry> entries_;
};

void append_string_array(std::string& out, const std::vector<std::string>& items) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    util::append_json_string(out, items[i]);
  }
  out.push_back(']');
}

void update_column(Database& db, std::string_view sql, std::string_view id, const auto& value) {
  Statement stmt(db, sql);
  stmt.bind(1, id).bind(2, value).run();
}

}  // namespace

std::filesystem::path media_file_path(const std::filesystem::path& media_dir,
                                      std::string_view sha256, std::string_view ext) {
  std::string file(sha256);
  file += '.';
  file += ext;
  return media_dir / std::string(sha256.substr(0, 2)) / file;
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_safe_ext(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      return false;
    }
  }
  return true;
}

void serialize_meme(const Meme& m, std::string& out) {
  append_head(fields_of(m), out);
  out += ",\"tags\":";
  append_string_array(out, m.tags);
  out += ",\"binders\":";
  append_string_array(out, m.binders);
  out += ",\"path\":";
  util::append_json_string(out, m.path);
  out.push_back('}');
}

namespace {

// Every key up to updatedAt, without the closing brace.
void append_head(const MemeFields& m, std::string& out) {
  using util::append_json_bool;
  using util::append_json_int;
  using util::append_json_string;
  out += "{\"id\":";
  append_json_string(out, m.id);
  out += ",\"sha256\":";
  append_json_string(out, m.sha256);
  out += ",\"kind\":";
  append_json_string(out, m.kind);
  out += ",\"mime\":";
  append_json_string(out, m.mime);
  out += ",\"ext\":";
  append_json_string(out, m.ext);
  out += ",\"bytes\":";
  append_json_int(out, m.bytes);
  out += ",\"width\":";
  append_json_int(out, m.width);
  out += ",\"height\":";
  append_json_int(out, m.height);
  out += ",\"title\":";
  append_json_string(out, m.title);
  out += ",\"slug\":";
  append_json_string(out, m.slug);
  out += ",\"sourceUrl\":";
  append_json_string(out, m.source_url);
  out += ",\"template\":";
  append_json_string(out, m.template_json);
  out += ",\"parentId\":";
  append_json_string(out, m.parent_id);
  out += ",\"favorite\":";
  append_json_bool(out, m.favorite);
  out += ",\"useCount\":";
  append_json_int(out, m.use_count);
  out += ",\"lastUsedAt\":";
  append_json_int(out, m.last_used_at);
  out += ",\"ownerId\":";
  append_json_string(out, m.owner_id);
  out += ",\"ownerName\":";
  append_json_string(out, m.owner_name);
  out += ",\"thumb\":";
  append_json_string(out, m.thumb);
  out += ",\"dirty\":";
  append_json_bool(out, m.dirty);
  out += ",\"createdAt\":";
  append_json_int(out, m.created_at);
  out += ",\"updatedAt\":";
  append_json_int(out, m.updated_at);
}

}  // namespace

void serialize_meme_list(const std::vector<Meme>& memes, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < memes.size(); ++i) {
    if (i > 0) out.push_back(',');
    serialize_meme(memes[i], out);
  }
  out.push_back(']');
}

std::string meme_list_json(const std::vector<Meme>& memes) {
  std::string out;
  out.reserve(memes.size() * 640 + 2);
  serialize_meme_list(memes, out);
  return out;
}

std::vector<Meme> load_memes(Database& db, const std::filesystem::path& media_dir) {
  std::vector<Meme> memes;
  {
    Statement stmt(db, std::string("SELECT ") + std::string(kMemeCols) +
                           " FROM memes ORDER BY created_at DESC, rowid");
    while (stmt.step()) memes.push_back(meme_from_row(stmt, media_dir));
  }
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(memes.size());
  for (std::size_t i = 0; i < memes.size(); ++i) index.emplace(memes[i].id, i);
  {
    Statement stmt(db, "SELECT meme_id, tag FROM tags ORDER BY tag");
    while (stmt.step()) {
      auto it = index.find(stmt.text(0));
      if (it != index.end()) memes[it->second].tags.push_back(stmt.text(1));
    }
  }
  {
    Statement stmt(db, "SELECT meme_id, binder_id FROM binder_memes");
    while (stmt.step()) {
      auto it = index.find(stmt.text(0));
      if (it != index.end()) memes[it->second].binders.push_back(stmt.text(1));
    }
  }
  return memes;
}

void append_memes_json(Database& db, const std::filesystem::path& media_dir, std::string& out) {
  // Tags in the order of their primary key, so they come grouped by meme
  // and sorted, from the index alone.
  Statement tag_rows(db, "SELECT meme_id, tag FROM tags ORDER BY meme_id, tag");
  const GroupedJson tags(tag_rows);
  Statement binder_rows(db, "SELECT meme_id, binder_id FROM binder_memes");
  const GroupedJson binders(binder_rows);
  std::string dir = util::utf8_lossy(media_dir.string());
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  reserve_for_library(db, out);
  // Ties in time keep the order the rows were added in; the index on the
  // time gives this order without sorting.
  Statement stmt(db, std::string("SELECT ") + std::string(kMemeCols) +
                         " FROM memes ORDER BY created_at DESC, rowid");
  std::string path;
  bool first = true;
  out.push_back('[');
  while (stmt.step()) {
    const MemeFields m = fields_from_row(stmt);
    if (!first) out.push_back(',');
    first = false;
    append_head(m, out);
    out += ",\"tags\":[";
    tags.append(m.id, out);
    out += "],\"binders\":[";
    binders.append(m.id, out);
    out += "],\"path\":";
    path.assign(dir)
        .append(m.sha256.substr(0, 2))
        .append("/")
        .append(m.sha256)
        .append(".")
        .append(m.ext);
    util::append_json_string(out, path);
    out.push_back('}');
  }
  out.push_back(']');
}

std::optional<Meme> get_meme(Database& db, const std::filesystem::path& media_dir,
                             std::string_view id) {
  std::optional<Meme> meme;
  {
    Statement stmt(db,
                   std::string("SELECT ") + std::string(kMemeCols) + " FROM memes WHERE id = ?1");
    stmt.bind(1, id);
    if (!stmt.step()) return std::nullopt;
    meme = meme_from_row(stmt, media_dir);
  }
  {
    Statement stmt(db, "SELECT tag FROM tags WHERE meme_id = ?1 ORDER BY tag");
    stmt.bind(1, id);
    meme->tags = query_strings(stmt);
  }
  {
    Statement stmt(db, "SELECT binder_id FROM binder_memes WHERE meme_id = ?1");
    stmt.bind(1, id);
    meme->binders = query_strings(stmt);
  }
  return meme;
}

std::int64_t insert_meme(Database& db, const NewMeme& m) {
  Statement stmt(db,
                 "INSERT INTO memes (id, sha256, kind, mime, ext, bytes, width, height, title, "
                 "slug, source_url, template, parent_id, owner_id, owner_name, created_at, "
                 "updated_at)\n"
                 "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
                 "?15, ?16, ?16)");
  stmt.bind(1, m.id)
      .bind(2, m.sha256)
      .bind(3, m.kind)
      .bind(4, m.mime)
      .bind(5, m.ext)
      .bind(6, m.bytes)
      .bind(7, m.width)
      .bind(8, m.height)
      .bind(9, m.title)
      .bind(10, m.slug)
      .bind(11, m.source_url)
      .bind(12, m.template_json)
      .bind(13, m.parent_id)
      .bind(14, m.owner_id)
      .bind(15, m.owner_name)
      .bind(16, m.created_at);
  return stmt.run();
}

std::string normalize_tag(std::string_view raw) {
  std::string_view text = util::trim_white_space(raw);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  const std::string lower = unicode::to_lower(text);
  std::string tag;
  for (std::string_view piece : unicode::split_white_space(lower)) {
    if (!tag.empty()) tag.push_back('-');
    tag.append(piece);
  }
  return tag;
}

void set_tags(Database& db, std::string_view meme_id, const std::vector<std::string>& tags) {
  {
    Statement stmt(db, "DELETE FROM tags WHERE meme_id = ?1");
    stmt.bind(1, meme_id).run();
  }
  for (const std::string& raw : tags) {
    const std::string tag = normalize_tag(raw);
    if (tag.empty()) continue;
    Statement stmt(db, "INSERT OR IGNORE INTO tags (meme_id, tag) VALUES (?1, ?2)");
    stmt.bind(1, meme_id).bind(2, tag).run();
  }
}

void apply_meme_patch(Database& db, std::string_view meme_id, const MemePatch& patch, bool mark) {
  const std::int64_t now = now_ms();
  if (patch.title) {
    update_column(db, "UPDATE memes SET title = ?2 WHERE id = ?1", meme_id,
                  util::trim_white_space(*patch.title));
  }
  if (patch.slug) {
    update_column(db, "UPDATE memes SET slug = ?2 WHERE id = ?1", meme_id, slugify(*patch.slug));
  }
  if (patch.favorite) {
    update_column(db, "UPDATE memes SET favorite = ?2 WHERE id = ?1", meme_id, *patch.favorite);
  }
  if (patch.template_json) {
    update_column(db, "UPDATE memes SET template = ?2 WHERE id = ?1", meme_id,
                  *patch.template_json);
  }
  if (patch.width) {
    update_column(db, "UPDATE memes SET width = ?2 WHERE id = ?1", meme_id, *patch.width);
  }
  if (patch.height) {
    update_column(db, "UPDATE memes SET height = ?2 WHERE id = ?1", meme_id, *patch.height);
  }
  if (patch.tags) set_tags(db, meme_id, *patch.tags);
  update_column(db, "UPDATE memes SET updated_at = ?2 WHERE id = ?1", meme_id, now);
  if (mark && (patch.title || patch.slug || patch.template_json || patch.tags)) {
    Statement stmt(db, "UPDATE memes SET dirty = 1 WHERE id = ?1");
    stmt.bind(1, meme_id).run();
  }
}

std::optional<std::pair<std::string, std::string>> delete_meme_row(Database& db,
                                                                   std::string_view meme_id) {
  std::optional<std::pair<std::string, std::string>> file;
  {
    Statement stmt(db, "SELECT sha256, ext FROM memes WHERE id = ?1");
    stmt.bind(1, meme_id);
    if (stmt.step()) file.emplace(stmt.text(0), stmt.text(1));
  }
  {
    Statement stmt(db,
                   "INSERT OR IGNORE INTO removals (binder_id, meme_id)\n"
                   "         SELECT bm.binder_id, bm.meme_id FROM binder_memes bm JOIN binders b "
                   "ON b.id = bm.binder_id\n"
                   "         WHERE bm.meme_id = ?1 AND b.shared = 1");
    stmt.bind(1, meme_id).run();
  }
  {
    Statement stmt(db, "DELETE FROM memes WHERE id = ?1");
    stmt.bind(1, meme_id).run();
  }
  if (!file) return std::nullopt;
  Statement stmt(db, "SELECT COUNT(*) FROM memes WHERE sha256 = ?1");
  stmt.bind(1, file->first);
  if (stmt.step() && stmt.int64(0) > 0) return std::nullopt;
  return file;
}

void mark_used(Database& db, std::string_view meme_id) {
  Statement stmt(db, "UPDATE memes SET use_count = use_count + 1, last_used_at = ?2 WHERE id = ?1");
  stmt.bind(1, meme_id).bind(2, now_ms()).run();
}

void set_thumb(Database& db, std::string_view meme_id, std::string_view thumb_path) {
  Statement stmt(db, "UPDATE memes SET thumb = ?2 WHERE id = ?1");
  stmt.bind(1, meme_id).bind(2, thumb_path).run();
}

}  // namespace ql::db
