// Meme records and every statement that creates, changes or deletes a meme
// row. All functions run while the caller holds the conn lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/database.hpp"

namespace ql::db {

// The library record the page receives. Its columns are listed once, in
// kMemeColumns below; tags, binders and path come after them in the JSON.
struct Meme {
  std::string id, sha256, kind, mime, ext;
  std::int64_t bytes = 0;
  std::optional<std::int64_t> width, height;
  std::string title, slug;
  std::optional<std::string> source_url, template_json, parent_id;
  bool favorite = false;
  std::int64_t use_count = 0;
  std::optional<std::int64_t> last_used_at;
  std::optional<std::string> owner_id, owner_name, thumb;
  bool dirty = false;
  std::int64_t created_at = 0, updated_at = 0;
  std::vector<std::string> tags, binders;
  std::string path;  // the media file, absolute
};

// A row to insert; the other columns take their defaults, updated_at = created_at.
struct NewMeme {
  std::string id, sha256, kind, mime, ext;
  std::int64_t bytes = 0;
  std::optional<std::int64_t> width, height;
  std::string title, slug;
  std::optional<std::string> source_url, template_json, parent_id, owner_id, owner_name;
  std::int64_t created_at = 0;
};

// How a peer's page entry carries a column (see sync::decode_remote_meme).
enum class PeerField {
  kNone,     // not sent, or not taken from the peer
  kContent,  // the meme itself, read before its tags; a nullable column may be absent or null
  kOrigin,   // who made it and when, read after its tags; always given
};

// One column of the memes table: its name in SQL, its key in the page's and
// the peer's JSON, the member a read row fills, and the member an insert
// binds (none: the column takes its default).
template <class T>
struct MemeColumn {
  using Value = T;
  std::string_view name;
  std::string_view key;
  T Meme::*stored;
  std::type_identity_t<T> NewMeme::*inserted = nullptr;
  PeerField peer = PeerField::kNone;

  // As the schema declares the column; a bool is stored as 0 or 1.
  static constexpr bool nullable = std::is_same_v<T, std::optional<std::string>> ||
                                   std::is_same_v<T, std::optional<std::int64_t>>;
  static constexpr bool is_text =
      std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>;
  static constexpr std::string_view sql_type = is_text ? "TEXT" : "INTEGER";
};

// The one list of the memes table's columns, in the schema's order, which
// is also the order of the keys in a meme's JSON. The SELECT and INSERT
// lists, the row readers, the JSON writers and the peer's decoder all
// follow it; a new column is one line here, its members above and its
// line in the schema. tests/db checks it against the schema.
// clang-format off
inline constexpr std::tuple kMemeColumns{
    //         column          JSON key        read into              inserted from            peer
    MemeColumn{"id",           "id",           &Meme::id,             &NewMeme::id,            PeerField::kContent},
    MemeColumn{"sha256",       "sha256",       &Meme::sha256,         &NewMeme::sha256,        PeerField::kContent},
    MemeColumn{"kind",         "kind",         &Meme::kind,           &NewMeme::kind,          PeerField::kContent},
    MemeColumn{"mime",         "mime",         &Meme::mime,           &NewMeme::mime,          PeerField::kContent},
    MemeColumn{"ext",          "ext",          &Meme::ext,            &NewMeme::ext,           PeerField::kContent},
    MemeColumn{"bytes",        "bytes",        &Meme::bytes,          &NewMeme::bytes,         PeerField::kContent},
    MemeColumn{"width",        "width",        &Meme::width,          &NewMeme::width,         PeerField::kContent},
    MemeColumn{"height",       "height",       &Meme::height,         &NewMeme::height,        PeerField::kContent},
    MemeColumn{"title",        "title",        &Meme::title,          &NewMeme::title,         PeerField::kContent},
    MemeColumn{"slug",         "slug",         &Meme::slug,           &NewMeme::slug,          PeerField::kContent},
    MemeColumn{"source_url",   "sourceUrl",    &Meme::source_url,     &NewMeme::source_url,    PeerField::kContent},
    MemeColumn{"template",     "template",     &Meme::template_json,  &NewMeme::template_json, PeerField::kContent},
    MemeColumn{"parent_id",    "parentId",     &Meme::parent_id,      &NewMeme::parent_id},
    MemeColumn{"favorite",     "favorite",     &Meme::favorite},
    MemeColumn{"use_count",    "useCount",     &Meme::use_count},
    MemeColumn{"last_used_at", "lastUsedAt",   &Meme::last_used_at},
    MemeColumn{"owner_id",     "ownerId",      &Meme::owner_id,       &NewMeme::owner_id,      PeerField::kOrigin},
    MemeColumn{"owner_name",   "ownerName",    &Meme::owner_name,     &NewMeme::owner_name,    PeerField::kOrigin},
    MemeColumn{"thumb",        "thumb",        &Meme::thumb},
    MemeColumn{"dirty",        "dirty",        &Meme::dirty},
    MemeColumn{"created_at",   "createdAt",    &Meme::created_at,     &NewMeme::created_at,    PeerField::kOrigin},
    MemeColumn{"updated_at",   "updatedAt",    &Meme::updated_at,     &NewMeme::created_at},  // a new row: changed when made
};
// clang-format on

inline constexpr int kMemeColumnCount = static_cast<int>(std::tuple_size_v<decltype(kMemeColumns)>);

// Calls f(index, column) for every column, in the table's order.
template <class F>
constexpr void for_each_meme_column(F&& f) {
  std::apply(
      [&f](const auto&... column) {
        int index = 0;
        (f(index++, column), ...);
      },
      kMemeColumns);
}

// The position of a column in the table, and so in a row that selects the
// columns in the table's order; a name not in the table does not compile.
consteval int meme_column_index(std::string_view name) {
  int found = -1;
  for_each_meme_column([&](int index, const auto& column) {
    if (column.name == name) found = index;
  });
  if (found < 0) throw "no such meme column";
  return found;
}

// A column the peer sends lands in the row an insert binds.
static_assert([] {
  bool ok = true;
  for_each_meme_column([&ok](int, const auto& column) {
    ok = ok && (column.peer == PeerField::kNone || column.inserted != nullptr);
  });
  return ok;
}());

// `template_json`: absent = unchanged, null (engaged, nullopt inside) = no
// longer a template, text = the new template.
struct MemePatch {
  std::optional<std::string> title, slug;
  std::optional<bool> favorite;
  std::optional<std::optional<std::string>> template_json;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::int64_t> width, height;
};

// Append compact JSON (the record's fixed key order) to `out`.
void serialize_meme(const Meme& meme, std::string& out);
void serialize_meme_list(const std::vector<Meme>& memes, std::string& out);
std::string meme_list_json(const std::vector<Meme>& memes);

std::vector<Meme> load_memes(Database& db, const std::filesystem::path& media_dir);
// The same list as one JSON array appended to `out`, written row by row
// without holding every record (the whole library can be large).
void append_memes_json(Database& db, const std::filesystem::path& media_dir, std::string& out);
std::optional<Meme> get_meme(Database& db, const std::filesystem::path& media_dir,
                             std::string_view id);
std::int64_t insert_meme(Database& db, const NewMeme& meme);
void set_tags(Database& db, std::string_view meme_id, const std::vector<std::string>& tags);
void apply_meme_patch(Database& db, std::string_view meme_id, const MemePatch& patch, bool mark);
// The (sha256, ext) whose files the caller must now delete, when no row uses them.
std::optional<std::pair<std::string, std::string>> delete_meme_row(Database& db,
                                                                   std::string_view meme_id);
void mark_used(Database& db, std::string_view meme_id);
void set_thumb(Database& db, std::string_view meme_id, std::string_view thumb_path);

// Tag normalisation: trim White_Space, drop leading '#', full lower case,
// runs of White_Space become '-'. Empty when nothing is left.
std::string normalize_tag(std::string_view raw);

}  // namespace ql::db
