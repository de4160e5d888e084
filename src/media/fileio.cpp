#include "media/fileio.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "media/sha256.hpp"

namespace ql::media {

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

void write_file_atomically(const fs::path& target, std::string_view bytes) {
  const fs::path part = unique_part_path(target);
  UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) throw_errno();
  try {
    write_all(fd.get(), bytes);
    if (::close(fd.release()) != 0) throw_errno();
  } catch (...) {
    ::unlink(part.c_str());
    throw;
  }
  if (::rename(part.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(part.c_str());
    throw std::system_error(err, std::generic_category());
  }
}

std::uint64_t copy_fd(int in, int out, Sha256* hash) {
  std::uint64_t total = 0;
  if (hash == nullptr) {
    // Let the kernel move the data when it can.
    for (;;) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      if (n > 0) {
        total += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n == 0) return total;
      if (errno == EINTR) continue;
      if (total == 0 &&
          (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        break;
      }
      throw_errno();
    }
  }
  std::vector<char> buf(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno();
    }
    if (n == 0) return total;
    const std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
    if (hash != nullptr) hash->update(chunk);
    write_all(out, chunk);
    total += static_cast<std::uint64_t>(n);
  }
}

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace ql::media
