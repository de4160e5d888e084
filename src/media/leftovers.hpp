// Partial files that an interrupted write of this program leaves behind
// (a crash or a kill half-way through an ingest, a thumbnail or a render).
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace ql::media {

// Removes this program's own partial files: in `media_dir` the
// ".incoming-<hex>.part" copies and, in its hash sub-folders, the
// "<file>.<hex>.part" names a media file is written under before it is
// renamed; the same names in `thumbs_dir`; and in the hash sub-folders of
// `temp_dir` the ".<file>.<hex>.part" names, once untouched for
// `temp_age`, since the temp folder may be shared with another copy of the
// program using another library. A part that a live writer still holds
// (another running copy writing it, see PartFile) is left alone, as is any
// other file and anything that is a link or not a regular file. Errors are
// ignored: a leftover that cannot be removed now is tried again at the next
// start.
void remove_leftover_partials(const std::filesystem::path& media_dir,
                              const std::filesystem::path& thumbs_dir,
                              const std::filesystem::path& temp_dir,
                              std::chrono::seconds temp_age = std::chrono::minutes(10));

// The name tests behind it, exposed for tests.
bool is_incoming_part_name(std::string_view name);
bool is_media_part_name(std::string_view name);
bool is_temp_part_name(std::string_view name);

}  // namespace ql::media
