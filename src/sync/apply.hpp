// Applying one page of a shared binder's remote changes to the library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/database.hpp"
#include "db/library.hpp"
#include "db/memes.hpp"
#include "ipc/call.hpp"

namespace ql::sync {

// One entry of a page: the columns kMemeColumns marks as the peer's (the
// owner and the creation time always given), its tags, and whether it was
// deleted.
struct RemoteMeme : db::NewMeme {
  std::vector<std::string> tags;
  bool deleted = false;
};

// Strict decoding of one page entry; throws ipc::DecodeReason.
RemoteMeme decode_remote_meme(const ipc::Json& value);

struct PageResult {
  std::int64_t count = 0;
  // Whether the page changed what the library shows: a meme inserted or
  // deleted, a stored field changed, a membership made or removed. A page
  // applied again changes nothing, though it counts its known memes.
  bool changed = false;
  // Ids of the live memes left out, their media file not being here (or
  // not nameable); while there are any the cursor is not stored.
  std::vector<std::string> skipped;
  // Media files whose last row went: the caller removes them after the
  // page, with media::remove_unused_media, still holding conn.
  std::vector<std::pair<std::string, std::string>> unused_files;
};

// The row work of one page, run while the caller holds conn, in one
// transaction: the cursor is stored only after every meme went through and
// none was left out, and a failure throws and leaves the library and the
// cursor as they were.
PageResult apply_page(db::Database& db, const std::filesystem::path& media_dir,
                      const std::string& binder_id, const std::string& me,
                      const std::vector<RemoteMeme>& memes, std::int64_t cursor);

}  // namespace ql::sync
