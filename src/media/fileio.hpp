// Copying between descriptors, hashing on the way.
#pragma once

#include <cstdint>
#include <functional>

namespace ql::media {

class Sha256;

// Told the running count of bytes copied after each piece; it may throw to
// stop the copy.
using CopyProgress = std::function<void(std::uint64_t copied)>;

// Copies everything from `in` (from its current offset) to `out`, feeding
// `hash` when given; returns the number of bytes. Throws std::system_error.
std::uint64_t copy_fd(int in, int out, Sha256* hash = nullptr, const CopyProgress& progress = {});

}  // namespace ql::media
