#pragma once

#include <cstdint>
#include <filesystem>

#include "db/database.hpp"

namespace ql::db {

// The version of the library's layout this program writes, kept in the
// file's user_version. Libraries written before it was kept read 0 and
// have this layout.
inline constexpr std::int64_t kLibraryVersion = 1;
// Why a library from a later version is refused.
extern const char* const kNewerLibraryText;

// Opens the library file and, unless it was written by a later version
// (a higher user_version, or columns our tables do not have; then nothing
// is written and DbError carries kNewerLibraryText), runs the pragma batch
// and the schema batch and marks the file with kLibraryVersion.
// Throws DbError with SQLite's message.
Database open_library(const std::filesystem::path& file);

extern const char* const kPragmaBatch;
extern const char* const kSchemaBatch;
// Runs after the schema: indexes for looking up memberships by meme and
// reading the library newest first.
extern const char* const kLookupIndexBatch;
// The page cache and file mapping for reading a large library.
extern const char* const kCacheBatch;

}  // namespace ql::db
