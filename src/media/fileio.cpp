/*
 * Opens files for ingest and copies between descriptors by one of two routes. Without a hash or
 * progress callback the kernel does the copying; otherwise, or if it declines at the outset, a 1
 * MiB buffer carries the data through the process.
 */
#include "media/fileio.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "ipc/call.hpp"
#include "media/sha256.hpp"

namespace ql::media {

OpenedFile open_regular_file(const std::filesystem::path& path) {
  try {
    return util::open_regular_file(path, util::Links::follow);
  } catch (const util::NotARegularFile& e) {
    // Turns the utility's error into a sentence for the user; other errors pass through unchanged.
    throw ipc::CommandError(e.folder ? "That is a folder, not a file."
                                     : "That is a pipe or a device, not a file.");
  }
}

std::uint64_t copy_fd(int in, int out, Sha256* hash, const CopyProgress& progress) {
  std::uint64_t total = 0;
  // The kernel's copy goes in one piece, too big to report on.
  if (hash == nullptr && !progress) {
    // Let the kernel move the data when it can.
    for (;;) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      if (n > 0) {
        total += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n == 0) return total;
      if (errno == EINTR) continue;
      // Falls back only while nothing has been copied; a later failure is thrown.
      if (total == 0 &&
          (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        break;
      }
      util::throw_errno();
    }
  }
  std::vector<char> buf(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      util::throw_errno();
    }
    if (n == 0) return total;
    const std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
    if (hash != nullptr) hash->update(chunk);
    util::write_all(out, chunk);
    total += static_cast<std::uint64_t>(n);
    // Runs after the write, so the count includes this piece, and a throw here leaves `out` partly
    // filled.
    if (progress) progress(total);
  }
}

}  // namespace ql::media
