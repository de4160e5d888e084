/*
 * Reads bytes at an offset from memory or from a file. MemorySource copies out of a view it does
 * not own; FileSource uses pread, and maps the file at the first non-empty view(), keeping that
 * mapping until destruction.
 */
#include "media/byte_source.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "util/file.hpp"

namespace ql::media {

std::string ByteSource::read_string(std::uint64_t offset, std::size_t n) {
  std::string out(n, '\0');
  // Cuts off the zero filling when fewer than `n` bytes were left.
  out.resize(read_at(offset, out.data(), n));
  return out;
}

std::size_t MemorySource::read_at(std::uint64_t offset, void* out, std::size_t n) {
  if (offset >= bytes_.size()) return 0;
  // The check above keeps the subtraction from wrapping; 10 bytes, offset 8 and n 5 give 2.
  const std::size_t len = std::min<std::uint64_t>(n, bytes_.size() - offset);
  std::memcpy(out, bytes_.data() + offset, len);
  return len;
}

FileSource::FileSource(const std::filesystem::path& file) {
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) util::throw_errno();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    // Saved first, since close may overwrite errno; a throwing constructor runs no destructor, so
    // the descriptor is closed by hand.
    const int err = errno;
    ::close(fd_);
    throw std::system_error(err, std::generic_category());
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd_);
    throw std::system_error(EISDIR, std::generic_category());
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

FileSource::~FileSource() {
  if (map_ != nullptr) ::munmap(map_, size_);
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileSource::read_at(std::uint64_t offset, void* out, std::size_t n) {
  std::size_t done = 0;
  auto* dst = static_cast<char*>(out);
  while (done < n) {
    // pread may return fewer bytes than asked before the end, so reading goes on until `n` or a
    // zero return.
    const ssize_t got = ::pread(fd_, dst + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      util::throw_errno();
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::string_view FileSource::view() {
  // mmap rejects a length of zero.
  if (size_ == 0) return {};
  if (map_ == nullptr) {
    void* m = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (m == MAP_FAILED) util::throw_errno();
    map_ = m;
  }
  return {static_cast<const char*>(map_), size_};
}

}  // namespace ql::media
