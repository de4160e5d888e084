// Opening files to ingest, and copying between descriptors, hashing on the way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "util/file.hpp"

namespace ql::media {

class Sha256;

using util::OpenedFile;

// Opens a file the user named (a link to one is followed). A folder, a pipe
// or a device is refused with ipc::CommandError and a sentence for the
// user, without being opened in a way that could wait: a pipe with no
// writer would hold the caller, a device could feed it for good. Throws
// std::system_error with the system's text when the file can't be opened.
OpenedFile open_regular_file(const std::filesystem::path& path);

// Told the running count of bytes copied after each piece; it may throw to
// stop the copy.
using CopyProgress = std::function<void(std::uint64_t copied)>;

// Copies everything from `in` (from its current offset) to `out`, feeding
// `hash` when given; returns the number of bytes. Throws std::system_error.
std::uint64_t copy_fd(int in, int out, Sha256* hash = nullptr, const CopyProgress& progress = {});

}  // namespace ql::media
