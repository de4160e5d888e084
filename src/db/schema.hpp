#pragma once

#include <filesystem>

#include "db/database.hpp"

namespace ql::db {

// Opens the library file, runs the pragma batch and the schema batch.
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
