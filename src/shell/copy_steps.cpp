// A dropped file's copy, step by step: nothing to do in the program. It is
// the seam where the drop tests' build (tests/e2e/held_copies.cpp, linked in
// place of this file) holds a copy, as a source that hangs would.
#include "shell/internal.hpp"

namespace ql::shell {

void copy_step(const DroppedFile&, std::uint64_t) {}

}  // namespace ql::shell
