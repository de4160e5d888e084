#include "util/file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace ql::util {

namespace fs = std::filesystem;

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

void throw_errno() {
  throw std::system_error(errno, std::generic_category());
}

namespace {

void refuse_unless_regular(mode_t mode) {
  if (!S_ISREG(mode)) throw NotARegularFile(S_ISDIR(mode));
}

}  // namespace

OpenedFile open_regular_file(const std::filesystem::path& path, Links links) {
  const bool follow = links == Links::follow;
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) throw_errno();
  refuse_unless_regular(st.st_mode);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW)));
  if (!fd) throw_errno();
  if (::fstat(fd.get(), &st) != 0) throw_errno();
  refuse_unless_regular(st.st_mode);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throw_errno();
  return {std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

namespace {

void random_bytes(unsigned char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::getrandom(out + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_errno();
    }
    done += static_cast<std::size_t>(got);
  }
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string random_hex(std::size_t n) {
  std::string raw(n, '\0');
  random_bytes(reinterpret_cast<unsigned char*>(raw.data()), n);
  std::string out;
  for (unsigned char c : raw) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string new_uuid_v4() {
  unsigned char b[16];
  random_bytes(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 15]);
  }
  return out;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // In pieces: one huge write makes the kernel copy from cold memory and
    // throttle for dirty pages in one go, which measured several times slower.
    const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1u << 20));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

fs::path unique_part_path(const fs::path& target) {
  fs::path part = target;
  part += "." + random_hex(8) + ".part";
  return part;
}

PartFile::PartFile(int dir_fd, const std::function<std::string()>& make_name, mode_t mode)
    : dir_fd_(dir_fd) {
  // A sweep may remove a new part in the moment before it is locked; the
  // writer then sees its file unlinked and starts over under a new name.
  for (int attempt = 0; attempt < 8; ++attempt) {
    name_ = make_name();
    UniqueFd fd(::openat(dir_fd_, name_.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) throw_errno();
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::unlinkat(dir_fd_, name_.c_str(), 0);
      throw std::system_error(err, std::generic_category());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
      const int err = errno;
      ::unlinkat(dir_fd_, name_.c_str(), 0);
      throw std::system_error(err, std::generic_category());
    }
    if (st.st_nlink > 0) {
      write_ = std::move(fd);
      return;
    }
  }
  throw std::system_error(EAGAIN, std::generic_category());
}

PartFile PartFile::beside(const fs::path& target, mode_t mode) {
  return PartFile(
      AT_FDCWD, [&target] { return unique_part_path(target).string(); }, mode);
}

PartFile::~PartFile() {
  // Removed while still locked, so no sweep can mistake it for another's.
  if (!done_) ::unlinkat(dir_fd_, name_.c_str(), 0);
}

void PartFile::finish(const std::string& target) {
  // A second descriptor of the same open file keeps the lock while the
  // writing one is closed: the close is where some file systems report a
  // failed write, and that must come before the rename.
  UniqueFd lock(::dup(write_.get()));
  if (!lock) throw_errno();
  if (::close(write_.release()) != 0) throw_errno();
  if (::renameat(dir_fd_, name_.c_str(), dir_fd_, target.c_str()) != 0) throw_errno();
  done_ = true;
}

void replace_file(const fs::path& target, std::string_view bytes, Replacement how) {
  PartFile part = PartFile::beside(target, how.mode);
  write_all(part.fd(), bytes);
  if (how.exact_mode && ::fchmod(part.fd(), how.mode) != 0) throw_errno();
  if (how.durable && ::fsync(part.fd()) != 0) throw_errno();
  part.finish(target.string());
  if (!how.durable) return;
  // The rename is only as lasting as the folder entry that records it.
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir || ::fsync(dir.get()) != 0) throw_errno();
}

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace ql::util
