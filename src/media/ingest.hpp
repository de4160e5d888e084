// Turning bytes into a library meme: classify, hash, store the file under
// its content address, find or insert the row, read the Meme back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/library.hpp"
#include "db/memes.hpp"
#include "media/fileio.hpp"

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

// What an ingest lets its caller do between its steps, for tests that
// stage what could happen there; the program passes none.
class IngestSteps {
 public:
  virtual ~IngestSteps() = default;
  // Before each attempt to store the rows: the file is placed, the conn
  // lock not yet taken.
  virtual void before_rows() {}
  // Before a media file that vanished in between is placed again.
  virtual void placing_again() {}
};

// Refuses bytes of no accepted type and pictures that paint nothing. Takes
// the conn lock itself, only around its database work, which is one
// transaction: a failure stores nothing and removes a media file this call
// wrote when no row uses it. Throws
// ipc::CommandError (or std::exception) with the user-facing text.
db::Meme ingest(db::Library& library, std::string_view bytes, const IngestMeta& meta,
                IngestSteps* steps = nullptr);
// The same from a file opened with open_regular_file, hashed and copied as
// a stream; `progress` hears how much of the file has been copied so far.
db::Meme ingest_file(db::Library& library, const std::filesystem::path& file,
                     const IngestMeta& meta, const CopyProgress& progress = {},
                     IngestSteps* steps = nullptr);
// The same from a file already open, read from its start (it stays open):
// what was checked about it is what is saved.
db::Meme ingest_fd(db::Library& library, int fd, const IngestMeta& meta,
                   const CopyProgress& progress = {}, IngestSteps* steps = nullptr);

// Removes the media file and thumbnail of each (sha256, ext) that no
// committed row uses; every removal of media files goes through here.
// Called with conn held, after the commit that deleted the rows: the check
// runs under the database's write lock, so an ingest in another copy of the
// program either has its row counted here or finds the file gone and
// writes it again. It never throws: a file that cannot be checked stays,
// since a stray file costs space and a lost one a meme, and the caller's
// own change is done by then (or failing with its own error).
void remove_unused_media(db::Library& library, db::Database& db,
                         const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace ql::media
