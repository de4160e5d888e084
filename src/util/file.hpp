// Small POSIX file helpers: owned descriptors, full writes, unique names,
// and files that appear under their final name only when complete.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace ql::util {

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

// A file opened for reading, once: what was checked about it is what is read.
struct OpenedFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

// What open_regular_file found in a file's place: a folder, or a pipe, a
// device or (when links are refused) a link.
struct NotARegularFile : std::runtime_error {
  explicit NotARegularFile(bool is_folder)
      : std::runtime_error(is_folder ? "a folder" : "not a regular file"), folder(is_folder) {}
  bool folder;
};

enum class Links { follow, refuse };

// Opens a file to be read, never in a way that could wait: a pipe with no
// writer would hold the caller, a device could feed it for good. What the
// path names is checked before opening, and the descriptor's own type after
// (something may have been put in its place); the descriptor blocks again
// for the copy. Throws NotARegularFile, or std::system_error with the
// system's text when the file can't be opened.
OpenedFile open_regular_file(const std::filesystem::path& path, Links links);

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
// exclusive flock: a sweep of leftovers, in this or another running copy
// of the program, can then remove only parts that no live writer holds.
// Dropped without finish(), the part is removed.
class PartFile {
 public:
  // Creates the part in `dir_fd` (AT_FDCWD for paths) under a name from
  // `make_name`, which gives a fresh random name on each call: a part that
  // a sweep removed before the lock was taken is given up for another.
  // Throws std::system_error.
  PartFile(int dir_fd, const std::function<std::string()>& make_name, mode_t mode);
  // "<target>.<16 hex>.part" beside `target`, mode 0644 by default.
  static PartFile beside(const std::filesystem::path& target, mode_t mode = 0644);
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

struct Replacement {
  // The new file's permission bits, which the umask narrows unless
  // `exact_mode` (a program being installed must stay executable).
  mode_t mode = 0644;
  bool exact_mode = false;
  // Whether the contents and the rename are flushed to the disk (fsync of
  // the file before the rename and of its folder after), so that a crash
  // leaves the old or the new contents. Media files, written often and
  // large, skip it.
  bool durable = true;
};

// Writes `bytes` to a uniquely named part in the folder of `target` and
// renames it onto `target`, so that `target` is either absent, its old
// contents, or complete; a failed write leaves no part behind. The folder
// must exist. Throws std::system_error.
void replace_file(const std::filesystem::path& target, std::string_view bytes,
                  Replacement how = {});

// True when something (a file, folder or link) exists at `path`.
bool entry_exists(const std::filesystem::path& path);

}  // namespace ql::util
