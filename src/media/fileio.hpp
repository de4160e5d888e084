// Small POSIX file helpers: owned descriptors, full writes, unique names,
// and files that appear under their final name only when complete.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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

// A file written under a private ".part" name and then renamed onto its
// final name, so that the final name is absent, old or complete. From its
// creation until it is renamed or dropped the part is held under an
// exclusive flock: the start-up sweep of leftovers, in this or another
// running copy of the program, removes only parts that no live writer
// holds. Dropped without finish(), the part is removed.
class PartFile {
 public:
  // Creates the part in `dir_fd` (AT_FDCWD for paths) under a name from
  // `make_name`, which gives a fresh random name on each call: a part that
  // a sweep removed before the lock was taken is given up for another.
  // Throws std::system_error.
  PartFile(int dir_fd, const std::function<std::string()>& make_name, mode_t mode);
  // "<target>.<16 hex>.part" beside `target`, mode 0644.
  static PartFile beside(const std::filesystem::path& target);
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile();

  int fd() const { return write_.get(); }
  const std::string& name() const { return name_; }
  // Closes the writing descriptor (reporting what it reports) and renames
  // the part onto `target`, taken in the same folder; the lock goes after
  // the rename. On failure the part is removed and std::system_error thrown.
  void finish(const std::string& target);

 private:
  int dir_fd_;
  std::string name_;
  UniqueFd write_;
  bool done_ = false;
};

// Writes `bytes` to a uniquely named part in the folder of `target` and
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
