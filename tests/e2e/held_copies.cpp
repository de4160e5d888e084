// Linked into the test build in place of src/shell/copy_steps.cpp: the copy
// of a dropped file whose name begins with "held" stops after its first
// step, as a copy from a source that hangs would, until the test lets it go.
// The test names a FIFO in QL_TEST_HELD_COPIES. The copy opens it to read,
// which waits until the test opens it to write (so the test knows the copy
// is held), then reads it to its end, which comes when the test closes it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>

#include "shell/internal.hpp"

namespace ql::shell {

void copy_step(const DroppedFile& file, std::uint64_t) {
  const char* gate = std::getenv("QL_TEST_HELD_COPIES");
  if (gate == nullptr || !file.name.starts_with("held")) return;
  static std::mutex mutex;
  static std::set<std::filesystem::path> held;
  {
    std::lock_guard lock(mutex);
    if (!held.insert(file.path).second) return;  // once a file
  }
  const int fd = ::open(gate, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
  ::close(fd);
}

}  // namespace ql::shell
