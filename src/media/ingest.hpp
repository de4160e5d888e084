// Turning bytes into a library meme: classify, hash, store the file under
// its content address, find or insert the row, read the Meme back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/library.hpp"
#include "db/memes.hpp"

namespace ql::media {

struct MediaInfo {
  std::string mime, ext, kind;
};

// What comes with the bytes.
struct IngestMeta {
  std::vector<std::string> tags;
  std::string title;
  std::optional<std::string> source_url, binder_id, template_json, parent_id, kind;
  bool distinct = false;  // de-duplication also compares the template
};

std::optional<MediaInfo> classify_media(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

// Takes the conn lock itself, only around its database work. Throws
// ipc::CommandError (or std::exception) with the user-facing text.
db::Meme ingest(db::Library& library, std::string_view bytes, const IngestMeta& meta);
// The same from a file, hashed and copied as a stream.
db::Meme ingest_file(db::Library& library, const std::filesystem::path& file,
                     const IngestMeta& meta);

}  // namespace ql::media
