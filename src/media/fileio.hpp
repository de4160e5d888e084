// Copying between descriptors, hashing on the way.
#pragma once

#include <cstdint>

namespace ql::media {

class Sha256;

// Copies everything from `in` (from its current offset) to `out`, feeding
// `hash` when given; returns the number of bytes. Throws std::system_error.
std::uint64_t copy_fd(int in, int out, Sha256* hash = nullptr);

}  // namespace ql::media
