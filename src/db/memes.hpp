// Meme records and every statement that creates, changes or deletes a meme
// row. All functions run while the caller holds the conn lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/database.hpp"

namespace ql::db {

// The library record the page receives; serialize_meme writes its JSON with
// the keys in this order.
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

// `template_json`: absent = unchanged, null (engaged, nullopt inside) = no
// longer a template, text = the new template.
struct MemePatch {
  std::optional<std::string> title, slug;
  std::optional<bool> favorite;
  std::optional<std::optional<std::string>> template_json;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::int64_t> width, height;
};

// media/<first two hex digits>/<sha256>.<ext>
std::filesystem::path media_file_path(const std::filesystem::path& media_dir,
                                      std::string_view sha256, std::string_view ext);

// A sha256 or extension from outside forms a media path only when these hold:
// exactly 64 lower-case hex digits; one or more ASCII letters or digits.
bool is_sha256_hex(std::string_view text);
bool is_safe_ext(std::string_view text);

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
