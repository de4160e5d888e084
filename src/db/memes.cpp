/*
 * Reads and changes meme rows with their tags and binder memberships, and writes them out as JSON.
 * The SELECT list, the row reader, the INSERT and the JSON keys all come from walking one column
 * table, so a column has the same index in the query, the row and the key list. The full list can
 * be had in two ways: load_memes builds Meme values for serialize_meme_list, while
 * append_memes_json writes straight from the rows; both share append_head and must add the
 * remaining keys in the same order. Nothing here opens a transaction, so a caller that needs
 * several statements to succeed or fail together has to hold one.
 */
#include "db/memes.hpp"

#include <algorithm>
#include <array>
#include <type_traits>
#include <unordered_map>

#include "db/column_values.hpp"
#include "db/titles.hpp"
#include "db/unicode.hpp"
#include "util/json.hpp"
#include "util/media_names.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace ql::db {

namespace {

// The same with text in place, valid until the next step.
template <class T>
auto column_view(const Statement& row, int index) {
  if constexpr (std::is_same_v<T, std::string>) {
    return row.text_view(index);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return row.optional_text_view(index);
  } else {
    // Integers and bools gain nothing from a view, so they take the ordinary checked read.
    return column_value<T>(row, index);
  }
}

// These positions hold only for rows of select_memes; a hand-written SELECT, such as the one in
// delete_meme_row, numbers its own columns from 0.
constexpr int kIdColumn = meme_column_index("id");
constexpr int kShaColumn = meme_column_index("sha256");
constexpr int kExtColumn = meme_column_index("ext");

// "SELECT <every column, in the table's order> FROM memes <rest>"
std::string select_memes(std::string_view rest) {
  // Built on the first call and reused afterwards, as the column table is fixed at compile time.
  static const std::string head = [] {
    std::string sql = "SELECT ";
    for_each_meme_column([&sql](int index, const auto& column) {
      if (index > 0) sql += ", ";
      sql += column.name;
    });
    return sql + " FROM memes ";
  }();
  return head + std::string(rest);
}

Meme meme_from_row(const Statement& row, const std::filesystem::path& media_dir) {
  Meme m;
  // The path is not a column but is worked out from sha256 and ext. Tags and binders stay empty
  // here; load_memes and get_meme fill them from their own tables.
  m.path = util::utf8_lossy(
      util::media_file_path(media_dir, row.text(kShaColumn), row.text(kExtColumn)).string());
  for_each_meme_column([&](int index, const auto& column) {
    using Value = typename std::decay_t<decltype(column)>::Value;
    m.*column.stored = column_value<Value>(row, index);
  });
  return m;
}

// `{"id":` and then `,"<key>":` for every later column.
const std::array<std::string, kMemeColumnCount>& json_key_heads() {
  static const auto heads = [] {
    std::array<std::string, kMemeColumnCount> out;
    for_each_meme_column([&out](int index, const auto& column) {
      out[index] = std::string(index == 0 ? "{\"" : ",\"") + std::string(column.key) + "\":";
    });
    return out;
  }();
  return heads;
}

// Every key up to the last column's, without the closing brace;
// value(index, column) gives each column's value, from a Meme or in place
// from a row.
template <class Value>
void append_head(std::string& out, const Value& value) {
  // The object is left open on purpose: both callers still add tags, binders and path before they
  // close it.
  const auto& heads = json_key_heads();
  for_each_meme_column([&](int index, const auto& column) {
    out += heads[index];
    append_json_value(out, value(index, column));
  });
}

// The answer comes out at about the size of the library file; room for
// that up front spares copying tens of megabytes as the text grows. Pages
// reserved but not written cost nothing.
void reserve_for_library(Database& db, std::string& out) {
  // For example, 1000 pages of 4096 bytes give 4096000, and 4096 more are reserved on top of what
  // `out` already holds.
  Statement stmt(db, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size");
  if (!stmt.step()) return;
  const std::int64_t file_size = stmt.int64(0);
  // A size of 4 GiB or more reserves nothing; the string then grows as it is written.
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
      // The rows (a, x), (a, y), (b, z) leave "x","y""z" in json_ and two entries: a at offset 0
      // with length 7, b at offset 7 with length 3.
      if (!entries_.empty() && key(entries_.back()) == k) {
        // Rows of one key in a row share an entry: its strings are adjacent.
        json_.push_back(',');
        util::append_json_string(json_, stmt.text_view(1));
        // The length can be taken from the end of the buffer because the last entry's text is
        // always the last thing in it.
        entries_.back().json_len = json_.size() - entries_.back().json_off;
        continue;
      }
      Entry e{keys_.size(), k.size(), json_.size(), 0};
      // The key is copied now, since the view into the row dies at the next step.
      keys_.append(k);
      util::append_json_string(json_, stmt.text_view(1));
      e.json_len = json_.size() - e.json_off;
      entries_.push_back(e);
    }
    const auto by_key = [this](const Entry& x, const Entry& y) { return key(x) < key(y); };
    if (!std::is_sorted(entries_.begin(), entries_.end(), by_key)) {
      // A key whose rows were not adjacent has several entries. Sorting brings them together for
      // append(), and a stable sort keeps them in the order their rows came.
      std::stable_sort(entries_.begin(), entries_.end(), by_key);
    }
  }

  // Appends the comma-separated JSON strings of `k`; nothing when it has none.
  void append(std::string_view k, std::string& out) const {
    // The binary search relies on the order set up by the constructor. The loop then joins every
    // entry of the key, with a comma between entries, as the commas inside an entry are already
    // there.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), k,
                               [this](const Entry& e, std::string_view v) { return key(e) < v; });
    for (bool first = true; it != entries_.end() && key(*it) == k; ++it, first = false) {
      if (!first) out.push_back(',');
      out.append(json_, it->json_off, it->json_len);
    }
  }

 private:
  struct Entry {
    // Offsets rather than pointers or views, because keys_ and json_ move in memory as they grow.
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

// Each statement passed in must use ?1 for the id and ?2 for the new value. The value's type picks
// the bind overload.
void update_column(Database& db, std::string_view sql, std::string_view id, const auto& value) {
  Statement stmt(db, sql);
  stmt.bind(1, id).bind(2, value).run();
}

}  // namespace

void serialize_meme(const Meme& m, std::string& out) {
  // The explicit reference return type matters: without it the lambda would copy each string it
  // hands over.
  append_head(
      out, [&m](int, const auto& column) -> const auto& { return m.*column.stored; });
  out += ",\"tags\":";
  append_string_array(out, m.tags);
  out += ",\"binders\":";
  append_string_array(out, m.binders);
  out += ",\"path\":";
  util::append_json_string(out, m.path);
  out.push_back('}');
}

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
  // Only a first reservation, not a limit: 10 memes set aside 6402 bytes, the 2 being for the
  // brackets.
  out.reserve(memes.size() * 640 + 2);
  serialize_meme_list(memes, out);
  return out;
}

std::vector<Meme> load_memes(Database& db, const std::filesystem::path& media_dir) {
  std::vector<Meme> memes;
  {
    Statement stmt(db, select_memes("ORDER BY created_at DESC, rowid"));
    while (stmt.step()) memes.push_back(meme_from_row(stmt, media_dir));
  }
  // The keys are views of the ids inside `memes`, so the vector must not grow or be reordered
  // while the map is in use.
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(memes.size());
  for (std::size_t i = 0; i < memes.size(); ++i) index.emplace(memes[i].id, i);
  {
    // Sorted by tag over all memes, so each meme receives its own tags in sorted order although
    // the rows of different memes are mixed.
    Statement stmt(db, "SELECT meme_id, tag FROM tags ORDER BY tag");
    while (stmt.step()) {
      auto it = index.find(stmt.text(0));
      // A row whose meme was not loaded is passed over.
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
  // Both groupings are read to the end before the first meme is written, so the main loop runs one
  // query instead of two more per meme.
  const GroupedJson tags(tag_rows);
  Statement binder_rows(db, "SELECT meme_id, binder_id FROM binder_memes");
  const GroupedJson binders(binder_rows);
  // The folder is the same for every meme, so it is converted once and given its closing slash
  // here: "/data/media" becomes "/data/media/".
  std::string dir = util::utf8_lossy(media_dir.string());
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  reserve_for_library(db, out);
  // Ties in time keep the order the rows were added in; the index on the
  // time gives this order without sorting.
  Statement stmt(db, select_memes("ORDER BY created_at DESC, rowid"));
  std::string path;
  bool first = true;
  out.push_back('[');
  while (stmt.step()) {
    if (!first) out.push_back(',');
    first = false;
    // Every value in place, not copied out of the row.
    append_head(out, [&stmt](int index, const auto& column) {
      return column_view<typename std::decay_t<decltype(column)>::Value>(stmt, index);
    });
    // These views stay good until the next step(), which comes only after the whole object has
    // been written.
    const std::string_view id = stmt.text_view(kIdColumn);
    const std::string_view sha256 = stmt.text_view(kShaColumn);
    out += ",\"tags\":[";
    tags.append(id, out);
    out += "],\"binders\":[";
    binders.append(id, out);
    out += "],\"path\":";
    // Assigning to the same string reuses its memory from row to row.
    path.assign(dir);
    util::append_media_file_name(path, sha256, stmt.text_view(kExtColumn));
    util::append_json_string(out, path);
    out.push_back('}');
  }
  out.push_back(']');
}

std::optional<Meme> get_meme(Database& db, const std::filesystem::path& media_dir,
                             std::string_view id) {
  std::optional<Meme> meme;
  {
    Statement stmt(db, select_memes("WHERE id = ?1"));
    stmt.bind(1, id);
    // An unknown id ends here, before the tags and binders are queried.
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
  static const std::string sql = [] {
    std::string names, values;
    int count = 0;
    for_each_meme_column([&](int, const auto& column) {
      // Columns without an `inserted` member are left out and take the schema's default. The count
      // skips them too, so with the second of three columns left out the placeholders are still ?1
      // and ?2.
      if (column.inserted == nullptr) return;
      if (count++ > 0) {
        names += ", ";
        values += ", ";
      }
      names += column.name;
      values += "?" + std::to_string(count);
    });
    return "INSERT INTO memes (" + names + ") VALUES (" + values + ")";
  }();
  Statement stmt(db, sql);
  int parameter = 0;
  for_each_meme_column([&](int, const auto& column) {
    // This walk must use the same test and order as the one that built the SQL; otherwise values
    // would land in the wrong columns.
    if (column.inserted != nullptr) stmt.bind(++parameter, m.*column.inserted);
  });
  return stmt.run();
}

// "  ##Funny Cat " is trimmed, loses its leading # signs, is lowercased and joined again with
// hyphens, giving "funny-cat". A # further inside stays. Input of nothing but spaces and # signs
// gives an empty tag, which set_tags skips.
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
    // The new list replaces the old one whole, so an empty list clears the meme's tags.
    Statement stmt(db, "DELETE FROM tags WHERE meme_id = ?1");
    stmt.bind(1, meme_id).run();
  }
  for (const std::string& raw : tags) {
    const std::string tag = normalize_tag(raw);
    if (tag.empty()) continue;
    // Different inputs can normalize to one tag, such as "Cat" and "#cat"; OR IGNORE drops the
    // repeat instead of failing.
    Statement stmt(db, "INSERT OR IGNORE INTO tags (meme_id, tag) VALUES (?1, ?2)");
    stmt.bind(1, meme_id).bind(2, tag).run();
  }
}

// Each field present in the patch gets its own UPDATE, and absent ones keep their stored value.
// The steps are separate statements, so a failure midway undoes the earlier ones only inside a
// caller's transaction.
void apply_meme_patch(Database& db, std::string_view meme_id, const MemePatch& patch, bool mark) {
  const std::int64_t now = now_ms();
  if (patch.title) {
    update_column(db, "UPDATE memes SET title = ?2 WHERE id = ?1", meme_id,
                  util::trim_white_space(*patch.title));
  }
  if (patch.slug) {
    // The slug goes through slugify here, so callers may pass it as typed.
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
  // Written even when the patch is empty.
  update_column(db, "UPDATE memes SET updated_at = ?2 WHERE id = ?1", meme_id, now);
  // A change of favorite, width or height alone does not set dirty, whatever `mark` says.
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
    // Read before the row goes, as the file's name cannot be found afterwards.
    if (stmt.step()) file.emplace(stmt.text(0), stmt.text(1));
  }
  {
    // This has to come before the DELETE, while the memberships it copies still exist. Only shared
    // binders are recorded, and a pair already there is kept as it is.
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
  // Counted after the DELETE, so the meme itself no longer counts. With two memes on one sha256,
  // the first deletion finds 1 left and returns nothing; the second finds 0 and returns the pair,
  // telling the caller that no row needs the file.
  Statement stmt(db, "SELECT COUNT(*) FROM memes WHERE sha256 = ?1");
  stmt.bind(1, file->first);
  if (stmt.step() && stmt.int64(0) > 0) return std::nullopt;
  return file;
}

void mark_used(Database& db, std::string_view meme_id) {
  // The increment happens inside SQLite, with no read beforehand; updated_at and dirty stay as
  // they were.
  Statement stmt(db, "UPDATE memes SET use_count = use_count + 1, last_used_at = ?2 WHERE id = ?1");
  stmt.bind(1, meme_id).bind(2, now_ms()).run();
}

void set_thumb(Database& db, std::string_view meme_id, std::string_view thumb_path) {
  Statement stmt(db, "UPDATE memes SET thumb = ?2 WHERE id = ?1");
  stmt.bind(1, meme_id).bind(2, thumb_path).run();
}

}  // namespace ql::db
