// Small POSIX file helpers: owned descriptors, full writes, unique names,
// and files that appear under their final name only when complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace ql::media {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Throws std::system_error for the current errno; what() is the system's text.
[[noreturn]] void throw_errno();

// `n` random bytes from the system's random source, as lower-case hex.
std::string random_hex(std::size_t n);
// A random UUID version 4: 36 lower-case characters with hyphens.
std::string new_uuid_v4();

void write_all(int fd, std::string_view bytes);

// A name for a temporary file next to `target` that no other writer uses.
std::filesystem::path unique_part_path(const std::filesystem::path& target);

// Writes `bytes` to a uniquely named file in the folder of `target` and
// renames it onto `target`, so that `target` is either absent, its old
// contents, or complete. The folder must exist. Throws std::system_error.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

class Sha256;

// Copies everything from `in` (from its current offset) to `out`, feeding
// `hash` when given; returns the number of bytes. Throws std::system_error.
std::uint64_t copy_fd(int in, int out, Sha256* hash = nullptr);

// True when something (a file, folder or link) exists at `path`.
bool entry_exists(const std::filesystem::path& path);

}  // namespace ql::media
